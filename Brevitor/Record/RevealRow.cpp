/*
 * Reveals or hides one content widget by animating a single number, openness, between 0 and 1.
 * setShown() picks the target and starts the property animation, whose steps go through
 * setOpenness(); that updates the effect's opacity and scale and makes the surrounding layout ask
 * for the height again. settle() ends a motion by switching the effect off and making the widget's
 * visibility match shown_.
 */
#include "Brevitor/Record/RevealRow.h"

#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/ScaledFade.h"

#include <QEvent>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace Brevitor {

RevealRow::RevealRow(QWidget* content, int gap, int durationMs, QWidget* parent)
    : QWidget(parent)
    , content_(content)
    , gap_(gap)
{
    content_->setParent(this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // While it moves it is drawn at an opacity and a scale about its centre.
    fade_ = new ScaledFade(ScaledFade::Origin::centre, this);
    fade_->setEnabled(false);
    setGraphicsEffect(fade_);

    // A spring that settles without bouncing, near enough to a curve that eases out.
    motion_ = new QPropertyAnimation(this, "openness", this);
    motion_->setDuration(durationMs);
    motion_->setEasingCurve(QEasingCurve::OutCubic);
    connect(motion_, &QPropertyAnimation::finished, this, &RevealRow::settle);
    // Reduce Motion turned on midway jumps to the end state. Stopping early emits no finished
    // signal, so settle() is called by hand.
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this](bool on) {
        if (on && isMoving()) {
            motion_->stop();
            setOpenness(shown_ ? 1 : 0);
            settle();
        }
    });
}

bool RevealRow::isMoving() const { return motion_->state() == QAbstractAnimation::Running; }

void RevealRow::setShown(bool shown, bool moving)
{
    // Asking again for the same state does nothing, unless `moving` is false during a motion,
    // which then ends at once.
    if (shown == shown_ && (moving || !isMoving())) return;
    shown_ = shown;
    motion_->stop();
    // The parent is asked because a row about to appear is itself still hidden.
    const bool onScreen = parentWidget() && parentWidget()->isVisible();
    if (!moving || !onScreen || ReduceMotion::shared().isOn()) {
        setOpenness(shown ? 1 : 0);
        settle();
        return;
    }
    // Closed before it is shown, so that it does not flash at full height.
    if (shown && isHidden()) {
        setOpenness(0);
        show();
    }
    fade_->setEnabled(true);
    // setOpenness() skips an unchanged value and setScaleFrom() does not touch the effect, so the
    // effect is brought up to date here.
    fade_->set(openness_, scaleAt(openness_));
    // Starting from the current openness lets a reversal go on from where it is: hidden at 0.4, it
    // runs from 0.4 to 0.
    motion_->setStartValue(openness_);
    motion_->setEndValue(shown ? 1.0 : 0.0);
    motion_->start();
}

void RevealRow::setOpenness(qreal openness)
{
    openness = std::clamp(openness, 0.0, 1.0);
    if (openness == openness_) return;
    openness_ = openness;
    fade_->set(openness_, scaleAt(openness_));
    updateGeometry();
}

bool RevealRow::isFading() const { return fade_->isEnabled(); }

qreal RevealRow::fadeOpacity() const { return fade_->opacity(); }

qreal RevealRow::fadeScale() const { return fade_->scale(); }

void RevealRow::setScaleFrom(qreal scale) { scaleFrom_ = std::clamp(scale, 0.0, 1.0); }

// From a scale of 0.9, half open gives 0.9 + 0.1 * 0.5 = 0.95.
qreal RevealRow::scaleAt(qreal openness) const { return scaleFrom_ + (1 - scaleFrom_) * openness; }

void RevealRow::settle()
{
    fade_->setEnabled(false);
    setVisible(shown_);
}

// The height when fully open. With a gap of 6 and content 40 high it is 46, so the row asks for 23
// at openness 0.5. An invalid hint of -1 counts as 0.
int RevealRow::fullHeight(int width) const
{
    const int content = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
    return gap_ + std::max(content, 0);
}

QSize RevealRow::sizeHint() const
{
    const QSize hint = content_->sizeHint();
    return {hint.width(), int(std::lround(openness_ * fullHeight(hint.width())))};
}

QSize RevealRow::minimumSizeHint() const { return {content_->minimumSizeHint().width(), sizeHint().height()}; }

bool RevealRow::hasHeightForWidth() const { return content_->hasHeightForWidth(); }

int RevealRow::heightForWidth(int width) const { return int(std::lround(openness_ * fullHeight(width))); }

bool RevealRow::event(QEvent* event)
{
    // The content asks for another size: the row follows it.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        content_->setGeometry(0, gap_, width(), fullHeight(width()) - gap_);
    }
    return QWidget::event(event);
}

void RevealRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // No layout manages the content, so it is placed by hand, at its full height even when the row
    // is lower; the row's edge clips the rest.
    content_->setGeometry(0, gap_, width(), fullHeight(width()) - gap_);
}

} // namespace Brevitor
