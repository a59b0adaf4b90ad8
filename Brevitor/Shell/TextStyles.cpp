#include "Brevitor/Shell/TextStyles.h"

namespace Brevitor::TextStyles {

namespace {

QFont scaled(QFont font, qreal factor)
{
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

} // namespace

QFont title3(const QFont& base) { return scaled(base, 15.0 / 13.0); }

QFont headline(const QFont& base) { return weighted(base, QFont::DemiBold); }

QFont callout(const QFont& base) { return scaled(base, 12.0 / 13.0); }

// 85 % of the body size rather than 10/13: a desktop's body font is already small.
QFont caption(const QFont& base) { return scaled(base, 0.85); }

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace Brevitor::TextStyles
