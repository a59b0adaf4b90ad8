/*
 * Paints the mark from shapes whose measures are shares of the tile's side, so it scales to any
 * size. One static paint() serves both the widget's paint event and image(), which keeps the two
 * alike.
 */
#include "Brevitor/Shell/BrandMark.h"

#include "Brevitor/Shell/Brand.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Brevitor {

BrandMark::BrandMark(qreal size, QWidget* parent)
    : QWidget(parent)
    , size_(size)
{
    // Rounded up so that a fractional mark is not cut off: a size of 22.5 gets a 23 pixel widget,
    // while painting still uses 22.5.
    const int side = int(std::ceil(size));
    setFixedSize(side, side);
}

void BrandMark::paint(QPainter& painter, const QRectF& square)
{
    const qreal size = square.width();
    // The painter may be the caller's, so its pen and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gradient(square.topLeft(), square.bottomLeft());
    gradient.setColorAt(0, Brand::tile().lighter(125));
    gradient.setColorAt(1, Brand::tile());
    QPainterPath tile;
    tile.addRoundedRect(square, cornerRadius(size), cornerRadius(size));
    painter.fillPath(tile, gradient);

    // The symbol: four corner brackets framing three lines of text.
    const qreal side = symbolSize(size);
    const QRectF box(square.center().x() - side / 2, square.center().y() - side / 2, side, side);
    // A tile of 64 has a symbol of 30.72 and a pen of about 2.6; at 20 the share would be about
    // 0.8, and the minimum of 1 takes over.
    QPen pen(Qt::white, std::max<qreal>(1, side * 0.085), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    const qreal arm = side * 0.28;
    // The signs turn both arms inward: the top right corner passes -1 and 1, so its arms run left
    // and down.
    const auto corner = [&](QPointF at, qreal dx, qreal dy) {
        painter.drawLine(at, at + QPointF(dx * arm, 0));
        painter.drawLine(at, at + QPointF(0, dy * arm));
    };
    corner(box.topLeft(), 1, 1);
    corner(box.topRight(), -1, 1);
    corner(box.bottomLeft(), 1, -1);
    corner(box.bottomRight(), -1, -1);
    const qreal left = box.left() + side * 0.26;
    const qreal widths[] = {0.48, 0.40, 0.30};
    for (int line = 0; line < 3; ++line) {
        // The lines fall at 0.34, 0.50 and 0.66 of the box, evenly about its middle.
        const qreal y = box.top() + side * (0.34 + 0.16 * line);
        painter.drawLine(QPointF(left, y), QPointF(left + side * widths[line], y));
    }
    painter.restore();
}

QImage BrandMark::image(qreal size, qreal devicePixelRatio)
{
    const int side = int(std::ceil(size * devicePixelRatio));
    QImage picture(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels until it is filled.
    picture.fill(Qt::transparent);
    // Set before the painter opens, so that drawing stays in logical units: size 32 at ratio 2
    // fills 64 pixels.
    picture.setDevicePixelRatio(devicePixelRatio);
    QPainter painter(&picture);
    paint(painter, QRectF(0, 0, size, size));
    return picture;
}

void BrandMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(0, 0, size_, size_));
}

} // namespace Brevitor
