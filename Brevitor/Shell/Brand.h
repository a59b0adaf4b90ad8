#pragma once

#include <QColor>
#include <QPalette>

// The application's shared colours.
namespace Brevitor::Brand {

// The indigo of the mark and of accents.
QColor tile();
// Orange on a dark window, a darker orange on a light one.
QColor warning(const QPalette& palette);
// The same in every palette.
QColor warningFill();

// A palette is dark when its window colour is darker than its text colour.
bool isDark(const QPalette& palette);

// The least contrast of body text with what is behind it.
inline constexpr double bodyContrast = 4.5;

// The contrast of `text` drawn over `background` (its opacity laid over it), from 1 to 21.
double contrast(const QColor& text, const QColor& background);

// `text` as drawn over `background`, moved toward `strongest` only as far as it takes to reach
// `ratio`; `strongest` itself when even that falls short.
QColor legible(const QColor& text, const QColor& background, const QColor& strongest, double ratio = bodyContrast);

// The palette's secondary and link colours, legible as body text over its window.
QColor secondaryText(const QPalette& palette);
QColor linkText(const QPalette& palette);

// The fill behind a card: the faintest fill of the palette's text colour, at half its strength.
QColor cardFill(const QPalette& palette);

} // namespace Brevitor::Brand
