/*
 * Derives text styles from a base font by scaling its size or changing its weight, so a 13-point
 * base gives a 22-point title and a 12-point callout.
 */
#include "Brevitor/Shell/TextStyles.h"

#include <QFontDatabase>
#include <QFontMetricsF>

namespace Brevitor::TextStyles {

namespace {

QFont scaled(QFont font, qreal factor)
{
    // Qt reports a point size of -1 for a font set in pixels, so that case scales the pixel size,
    // kept at 1 or more because Qt rejects zero.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(qMax(1, qRound(font.pixelSize() * factor)));
    return font;
}

} // namespace

QFont title(const QFont& base) { return scaled(base, 22.0 / 13.0); }

QFont title2(const QFont& base) { return scaled(base, 17.0 / 13.0); }

QFont title3(const QFont& base) { return scaled(base, 15.0 / 13.0); }

QFont headline(const QFont& base) { return weighted(base, QFont::DemiBold); }

QFont body(const QFont& base) { return base; }

QFont callout(const QFont& base) { return scaled(base, 12.0 / 13.0); }

// 85 % of the body size rather than 10/13: a desktop's body font is already small.
QFont caption(const QFont& base) { return scaled(base, 0.85); }

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

QFont monospacedDigits(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    bool even = true;
    for (char digit = '1'; digit <= '9' && even; ++digit)
        even = qFuzzyCompare(metrics.horizontalAdvance(QLatin1Char(digit)), zero);
    if (even) return font;
    // The system font arrives with its own size and weight, so both are copied from `font`;
    // italics and other attributes are not carried over.
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (font.pointSizeF() > 0)
        fixed.setPointSizeF(font.pointSizeF());
    else
        fixed.setPixelSize(font.pixelSize());
    fixed.setWeight(font.weight());
    return fixed;
}

} // namespace Brevitor::TextStyles
