/*
 * Draws a capsule with a dot beside a text, and drives the dot's pulse. The pause and the elapsed
 * seconds come in through the setters, and text() turns them into both the label and the
 * accessible name. follow() decides whether the looping animation runs, and is called again when
 * the pause, the visibility or Reduce Motion changes. The animation only writes dotOpacity_, which
 * the dot reads back as it paints.
 */
#include "Brevitor/Record/RecordingBadge.h"

#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/CombinedElement.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/Looks.h"
#include "BrevitorKit/Input/Transcript.h"

#include <QEasingCurve>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace Brevitor {

namespace {

constexpr int dotSide = 9;
constexpr qreal dimmed = 0.35;
// One way of the pulse, out or back.
constexpr int halfPulseMs = 800;

QColor red() { return QColor(255, 59, 48); }

} // namespace

// Keeps no state of its own: it paints from the badge's pause and opacity, so code that changes
// either must also call update() on the dot.
class RecordingBadge::Dot final : public QWidget {
public:
    explicit Dot(RecordingBadge& badge)
        : QWidget(&badge)
        , badge_(badge)
    {
        setFixedSize(dotSide, dotSide);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(badge_.dotOpacity_);
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge_.paused_ ? Looks::secondary(palette()) : red());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    RecordingBadge& badge_;
};

RecordingBadge::RecordingBadge(bool paused, double elapsed, QWidget* parent)
    : QWidget(parent)
    , paused_(paused)
    , elapsed_(elapsed)
{
    CombinedElement::install("Brevitor::RecordingBadge", QAccessible::StaticText);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 6, 11, 6);
    row->setSpacing(8);
    dot_ = new Dot(*this);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    row->addWidget(time_, 0, Qt::AlignVCenter);

    // The value runs 0 to 2: full to dim and back, eased in and out each way.
    pulsing_ = new QVariantAnimation(this);
    pulsing_->setStartValue(0.0);
    pulsing_->setEndValue(2.0);
    pulsing_->setDuration(2 * halfPulseMs);
    pulsing_->setLoopCount(-1);
    connect(pulsing_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        // The second half of the run is mirrored. At t = 0.5 the eased way is 0.5 and the opacity
        // 1 - 0.65 * 0.5 = 0.675; at t = 1 it is 0.35, and at t = 1.5 it is 0.675 again.
        const double way = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t <= 1 ? t : 2 - t);
        dotOpacity_ = 1 - (1 - dimmed) * way;
        dot_->update();
    });
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this] { follow(); });

    time_->setText(text());
    setAccessibleName(text());
    applyLooks();
}

void RecordingBadge::setPaused(bool paused)
{
    if (paused == paused_) return;
    paused_ = paused;
    time_->setText(text());
    setAccessibleName(text());
    follow();
    dot_->update();
    updateGeometry();
}

void RecordingBadge::setElapsed(double elapsed)
{
    // The new time is stored even when the text stays the same. While paused the text is "Paused"
    // whatever the time, and setPaused(false) then writes the latest time.
    elapsed_ = elapsed;
    const QString shown = text();
    if (shown == time_->text()) return;
    time_->setText(shown);
    setAccessibleName(shown);
}

QString RecordingBadge::text() const
{
    if (paused_) return QStringLiteral("Paused");
    return QString::fromStdString(BrevitorKit::Transcript::timestamp(elapsed_));
}

// Reduce Motion is not asked while paused.
bool RecordingBadge::isStill() const { return paused_ || ReduceMotion::shared().isOn(); }

bool RecordingBadge::isPulsing() const { return pulsing_->state() == QAbstractAnimation::Running; }

void RecordingBadge::follow()
{
    // A pulse under way is left alone, so calling this again does not restart it. In the other
    // cases the dot goes back to full opacity rather than resting half dimmed.
    if (pulse_ && !isStill() && isVisible()) {
        if (!isPulsing()) pulsing_->start();
        return;
    }
    pulsing_->stop();
    dotOpacity_ = 1;
    dot_->update();
}

void RecordingBadge::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Must come before follow(), which starts nothing until this is set.
    pulse_ = true;
    follow();
}

void RecordingBadge::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // A widget being hidden no longer counts as visible here, so follow() stops the animation.
    follow();
}

void RecordingBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    // Half a pixel in, so that the rim, 1 wide, lies wholly inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
    // A regular material: the window colour, nearly opaque, with a faint rim.
    QColor fill = palette().color(QPalette::Window);
    fill = Brand::isDark(palette()) ? fill.lighter(135) : fill.lighter(104);
    fill.setAlphaF(0.92f);
    painter.fillPath(capsule, fill);
    QColor rim = palette().color(QPalette::WindowText);
    rim.setAlphaF(0.12f);
    painter.setPen(QPen(rim, 1));
    painter.drawPath(capsule);
}

void RecordingBadge::applyLooks()
{
    time_->setFont(TextStyles::monospacedDigits(
        TextStyles::weighted(Looks::font(Looks::TextStyle::callout, font()), QFont::DemiBold)));
}

void RecordingBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // applyLooks() sets the label's font and not the badge's, so this does not call itself.
    if (event->type() == QEvent::FontChange && time_) applyLooks();
    if (event->type() == QEvent::PaletteChange && dot_) dot_->update();
}

} // namespace Brevitor
