#include "Brevitor/Record/BreathingMark.h"

#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/BrandMark.h"

#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace Brevitor {

namespace {

// Room around the mark for its growth; its glow is drawn past the widget's edges.
constexpr int margin = 2;
// One way of the breath, out or back.
constexpr int halfBreathMs = 1600;

} // namespace

BreathingMark::BreathingMark(QWidget* parent)
    : QWidget(parent)
{
    const int side = int(std::ceil(markSize)) + 2 * margin;
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);

    shadow_ = new QGraphicsDropShadowEffect(this);
    shadow_->setOffset(0, 0);
    setGraphicsEffect(shadow_);

    // One breath, out and back: the value runs 0 to 2 and the glow follows its distance from
    // the nearer end, eased in and out on each way.
    breath_ = new QVariantAnimation(this);
    breath_->setStartValue(0.0);
    breath_->setEndValue(2.0);
    breath_->setDuration(2 * halfBreathMs);
    breath_->setLoopCount(-1);
    connect(breath_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        const double way = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t <= 1 ? t : 2 - t);
        const Glow low = mark(false);
        const Glow high = mark(true);
        setGlow({low.shadowOpacity + (high.shadowOpacity - low.shadowOpacity) * way,
            low.shadowRadius + (high.shadowRadius - low.shadowRadius) * way,
            low.scale + (high.scale - low.scale) * way});
    });
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] { follow(); });
    setGlow(mark(false));
}

BreathingMark::Glow BreathingMark::mark(bool glowing) { return glowing ? Glow {0.45, 18, 1.03} : Glow {0.15, 8, 1}; }

bool BreathingMark::isBreathing() const { return breath_->state() == QAbstractAnimation::Running; }

void BreathingMark::follow()
{
    if (isVisible() && !ReduceMotion::shared().isOn()) {
        if (!isBreathing()) breath_->start();
        return;
    }
    breath_->stop();
    setGlow(mark(false));
}

void BreathingMark::setGlow(const Glow& glow)
{
    glow_ = glow;
    QColor colour = Brand::tile();
    colour.setAlphaF(float(glow.shadowOpacity));
    shadow_->setColor(colour);
    // A blur radius here spreads about twice as far as the same figure does as a shadow radius.
    shadow_->setBlurRadius(glow.shadowRadius * 2);
    update();
}

void BreathingMark::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow();
}

void BreathingMark::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    follow();
}

void BreathingMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    painter.translate(centre);
    painter.scale(glow_.scale, glow_.scale);
    BrandMark::paint(painter, QRectF(-markSize / 2, -markSize / 2, markSize, markSize));
}

} // namespace Brevitor
