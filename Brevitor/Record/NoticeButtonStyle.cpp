/*
 * Measures and paints a capsule-shaped button from a base font, a label and its press and focus
 * state, and wraps this in a push button widget. Measuring and painting derive the label's font
 * from the same base, so they must be given the same one for the padding to hold. The widget keeps
 * the style chosen at construction and passes it its own font, text and state at each paint.
 */
#include "Brevitor/Record/NoticeButtonStyle.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace Brevitor {

QFont NoticeButtonStyle::font(const QFont& base) const
{
    return TextStyles::weighted(Looks::font(Looks::TextStyle::callout, base), QFont::DemiBold);
}

QSize NoticeButtonStyle::sizeFor(const QFont& base, const QString& label) const
{
    // A label 80 wide in a font 18 high gives 80 + 24 by 18 + 12, so 104 by 30.
    const QFontMetrics metrics(font(base));
    return {metrics.horizontalAdvance(label) + 2 * paddingX, metrics.height() + 2 * paddingY};
}

void NoticeButtonStyle::paint(
    QPainter& painter, const QRect& bounds, const QFont& base, const QString& label, bool pressed, bool focused) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(pressed ? pressedOpacity : 1);
    const QRectF capsule(bounds);
    const qreal radius = capsule.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(capsule, radius, radius);
    if (primary) {
        painter.fillPath(shape, Qt::white);
    } else {
        // The rim lies inside the capsule's edge.
        const qreal width = 1.2;
        QColor rim(Qt::white);
        rim.setAlphaF(0.85f);
        painter.setPen(QPen(rim, width));
        painter.setBrush(Qt::NoBrush);
        // A pen is centred on its path: moved in by half its width, 0.6, the rim's outer side
        // meets the capsule's edge instead of being cut off by the widget's bounds.
        const QRectF inner = capsule.adjusted(width / 2, width / 2, -width / 2, -width / 2);
        painter.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
    }
    if (focused) {
        // Orange inside the white capsule, full white inside the outlined one.
        const qreal width = 2;
        painter.setPen(QPen(primary ? Brand::warningFill() : QColor(Qt::white), width));
        painter.setBrush(Qt::NoBrush);
        // Moved in by 2 with a pen 2 wide, the ring covers the band from 1 to 3 inside the edge.
        const QRectF ring = capsule.adjusted(width, width, -width, -width);
        painter.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    painter.setFont(font(base));
    painter.setPen(primary ? Brand::warningFill() : QColor(Qt::white));
    painter.drawText(capsule, Qt::AlignCenter | Qt::TextSingleLine, label);
    painter.restore();
}

NoticeButton::NoticeButton(const QString& text, bool primary, QWidget* parent)
    : QPushButton(text, parent)
    , style_ {primary}
{
    // Set only here, so a later change of the text has to set the name too, as
    // NoticeCard::refresh() does.
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize NoticeButton::sizeHint() const { return style_.sizeFor(font(), text()); }

void NoticeButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    style_.paint(painter, rect(), font(), text(), isDown(), hasFocus());
}

} // namespace Brevitor
