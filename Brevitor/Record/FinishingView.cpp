/*
 * Draws the waiting screen from the model's finishing fields and a clock passed in. Model signals
 * lead to rebuildRows, which works out every row's title, state and progress anew, while a chain
 * of one-shot ticks leads to showTime, which hands the formatted time to the rolling label. The
 * label swaps its text at once and then paints the old and new characters itself until the roll
 * ends. Ticks are armed when the view is shown and stopped when it is hidden.
 */
#include "Brevitor/Record/FinishingView.h"

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/BreathingMark.h"
#include "Brevitor/Shell/Looks.h"
#include "Brevitor/Shell/RoundedPanel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace Brevitor {

namespace {

constexpr int cardWidth = 320;
constexpr int noteWidth = 360;
// One roll of the time's digits.
constexpr int rollMs = 350;
// How far a rolling character travels, in parts of a line.
constexpr qreal rollRise = 0.6;

} // namespace

RollingDigits::RollingDigits(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // The animation drives the roll by writing the "progress" property by name, so each step goes
    // through setProgress.
    motion_ = new QPropertyAnimation(this, "progress", this);
    motion_->setDuration(rollMs);
    motion_->setStartValue(0.0);
    motion_->setEndValue(1.0);
    motion_->setEasingCurve(QEasingCurve::InOutCubic);
    connect(&ReduceMotion::shared(), &ReduceMotion::changed, this, [this](bool on) {
        // Jumping to the end writes a progress of 1 through setProgress, which empties places_, so
        // the next paint shows the plain label.
        if (on && isRolling()) motion_->setCurrentTime(motion_->duration());
    });
}

bool RollingDigits::isRolling() const { return motion_->state() == QAbstractAnimation::Running; }

void RollingDigits::roll(const QString& shown)
{
    const QString before = text();
    if (shown == before) return;
    setText(shown);
    // A roll still under way is dropped here, before the new one is set up: stopping leaves
    // progress where it was, so the places and the progress are reset by hand. A label that does
    // not roll then already has its resting state.
    motion_->stop();
    places_.clear();
    progress_ = 1;
    if (!isVisible() || before.isEmpty() || ReduceMotion::shared().isOn()) {
        update();
        return;
    }
    // Places keep their characters only while the length stays; 9:59 to 10:00 rolls it all.
    for (int place = 0; place < shown.size(); ++place) {
        // From 0:09 to 0:10 the lengths match and places 2 and 3 differ, so these two roll while
        // "0:" stays still.
        if (shown.size() != before.size() || shown[place] != before[place]) places_.append(place);
    }
    before_ = before;
    motion_->start();
}

void RollingDigits::setProgress(qreal progress)
{
    progress_ = progress;
    // An empty places_ is the sign that nothing rolls: paintEvent then leaves the drawing to
    // QLabel. before_ keeps its old text, which is not read again until the next roll.
    if (progress_ >= 1) places_.clear();
    update();
}

void RollingDigits::paintEvent(QPaintEvent* event)
{
    if (places_.isEmpty()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(foregroundRole()));
    const QFontMetricsF metrics(font());
    const QRectF box = contentsRect();
    // The line is centred by its height and then lowered by the ascent, because drawText with a
    // point takes the baseline and not the top.
    const qreal baseline = box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent();
    const qreal rise = metrics.height() * rollRise;
    // Each character at its place in a line centred as the label centres it.
    const auto draw = [&](const QString& line, int place, qreal lift, qreal opacity) {
        // Each string is centred by its own width, so when the length changes the old and the new
        // characters start from different left edges.
        const qreal left = box.center().x() - metrics.horizontalAdvance(line) / 2;
        painter.setOpacity(opacity);
        painter.drawText(
            QPointF(left + metrics.horizontalAdvance(line.left(place)), baseline - lift), line.mid(place, 1));
    };
    const QString now = text();
    for (int place = 0; place < now.size(); ++place) {
        // With a line height of 20 the rise is 12. At progress 0.25 a new character is drawn 9
        // below the baseline at opacity 0.25, and the old one 3 above it at opacity 0.75.
        if (places_.contains(place))
            draw(now, place, -(1 - progress_) * rise, progress_);
        else
            draw(now, place, 0, 1);
    }
    // Old characters that stay were already drawn from the new text; drawing them here too would
    // paint them twice. When the lengths differ, all the old ones fade out.
    for (int place = 0; place < before_.size(); ++place) {
        const bool kept = before_.size() == now.size() && before_[place] == now[place];
        if (!kept) draw(before_, place, progress_ * rise, 1 - progress_);
    }
}

