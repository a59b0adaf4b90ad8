#pragma once

#include <QColor>
#include <QPalette>

// The colours of the feedback views, taken from the palette they are drawn in, so that they
// hold in light and dark palettes alike.
namespace Brevitor::FeedbackLooks {

// A lit star, and the rim that keeps it visible on a light window.
QColor star(const QPalette& palette);
QColor starRim(const QPalette& palette);
// Secondary texts and unlit stars, legible as body text over the window.
QColor secondary(const QPalette& palette);
// Red text (the counter past its limit), legible as body text over the window.
QColor red(const QPalette& palette);
// The thank-you heart.
QColor pink(const QPalette& palette);
// The card's fill: the faintest fill of the palette's text colour, at half its strength.
QColor cardFill(const QPalette& palette);

} // namespace Brevitor::FeedbackLooks
