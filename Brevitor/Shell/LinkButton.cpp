/*
 * Replaces the push button's drawing while clicks and keys stay with QPushButton. sizeHint() and
 * paintEvent() measure with the same font, symbol side and gap, so a change to one needs the same
 * change in the other, or the content no longer fits the space asked for.
 */
#include "Brevitor/Shell/LinkButton.h"

#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Symbols.h"

#include <QPainter>

namespace Brevitor {

namespace {
constexpr int inset = 3;
constexpr int symbolGap = 5;
} // namespace

LinkButton::LinkButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    setFlat(true);
    // In a dialog, an auto-default button would answer the Return key when focused.
    setAutoDefault(false);
    setCursor(Qt::PointingHandCursor);
}

void LinkButton::setSymbol(const QString& name)
{
    if (name == symbol_) return;
    symbol_ = name;
    // The symbol widens the size hint, so the layout must hear of the change as well.
    updateGeometry();
    update();
}

int LinkButton::symbolSide() const { return symbol_.isEmpty() ? 0 : QFontMetrics(font()).ascent(); }

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int symbol = symbol_.isEmpty() ? 0 : symbolSide() + symbolGap;
    return {symbol + metrics.horizontalAdvance(text()) + 2 * inset, metrics.height() + 2 * inset};
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor colour
        = isEnabled() ? Brand::linkText(palette()) : palette().color(QPalette::Disabled, QPalette::WindowText);
    if (isDown()) colour = colour.darker(130);
    painter.setPen(colour);
    painter.setFont(font());
    QRect area = rect();
    if (!symbol_.isEmpty()) {
        const QFontMetrics metrics(font());
        const int side = symbolSide();
        const int width = side + symbolGap + metrics.horizontalAdvance(text());
        // Symbol, gap and text are centred as one group: with 60 of content in a width of 100, the
        // symbol starts at 20.
        const int left = (area.width() - width) / 2;
        // Sets the symbol's lower edge on the text's baseline.
        const int top = (area.height() - metrics.height()) / 2 + metrics.ascent() - side;
        Symbols::draw(painter, symbol_, QRectF(left, top, side, side), colour);
        area.setLeft(left + side + symbolGap);
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    } else {
        painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text());
    }
    if (hasFocus()) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1.5));
        // Inset by half the pen's width, so that the whole stroke stays inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 4, 4);
    }
}

} // namespace Brevitor
