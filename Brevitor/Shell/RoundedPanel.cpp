/*
 * Paints a rounded ground behind a widget's children, calling the colour functions with the
 * widget's palette at each paint, so no colour is stored that could go stale.
 */
#include "Brevitor/Shell/RoundedPanel.h"

#include <QPainter>
#include <QPen>

namespace Brevitor {

// The empty edge is what paintEvent() tests to leave the hairline out; `fill` must hold a
// function, as it is called either way.
RoundedPanel::RoundedPanel(double radius, Colour fill, QWidget* parent)
    : RoundedPanel(radius, std::move(fill), {}, parent)
{
}

RoundedPanel::RoundedPanel(double radius, Colour fill, Colour edge, QWidget* parent)
    : QWidget(parent)
    , radius_(radius)
    , fill_(std::move(fill))
    , edge_(std::move(edge))
{
}

void RoundedPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!edge_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill_(palette()));
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
        return;
    }
    // The hairline's middle lies half a pixel inside, so that all of it is drawn.
    painter.setPen(QPen(edge_(palette()), 1));
    painter.setBrush(fill_(palette()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

} // namespace Brevitor
