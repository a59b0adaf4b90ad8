/*
 * Paints the source widget from a pixmap, faded and scaled by the values last given to set(),
 * which also asks for the repaint.
 */
#include "Brevitor/Record/ScaledFade.h"

#include <QPainter>
#include <QPixmap>

namespace Brevitor {

ScaledFade::ScaledFade(Origin origin, QObject* parent)
    : QGraphicsEffect(parent)
    , origin_(origin)
{
}

void ScaledFade::set(qreal opacity, qreal scale)
{
    opacity_ = opacity;
    scale_ = scale;
    update();
}

// Moves the anchor to the origin, scales, and moves it back. A box of 100 by 40 at scale 0.5 about
// its centre (50, 20) takes its corner (0, 0) to (25, 10).
QTransform ScaledFade::transform(const QRectF& box) const
{
    const QPointF anchor(box.center().x(), origin_ == Origin::top ? box.top() : box.center().y());
    return QTransform::fromTranslate(-anchor.x(), -anchor.y()) * QTransform::fromScale(scale_, scale_)
        * QTransform::fromTranslate(anchor.x(), anchor.y());
}

void ScaledFade::draw(QPainter* painter)
{
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull()) return;
    painter->save();
    // Multiplied, so an opacity already set on the painter still counts.
    painter->setOpacity(painter->opacity() * opacity_);
    if (scale_ != 1) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->setWorldTransform(transform(sourceBoundingRect(Qt::LogicalCoordinates)), true);
    }
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace Brevitor