FinishingView::FinishingView(RecordModel& model, ViewClock clock, QWidget* parent)
    : QWidget(parent)
    , model_(model)
    , clock_(std::move(clock))
{
    auto* column = new QVBoxLayout(this);
    column->setSpacing(24);
    column->addStretch(1);

    mark_ = new BreathingMark(this);
    column->addWidget(mark_, 0, Qt::AlignHCenter);

    auto* heading = new QVBoxLayout();
    heading->setSpacing(6);
    headline_ = new QLabel(headline, this);
    headline_->setTextFormat(Qt::PlainText);
    headline_->setAlignment(Qt::AlignCenter);
    heading->addWidget(headline_, 0, Qt::AlignHCenter);
    time_ = new RollingDigits(this);
    time_->setAlignment(Qt::AlignCenter);
    heading->addWidget(time_, 0, Qt::AlignHCenter);
    column->addLayout(heading);

    // The card behind the stages: the quaternary colour at 0.6 opacity.
    card_ = new RoundedPanel(
        14,
        [](const QPalette& palette) {
            QColor fill = Looks::quaternary(palette);
            fill.setAlphaF(0.6);
            return fill;
        },
        this);
    card_->setFixedWidth(cardWidth);
    cardRows_ = new QVBoxLayout(card_);
    cardRows_->setContentsMargins(20, 16, 20, 16);
    cardRows_->setSpacing(14);
    column->addWidget(card_, 0, Qt::AlignHCenter);

    note_ = new QLabel(note, this);
    note_->setTextFormat(Qt::PlainText);
    note_->setWordWrap(true);
    note_->setAlignment(Qt::AlignCenter);
    note_->setMaximumWidth(noteWidth);
    // Between stretches, so that it takes its whole width before it wraps.
    auto* noteRow = new QHBoxLayout();
    noteRow->addStretch(1);
    noteRow->addWidget(note_, 100);
    noteRow->addStretch(1);
    column->addLayout(noteRow);
    column->addStretch(1);

    // Each tick sets the next on the following whole second since the start, so the time stays
    // on its seconds even when the clock is set or the start moves.
    ticks_ = clock_.ticks->singleShot(1, [this] {
        // The timer fires once, so the callback has to arm it again; without that the time would
        // stop after one tick.
        showTime();
        alignTicks();
    });

    // The signals can share one slot because rebuildRows reads all it needs from the model afresh,
    // whichever field changed.
    for (const auto changed : {&RecordModel::finishingStageChanged, &RecordModel::looksAtPicturesChanged,
             &RecordModel::momentsToDescribeChanged, &RecordModel::fileChanged, &RecordModel::fileProgressChanged})
        connect(&model_, changed, this, &FinishingView::rebuildRows);
    connect(&model_, &RecordModel::finishingStartedAtChanged, this, [this] {
        showTime();
        // A hidden view arms no timer; showEvent does that when the view appears.
        if (isVisible()) alignTicks();
    });

    rebuildRows();
    showTime();
    applyLooks();
}

FinishingView::~FinishingView() = default;

std::vector<FinishingStage> FinishingView::stages() const
{
    if (model_.looksAtPictures()) return {FinishingStage::listening, FinishingStage::looking, FinishingStage::writing};
    return {FinishingStage::listening, FinishingStage::writing};
}

QString FinishingView::title(FinishingStage stage) const
{
    // The comparison relies on the order in which the stages are declared, as state does.
    const bool done = stage < model_.finishingStage();
    switch (stage) {
    case FinishingStage::listening:
        if (done) return QStringLiteral("Transcript ready");
        if (!model_.file()) return QStringLiteral("Finishing the transcript");
        return model_.looksAtPictures() ? QStringLiteral("Watching and listening") : QStringLiteral("Listening");
    case FinishingStage::looking: {
        const std::int64_t count = model_.momentsToDescribe();
        if (count == 0) return QStringLiteral("Looking at the screen");
        const QString lead = done ? QStringLiteral("Looked at ") : QStringLiteral("Looking at ");
        if (count == 1) return lead + QStringLiteral("1 moment");
        return lead + QString::number(count) + QStringLiteral(" moments");
    }
    case FinishingStage::writing: return QStringLiteral("Writing the summary");
    }
    return {};
}

