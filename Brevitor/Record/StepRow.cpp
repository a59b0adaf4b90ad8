/*
 * Draws one step as a mark, a title and an optional progress bar, and animates the changes between
 * states. The constructor builds the parts and both animations, then passes through set(), which
 * is also the way in for later changes. set() compares the new values with the stored ones to
 * decide what moves, then updates the widgets, the looks and the accessibility value. The check's
 * entrance and the title's fade run on their own animations, while the bar's row handles its own
 * coming and going.
 */
#include "Brevitor/Record/StepRow.h"

#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/CombinedElement.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Shell/BusyIndicator.h"
#include "Brevitor/Shell/Looks.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace Brevitor {

namespace {

constexpr int markSide = 20;
// The symbols are drawn at the size of a 17-point font in their 20-point frame.
constexpr qreal symbolSide = 17;

} // namespace

// The check or the empty circle, drawn at `scale` about its centre and at `opacity`.
class StepRow::Mark final : public QWidget {
public:
    explicit Mark(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(markSide, markSide);
    }

    bool done = false;
    // Both this and the opacity are 1 at rest and are driven by entering_ while the check comes
    // in. The scale passes 1 for a moment; at about 1.1 the 17-point symbol is 18.7 wide and still
    // fits its 20-point frame.
    qreal scale = 1;
    qreal opacity = 1;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(opacity);
        const QPointF centre = QRectF(rect()).center();
        // With the origin at the centre, the scale works about the middle and the box runs from
        // -8.5 to 8.5.
        painter.translate(centre);
        painter.scale(scale, scale);
        const QRectF box(-symbolSide / 2, -symbolSide / 2, symbolSide, symbolSide);
        if (done) {
            // Two colours: the check white, the disc in the accent colour.
            painter.setPen(Qt::NoPen);
            painter.setBrush(Qt::white);
            // Painted before the symbol, so it lies beneath it. The inset of 3.4 on each side
            // leaves it 10.2 across, well within the disc's edge.
            painter.drawEllipse(box.adjusted(symbolSide * 0.2, symbolSide * 0.2, -symbolSide * 0.2, -symbolSide * 0.2));
            // Naming the active group keeps the accent colour when the window is inactive.
            Symbols::draw(painter, QStringLiteral("checkmark.circle.fill"), box,
                palette().color(QPalette::Active, QPalette::Highlight));
        } else {
            Symbols::draw(painter, QStringLiteral("circle"), box, Looks::tertiary(palette()));
        }
    }
};

StepRow::StepRow(QString title, State state, std::optional<double> progress, QWidget* parent)
    : QWidget(parent)
    , title_(std::move(title))
    , state_(state)
    , progress_(progress)
{
    CombinedElement::install("Brevitor::StepRow", QAccessible::StaticText);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    auto* markBox = new QWidget(this);
    markBox->setFixedSize(markSide, markSide);
    // Page 0 is the mark and page 1 the spinner; set() chooses between them by these indexes, so
    // the order of adding matters.
    marks_ = new QStackedLayout(markBox);
    marks_->setContentsMargins(0, 0, 0, 0);
    mark_ = new Mark(markBox);
    marks_->addWidget(mark_);
    spinner_ = new BusyIndicator(QSize(16, 16), markBox);
    // A stacked page fills the whole frame, so the smaller spinner sits in a box that centres it.
    auto* spinnerBox = new QWidget(markBox);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->setContentsMargins(0, 0, 0, 0);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    marks_->addWidget(spinnerBox);
    row->addWidget(markBox, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout();
    column->setContentsMargins(0, 0, 0, 0);
    // The bar's row carries the gap above it, so it goes with the bar.
    column->setSpacing(0);
    titleLabel_ = new QLabel(this);
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setWordWrap(true);
    column->addWidget(titleLabel_);
    bar_ = new QProgressBar(this);
    // Progress from 0 to 1 is shown in thousandths: 0.4567 becomes 457.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    // The stages card's spring: 0.3 s, without overshoot.
    barRow_ = new RevealRow(bar_, 6, 300, this);
    column->addWidget(barRow_);
    row->addLayout(column, 1);

    entering_ = new QVariantAnimation(this);
    entering_->setDuration(300);
    entering_->setStartValue(0.0);
    entering_->setEndValue(1.0);
    entering_->setEasingCurve(QEasingCurve::OutBack);
    connect(entering_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The curve starts at 0, and a scale of 0 would give the painter a transform that cannot
        // be inverted. It also overshoots 1, so the opacity is clamped while the scale is left to
        // grow past its size.
        mark_->scale = std::max(0.00001, value.toDouble());
        mark_->opacity = std::clamp(value.toDouble(), 0.0, 1.0);
        mark_->update();
    });

    // The effect is enabled only for the length of a cross-fade, so at rest the title is drawn
    // directly. The label owns it, and as the connections' context it ends them when it goes.
    auto* fade = new QGraphicsOpacityEffect(titleLabel_);
    fade->setEnabled(false);
    titleLabel_->setGraphicsEffect(fade);
    crossFade_ = new QVariantAnimation(this);
    crossFade_->setDuration(250);
    crossFade_->setStartValue(0.0);
    crossFade_->setEndValue(1.0);
    connect(crossFade_, &QVariantAnimation::valueChanged, fade,
        [fade](const QVariant& value) { fade->setOpacity(value.toDouble()); });
    connect(crossFade_, &QVariantAnimation::finished, fade, [fade] { fade->setEnabled(false); });

    set(title_, state_, progress_);
}

