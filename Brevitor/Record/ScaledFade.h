#pragma once

#include <QGraphicsEffect>
#include <QTransform>

namespace Brevitor {

// Draws its widget at an opacity and a scale about a point of its rectangle: its centre, or the
// middle of its top edge. At opacity 1 and scale 1 it draws the widget as it is.
class ScaledFade final : public QGraphicsEffect {
public:
    enum class Origin { centre, top };

    ScaledFade(Origin origin, QObject* parent);

    qreal opacity() const { return opacity_; }
    qreal scale() const { return scale_; }
    void set(qreal opacity, qreal scale);

    // The scaling of `box` as it is drawn, for the outline of what is drawn.
    QTransform transform(const QRectF& box) const;

protected:
    void draw(QPainter* painter) override;

private:
    Origin origin_;
    qreal opacity_ = 1;
    qreal scale_ = 1;
};

} // namespace Brevitor
