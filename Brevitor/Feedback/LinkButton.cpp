/*
 * Paints a push button as bare link text and sizes it from that text alone, so the style's frame
 * and padding play no part.
 */
#include "Brevitor/Feedback/LinkButton.h"

#include "Brevitor/Shell/Brand.h"

#include <QPainter>

namespace Brevitor {

namespace {
// Free pixels on each side of the text, within which the focus ring is drawn.
constexpr int inset = 3;
}

LinkButton::LinkButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setFlat(true);
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * inset, metrics.height() + 2 * inset};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour = Brand::linkText(palette());
    if (isDown()) colour = colour.darker(130);
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1.5));
        // Half the 1.5 pen width inwards, so the stroke is not clipped at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

} // namespace Brevitor
