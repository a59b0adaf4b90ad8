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

} // namespace Brevitor::Brand
