#pragma once

#include "Brevitor/Record/ResultTab.h"
#include "Brevitor/Record/TimedRows.h"

#include "BrevitorKit/Input/Transcript.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QAction;
class QButtonGroup;
class QLabel;
class QPushButton;
class QScrollArea;
class QShortcut;
class QToolButton;
class QVBoxLayout;

namespace Brevitor {

class FeedbackCard;
class FeedbackModel;
class RecordModel;

// What the user gets right after a recording or a media file, while the controller is done: a
// header with the kind of result and its length, why the recording stopped by itself, the choice
// between the summary, the transcript and what was seen, the summary's problem with a retry, the
// chosen content, the feedback card when it is time to ask, and the Copy menu and "New Summary".
// It reads the controller's result fields and follows their changes, and calls its result
// operations; it never sets a field. The record view owns the chosen tab, which the picker sets.
class RecordResultView : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 16;

    // `feedback` may be null: no card is ever shown then.
    RecordResultView(RecordModel& model, FeedbackModel* feedback, ResultTab& resultTab, QWidget* parent = nullptr);

    // The tab actually shown: the chosen one, unless it has nothing to show (no summary, or
    // nothing seen), when the transcript is shown instead. The chosen tab is left as it is.
    ResultTab shownTab() const;
    static ResultTab shownTab(ResultTab chosen, bool hasSummary, bool hasDescriptions);

    // A vertical scroll view of these rows, built as they come into view, 4 from its top and
    // bottom; its scroll bar shows whenever there is more to see.
    static QScrollArea* timedList(std::vector<TimedRows::Row> rows, QWidget* parent = nullptr);
    // One row per paragraph: the start of its first segment, and its speaker label in semibold
    // followed by its segments' texts joined with a space.
    static std::vector<TimedRows::Row> transcriptRows(const BrevitorKit::Transcript& transcript);

    QLabel* title() const { return title_; }
    QLabel* subtitle() const { return subtitle_; }
    QWidget* stopReasonLine() const { return stopReason_; }
    QLabel* stopReasonText() const { return stopReasonText_; }
    // The segmented picker "Show"; hidden while it would have no choice but the transcript.
    QWidget* picker() const { return picker_; }
    // Its buttons, in order: Summary, Transcript, Seen, each present only when offered.
    std::vector<QAbstractButton*> pickerButtons() const;
    QWidget* problemLine() const { return problem_; }
    QLabel* problemText() const { return problemText_; }
    QPushButton* tryAgainButton() const { return tryAgain_; }
    // The content of the shown tab.
    QWidget* content() const { return content_; }
    FeedbackCard* feedbackCard() const { return card_; }
    QToolButton* copyButton() const { return copy_; }
    QAction* copySummaryAction() const { return copySummary_; }
    QAction* copyTranscriptAction() const { return copyTranscript_; }
    QPushButton* newSummaryButton() const { return newSummary_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void rebuildPicker();
    void rebuildContent();
    QWidget* heardContent();
    bool hasTranscriptSegments() const;
    void applyLooks();

    RecordModel& model_;
    FeedbackModel* feedback_;
    ResultTab& resultTab_;

    QVBoxLayout* column_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* subtitle_ = nullptr;
    QWidget* stopReason_ = nullptr;
    QLabel* stopReasonText_ = nullptr;
    QWidget* picker_ = nullptr;
    QButtonGroup* segments_ = nullptr;
    std::vector<ResultTab> offered_;
    QWidget* problem_ = nullptr;
    QLabel* problemText_ = nullptr;
    QPushButton* tryAgain_ = nullptr;
    QWidget* content_ = nullptr;
    FeedbackCard* card_ = nullptr;
    QToolButton* copy_ = nullptr;
    QAction* copySummary_ = nullptr;
    QAction* copyTranscript_ = nullptr;
    QPushButton* newSummary_ = nullptr;
    std::vector<QShortcut*> returnKeys_;
};

} // namespace Brevitor
