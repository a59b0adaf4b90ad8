#pragma once

#include "Brevitor/Controller/FinishingStage.h"
#include "Brevitor/Record/StepRow.h"
#include "Brevitor/Record/ViewClock.h"
#include "BrevitorKit/Common/Date.h"

#include <QLabel>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPropertyAnimation;
class QVBoxLayout;

namespace Brevitor {

class BreathingMark;
class RecordModel;
class RoundedPanel;

// A time whose digits roll when they change, counting up: each character that differs slides up
// and out while its successor slides up into its place; the others stay. The text itself
// changes at once, so it is read right away. Still under Reduce Motion and while not shown.
class RollingDigits : public QLabel {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)

public:
    explicit RollingDigits(QWidget* parent = nullptr);

    // Shows `text`, rolling the characters that changed.
    void roll(const QString& text);

    qreal progress() const { return progress_; }
    void setProgress(qreal progress);
    // The roll, for tests to step by hand.
    QPropertyAnimation* motion() const { return motion_; }
    bool isRolling() const;
    // The places in the text that roll now.
    const QList<int>& rollingPlaces() const { return places_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString before_;
    QList<int> places_;
    qreal progress_ = 1;
    QPropertyAnimation* motion_ = nullptr;
};

// The screen of the Summarize section while a recording, a media file or a new summary is
// finished: the breathing mark, "Making your summary" with the time spent so far, a card of
// the stages with a mark each (and, while a media file's sound is read, its progress), and a
// note that other applications may be used meanwhile. It changes nothing in the model: it
// only reads the finishing fields and redraws when they change. The time spent advances once a
// second while the view is shown, its digits rolling.
class FinishingView : public QWidget {
    Q_OBJECT

public:
    static inline const QString headline = QStringLiteral("Making your summary");
    static inline const QString note
        = QStringLiteral("You can use other apps while you wait. Keep Glanceway open until it's ready.");

    explicit FinishingView(RecordModel& model, ViewClock clock = {}, QWidget* parent = nullptr);
    ~FinishingView() override;

    // The stages shown, in order: listening, looking (only when this finishing looks at the
    // screen) and writing.
    std::vector<FinishingStage> stages() const;
    // The title of a stage's row.
    QString title(FinishingStage stage) const;
    // Done below the current stage, current at it, upcoming above it.
    StepRow::State state(FinishingStage stage) const;
    // The part of a media file read so far, on its listening row while it is listened to;
    // none in every other case.
    std::optional<double> progress(FinishingStage stage) const;
    // The time from the start of finishing to `until` as minutes and two-digit seconds ("0:07",
    // "75:05"); a span that is negative or not a number reads "0:00".
    QString waited(BrevitorKit::Date until) const;

    // The parts, for tests.
    RollingDigits* timeLabel() const { return time_; }
    const std::vector<StepRow*>& rows() const { return rows_; }
    BreathingMark* breathingMark() const { return mark_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rebuildRows();
    void showTime();
    // Sets the next tick on the next whole second since the start of finishing.
    void alignTicks();
    void applyLooks();

    RecordModel& model_;
    ViewClock clock_;
    std::unique_ptr<ViewTimer> ticks_;
    BreathingMark* mark_ = nullptr;
    QLabel* headline_ = nullptr;
    RollingDigits* time_ = nullptr;
    RoundedPanel* card_ = nullptr;
    QVBoxLayout* cardRows_ = nullptr;
    std::vector<StepRow*> rows_;
    std::vector<FinishingStage> shownStages_;
    QLabel* note_ = nullptr;
};

} // namespace Brevitor