StepRow::State FinishingView::state(FinishingStage stage) const
{
    const FinishingStage now = model_.finishingStage();
    if (stage < now) return StepRow::State::done;
    if (stage == now) return StepRow::State::current;
    return StepRow::State::upcoming;
}

std::optional<double> FinishingView::progress(FinishingStage stage) const
{
    // A file's progress is passed on only during the listening stage, so the row loses it as soon
    // as the stage moves on.
    if (stage == FinishingStage::listening && model_.file() && model_.finishingStage() == FinishingStage::listening)
        return model_.fileProgress();
    return std::nullopt;
}

QString FinishingView::waited(BrevitorKit::Date until) const
{
    // Fractions are cut off: 4505.9 seconds become 4505, which is 75 minutes and 5 seconds,
    // "75:05". A span that is not a number fails both comparisons below and leaves the count at 0.
    const double span
        = until.timeIntervalSinceReferenceDate - model_.finishingStartedAt().timeIntervalSinceReferenceDate;
    // Clamped while still a double: a span past the 64-bit range never becomes an integer.
    std::int64_t seconds = 0;
    if (span >= 9.0e18)
        seconds = std::int64_t(9.0e18);
    else if (span > 0)
        seconds = std::int64_t(span);
    // The largest clamped count gives 18 digits of minutes, so the text fits the buffer with room
    // to spare.
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02d", static_cast<long long>(seconds / 60), static_cast<int>(seconds % 60));
    return QString::fromLatin1(text);
}

void FinishingView::rebuildRows()
{
    const auto wanted = stages();
    // Rows are replaced only when the list of stages itself changes; otherwise the existing
    // widgets are updated in place. The first call finds shownStages_ empty and stages never
    // returns an empty list, so it builds the rows.
    if (wanted != shownStages_) {
        for (auto* row : rows_)
            delete row;
        rows_.clear();
        for (const auto stage : wanted) {
            auto* row = new StepRow(title(stage), state(stage), progress(stage), card_);
            cardRows_->addWidget(row);
            rows_.push_back(row);
        }
        // rows_ and shownStages_ change together, so below this branch index n of wanted belongs
        // to row n.
        shownStages_ = wanted;
        return;
    }
    for (std::size_t index = 0; index < wanted.size(); ++index)
        rows_[index]->set(title(wanted[index]), state(wanted[index]), progress(wanted[index]));
}

void FinishingView::showTime() { time_->roll(waited(clock_.clock->now())); }

void FinishingView::alignTicks()
{
    // At 7.3 seconds the next tick is due in 0.7; at exactly 7 it is due in 1. At -2.4 the floor
    // is -3, which gives 0.4 and lands on -2.
    const double span = clock_.clock->now().timeIntervalSinceReferenceDate
        - model_.finishingStartedAt().timeIntervalSinceReferenceDate;
    // The next whole second since the start (a start ahead of now counts down to it).
    // A span too large for its fractions to count ticks each second.
    double first = std::floor(span) + 1 - span;
    // Written as a negated range so that a result that is not a number also falls back to one
    // second. At 1e17 adding 1 is lost in rounding, the difference is 0, and the fallback applies
    // as well.
    if (!(first > 0 && first <= 1)) first = 1;
    ticks_->start(first);
}

void FinishingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // No ticks ran while the view was hidden, so the time is brought up to date before the next
    // tick is set.
    showTime();
    alignTicks();
}

void FinishingView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    ticks_->stop();
}

void FinishingView::applyLooks()
{
    headline_->setFont(TextStyles::weighted(Looks::font(Looks::TextStyle::title2, font()), QFont::DemiBold));
    time_->setFont(TextStyles::monospacedDigits(Looks::font(Looks::TextStyle::body, font())));
    note_->setFont(Looks::font(Looks::TextStyle::callout, font()));
    for (QLabel* label : std::initializer_list<QLabel*> {time_, note_}) {
        QPalette palette = label->palette();
        // The colour is taken from the view's palette, since the label's own WindowText was
        // already replaced by an earlier call.
        palette.setColor(QPalette::WindowText, Looks::secondary(this->palette()));
        label->setPalette(palette);
    }
}

void FinishingView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Change events can arrive while the constructor is still running. note_ is created after the
    // other labels, so once it is set applyLooks can use them all.
    if ((event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) && note_) applyLooks();
}

} // namespace Brevitor
