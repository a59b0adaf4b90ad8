/*
 * A timer moves a step round twelve positions, and each repaint shades the spokes by their
 * distance from it, which reads as turning. The timer runs only between the show and hide events,
 * so a hidden indicator causes no repaints.
 */
#include "Brevitor/Shell/BusyIndicator.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Brevitor {

BusyIndicator::BusyIndicator(QSize size, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("busy"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(size);
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Twelve steps of 80 ms make one turn in 960 ms.
        step_ = (step_ + 1) % 12;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*) { timer_.start(); }

void BusyIndicator::hideEvent(QHideEvent*) { timer_.stop(); }

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(width(), height()) / 2.0 - 1;
    const QPointF centre = QRectF(rect()).center();
    const QColor colour = palette().color(QPalette::Active, QPalette::ButtonText);
    for (int spoke = 0; spoke < 12; ++spoke) {
        QColor shade = colour;
        // Adding 12 keeps the remainder from going negative. At step 5, spoke 5 gives 0 and an
        // alpha of 0.2, while spoke 4 gives 11 and is fully opaque.
        shade.setAlphaF(float(0.2 + 0.8 * ((spoke - step_ + 12) % 12) / 11.0));
        painter.setPen(QPen(shade, std::max<qreal>(1.5, radius / 4), Qt::SolidLine, Qt::RoundCap));
        const qreal angle = spoke * std::numbers::pi / 6;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * radius * 0.45, centre + direction * radius);
    }
}

} // namespace Brevitor