void StepRow::set(QString title, State state, std::optional<double> progress)
{
    // Nothing moves while hidden or with Reduce Motion on.
    const bool shown = isVisible() && !ReduceMotion::shared().isOn();
    // Both comparisons need the old members, so they come before the assignments below.
    const bool newTitle = title != title_ || titleLabel_->text().isEmpty();
    const bool becameDone = state == State::done && state_ != State::done;
    title_ = std::move(title);
    state_ = state;
    progress_ = progress;

    titleLabel_->setText(title_);
    setAccessibleName(title_);
    marks_->setCurrentIndex(state_ == State::current ? 1 : 0);
    mark_->done = state_ == State::done;
    if (becameDone && shown) {
        // Starting an animation that is already running does nothing; stopping it first makes the
        // check come in from the beginning.
        entering_->stop();
        entering_->start();
    } else if (entering_->state() != QAbstractAnimation::Running) {
        // Reached when no entrance is running. One under way is left to finish, so a call that
        // merely updates the progress does not cut it short.
        mark_->scale = 1;
        mark_->opacity = 1;
    }
    mark_->update();
    if (newTitle && shown) {
        titleLabel_->graphicsEffect()->setEnabled(true);
        crossFade_->stop();
        crossFade_->start();
    }
    // No check of `shown` is needed, as the row itself skips the motion when its parent is off
    // screen or Reduce Motion is on.
    barRow_->setShown(progress_.has_value());
    // Without a progress the bar keeps its last value, so it does not drop to empty while its row
    // shrinks away.
    if (progress_) bar_->setValue(int(std::lround(std::clamp(*progress_, 0.0, 1.0) * 1000)));
    applyLooks();
    if (QAccessible::isActive()) {
        // Sent after state_ is set, because the value is read from it. It goes out on every call,
        // also when only the progress has changed.
        QAccessibleValueChangeEvent event(this, accessibleValue());
        QAccessible::updateAccessibility(&event);
    }
}

QString StepRow::valueText(State state)
{
    switch (state) {
    case State::done: return QStringLiteral("Done");
    case State::current: return QStringLiteral("In progress");
    case State::upcoming: return QStringLiteral("Waiting");
    }
    return {};
}

QString StepRow::accessibleValue() const { return valueText(state_); }

QString StepRow::markName() const
{
    switch (state_) {
    case State::done: return QStringLiteral("checkmark.circle.fill");
    case State::current: return QStringLiteral("spinner");
    case State::upcoming: return QStringLiteral("circle");
    }
    return {};
}

// Derives the label's font and colour from the row's own, so repeated calls do not build on
// earlier results. The local `palette` hides the method, hence `this->palette()` for the row's.
void StepRow::applyLooks()
{
    const bool current = state_ == State::current;
    titleLabel_->setFont(TextStyles::weighted(font(), current ? QFont::Medium : QFont::Normal));
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText,
        current ? this->palette().color(QPalette::WindowText) : Looks::secondary(this->palette()));
    titleLabel_->setPalette(palette);
}

void StepRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive before the constructor has made the label, when titleLabel_ is
    // still null.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && titleLabel_) applyLooks();
}

} // namespace Brevitor
