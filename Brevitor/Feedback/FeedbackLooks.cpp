/*
 * Picks each feedback colour from the given palette, by a dark or light choice made here or by
 * handing the palette to Brand.
 */
#include "Brevitor/Feedback/FeedbackLooks.h"

#include "Brevitor/Shell/Brand.h"

namespace Brevitor::FeedbackLooks {

QColor star(const QPalette& palette) { return Brand::isDark(palette) ? QColor(255, 214, 10) : QColor(255, 204, 0); }

// On a dark palette the rim has the star's own colour and so doesn't show.
QColor starRim(const QPalette& palette) { return Brand::isDark(palette) ? star(palette) : QColor(196, 140, 0); }

QColor secondary(const QPalette& palette) { return Brand::secondaryText(palette); }

QColor red(const QPalette& palette)
{
    const QColor red = Brand::isDark(palette) ? QColor(255, 69, 58) : QColor(255, 59, 48);
    // The chosen red is only a starting point, fitted to the window and text colours.
    return Brand::legible(red, palette.color(QPalette::Window), palette.color(QPalette::WindowText));
}

QColor pink(const QPalette& palette) { return Brand::isDark(palette) ? QColor(255, 55, 95) : QColor(255, 45, 85); }

QColor cardFill(const QPalette& palette) { return Brand::cardFill(palette); }

} // namespace Brevitor::FeedbackLooks
