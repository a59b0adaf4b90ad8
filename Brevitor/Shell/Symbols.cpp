#include "Brevitor/Shell/Symbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace Brevitor::Symbols {

namespace {

// A five-pointed star with its top point up, filling the square `box`.
QPainterPath star(const QRectF& box)
{
    const QPointF centre(box.center().x(), box.top() + box.height() * 0.53);
    const qreal outer = box.width() * 0.5;
    const qreal inner = outer * 0.45;
    QPainterPath path;
    for (int point = 0; point < 10; ++point) {
        const qreal angle = -std::numbers::pi / 2 + point * std::numbers::pi / 5;
        const qreal radius = point % 2 == 0 ? outer : inner;
        const QPointF at(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
        point == 0 ? path.moveTo(at) : path.lineTo(at);
    }
    path.closeSubpath();
    return path;
}

QPainterPath heart(const QRectF& box)
{
    const qreal x = box.left(), y = box.top(), w = box.width(), h = box.height();
    QPainterPath path;
    path.moveTo(x + w * 0.5, y + h * 0.92);
    path.cubicTo(x + w * 0.18, y + h * 0.70, x + w * 0.0, y + h * 0.50, x + w * 0.02, y + h * 0.31);
    path.cubicTo(x + w * 0.04, y + h * 0.12, x + w * 0.20, y + h * 0.06, x + w * 0.29, y + h * 0.06);
    path.cubicTo(x + w * 0.40, y + h * 0.06, x + w * 0.47, y + h * 0.12, x + w * 0.5, y + h * 0.21);
    path.cubicTo(x + w * 0.53, y + h * 0.12, x + w * 0.60, y + h * 0.06, x + w * 0.71, y + h * 0.06);
    path.cubicTo(x + w * 0.80, y + h * 0.06, x + w * 0.96, y + h * 0.12, x + w * 0.98, y + h * 0.31);
    path.cubicTo(x + w * 1.0, y + h * 0.50, x + w * 0.82, y + h * 0.70, x + w * 0.5, y + h * 0.92);
    path.closeSubpath();
    return path;
}

} // namespace

bool isKnown(const QString& name)
{
    return name == u"star" || name == u"star.fill" || name == u"exclamationmark.circle" || name == u"heart.fill"
        || name == u"checklist" || name == u"globe";
}

void draw(QPainter& painter, const QString& name, const QRectF& box, const QColor& colour)
{
    const qreal side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal line = std::max<qreal>(1, side / 12);
    if (name == u"star" || name == u"star.fill") {
        const QPainterPath path = star(square.adjusted(line / 2, line / 2, -line / 2, -line / 2));
        painter.setPen(QPen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(name == u"star.fill" ? QBrush(colour) : Qt::NoBrush);
        painter.drawPath(path);
    } else if (name == u"exclamationmark.circle") {
        const QRectF ring = square.adjusted(line, line, -line, -line);
        painter.setPen(QPen(colour, line * 1.2));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        painter.setPen(QPen(colour, line * 1.5, Qt::SolidLine, Qt::RoundCap));
        const qreal x = square.center().x();
        painter.drawLine(QPointF(x, square.top() + side * 0.27), QPointF(x, square.top() + side * 0.56));
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(x, square.top() + side * 0.72), line * 0.95, line * 0.95);
    } else if (name == u"heart.fill") {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawPath(heart(square));
    } else if (name == u"checklist") {
        // Three rows, each a tick and a line; the ticks take the left third.
        const qreal pen = std::max<qreal>(1, side / 11);
        painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        for (int row = 0; row < 3; ++row) {
            const qreal y = square.top() + side * (0.2 + 0.3 * row);
            const qreal x = square.left() + side * 0.06;
            const qreal tick = side * 0.13;
            QPainterPath path;
            path.moveTo(x, y);
            path.lineTo(x + tick * 0.8, y + tick * 0.7);
            path.lineTo(x + tick * 2, y - tick * 0.7);
            painter.drawPath(path);
            painter.drawLine(QPointF(square.left() + side * 0.45, y), QPointF(square.right() - side * 0.04, y));
        }
    } else if (name == u"globe") {
        // A ring with a meridian ellipse, the central meridian and three parallels.
        const qreal pen = std::max<qreal>(1, side / 14);
        const QRectF ring = square.adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
        painter.setPen(QPen(colour, pen, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(ring);
        const QPointF centre = ring.center();
        const qreal radius = ring.width() / 2;
        painter.drawEllipse(centre, radius * 0.45, radius);
        painter.drawLine(QPointF(centre.x(), ring.top()), QPointF(centre.x(), ring.bottom()));
        painter.drawLine(QPointF(ring.left(), centre.y()), QPointF(ring.right(), centre.y()));
        for (const qreal offset : {-0.55, 0.55}) {
            const qreal y = centre.y() + radius * offset;
            const qreal half = radius * std::sqrt(1 - offset * offset);
            painter.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
        }
    }
    painter.restore();
}

QPixmap pixmap(const QString& name, int side, const QColor& colour, qreal scale)
{
    QPixmap picture(QSize(side, side) * scale);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    draw(painter, name, QRectF(0, 0, side, side), colour);
    return picture;
}

SymbolView::SymbolView(QString name, int side, Colour colour, QWidget* parent)
    : QWidget(parent)
    , name_(std::move(name))
    , side_(side)
    , colour_(std::move(colour))
{
    setFixedSize(side_, side_);
}

void SymbolView::setSide(int side)
{
    if (side == side_) return;
    side_ = side;
    setFixedSize(side_, side_);
    update();
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    draw(painter, name_, QRectF(rect()), colour_(palette()));
}

} // namespace Brevitor::Symbols
