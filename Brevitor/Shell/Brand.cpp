#include "Brevitor/Shell/Brand.h"

namespace Brevitor::Brand {

QColor tile() { return QColor(79, 70, 229); }

QColor warning(const QPalette& palette)
{
    if (isDark(palette)) return QColor(255, 159, 28);
    return QColor::fromRgbF(0.66f, 0.26f, 0.0f, 1.0f);
}

QColor warningFill() { return QColor::fromRgbF(0.76f, 0.25f, 0.05f, 1.0f); }

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightnessF() < palette.color(QPalette::WindowText).lightnessF();
}

} // namespace Brevitor::Brand
