#pragma once

#include "Brevitor/Controller/Notice.h"
#include "Brevitor/Controller/Phase.h"
#include "Brevitor/Record/ResultTab.h"
#include "Brevitor/Record/ViewClock.h"
#include "BrevitorKit/Common/Image.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QShortcut;
class QStackedLayout;
class QVBoxLayout;
class QVariantAnimation;

namespace Brevitor {

class FeedbackModel;
class FinishingView;
class NoticeCard;
class RevealRow;
class QualityPicker;
class RecordModel;
class RecordResultView;
class RecordingBadge;
class TabChooser;

// The Summarize section of the main window: one screen whose layout follows the recording
// controller's phase. Choosing: the brand mark, the invitation, "Choose a Window or Screen"
// (Return) and the link to summarize a file (Ctrl+O). Ready: the preview of the source with its
// chips and "Change", the tab chooser of a browser window, and "Start" or "Summarize" (Return).
// Recording and paused: the preview with the recording badge and the "Only the video" overlay,
// "Pause" or "Resume" (the space bar, whatever has the focus) and "Stop" (Return), and the
// notice card. Finishing: the finishing screen. Done: the result, on the tab chosen last.
//
// It holds no state of the recording: every layout is drawn from the model's fields, and is
// redrawn when they change, so the screen follows the phases the model enters by itself. Media
// files come in through the importer and by drag and drop; only local files are taken.
class RecordView : public QWidget {
    Q_OBJECT

public:
    // The tabs of the result layout.
    using ResultTab = Brevitor::ResultTab;

    // Answers a file pick: the chosen file, or none when the pick failed or was cancelled.
    using ImporterAnswer = std::function<void(std::optional<std::filesystem::path> file)>;
    // Shows the file importer over `parent` and answers once, later.
    using FileImporter = std::function<void(QWidget* parent, ImporterAnswer answer)>;

    static inline const QString chooseTitle = QStringLiteral("Summarize what you're watching");
    static inline const QString chooseText
        = QStringLiteral("Pick a window or your screen. Glanceway listens and watches until you stop.");
    static inline const QString chooseButtonText = QStringLiteral("Choose a Window or Screen");
    static inline const QString fileLinkText = QStringLiteral("or summarize a video or audio file…");
    static inline const QString changeText = QStringLiteral("Change");
    static inline const QString startText = QStringLiteral("Start");
    static inline const QString summarizeText = QStringLiteral("Summarize");
    static inline const QString pauseText = QStringLiteral("Pause");
    static inline const QString resumeText = QStringLiteral("Resume");
    static inline const QString stopText = QStringLiteral("Stop");
    static inline const QString onlyVideoText = QStringLiteral("Only the video");
    static inline const QString useEverythingText = QStringLiteral("Use everything");
    static inline const QString watchingCaption = QStringLiteral("Listening and watching…");
    static inline const QString listeningCaption = QStringLiteral("Listening…");
    static inline const QString privacySettingsText = QStringLiteral("Open Privacy Settings");

    // The drop highlight: a rounded rectangle this far inside the section, in the tint colour.
    static constexpr int highlightInset = 8;
    static constexpr qreal highlightRadius = 16;
    static constexpr qreal highlightLine = 2.5;

    RecordView(RecordModel& model, FeedbackModel* feedback = nullptr, ViewClock clock = {}, QWidget* parent = nullptr);
    ~RecordView() override;

    RecordModel& model() const { return model_; }
    FeedbackModel* feedback() const { return feedback_; }

    // The view's own state.
    // The result tab chosen last; kept while the view lives, across recordings.
    ResultTab resultTab() const { return resultTab_; }
    bool isPickingFile() const { return isPickingFile_; }
    bool isDropTarget() const { return isDropTarget_; }
    // Files are taken in choosing, ready and done, never while recording, paused or finishing.
    bool acceptsFiles() const;

    // A QFileDialog for one audio or video file (by its MIME type) unless replaced.
    FileImporter importer;
    // Opens the importer: isPickingFile holds until it answers; a file it gives is opened.
    void pickFile();

    // The layout for a phase (recording and paused share one), and the one shown.
    QWidget* layoutFor(Phase phase) const;
    QWidget* currentLayout() const;
    // The notice banner of the layout shown; none in the other layouts.
    QWidget* noticeBanner() const;

    // The preview box of a picture: the picture fitted on a dark rounded ground, or a white
    // spinner while there is none.
    static QWidget* snapshot(const std::optional<BrevitorKit::Image>& picture, QWidget* parent = nullptr);

    // The picture without a copy where its pixel format allows.
    static QImage imageOf(const BrevitorKit::Image& picture);

    // The parts, for tests.
    QPushButton* chooseButton() const { return chooseButton_; }
    QPushButton* fileLink() const { return fileLink_; }
    QPushButton* changeButton() const { return changeButton_; }
    QPushButton* startButton() const { return startButton_; }
    QPushButton* pauseButton() const { return pauseButton_; }
    QPushButton* stopButton() const { return stopButton_; }
    QPushButton* useEverythingButton() const { return useEverythingButton_; }
    QWidget* readyChips() const { return readyChips_; }
    QWidget* videoOverlay() const { return videoOverlay_; }
    QWidget* readyPreview() const { return readyPreview_; }
    QWidget* recordingPreview() const { return recordingPreview_; }
    QLabel* caption() const { return caption_; }
    RecordingBadge* badge() const { return badge_; }
    NoticeCard* noticeCard() const { return noticeCard_; }
    // The card's row, which brings it in and takes it away.
    RevealRow* noticeRow() const { return noticeRow_; }
    TabChooser* tabChooser() const { return tabChooser_; }
    QualityPicker* readyQuality() const { return readyQuality_; }
    FinishingView* finishingView() const { return finishingView_; }
    RecordResultView* resultView() const { return resultView_; }
    // A change of layout is fading in.
    bool isFading() const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Banner;
    class Highlight;

    void buildChoosing();
    void buildReady();
    void buildRecording();
    void showPhase();
    void refreshReady();
    void refreshRecording();
    void refreshNotice();
    void tickBadge();
    void setDropTarget(bool targeted);
    void applyLooks();

    RecordModel& model_;
    FeedbackModel* feedback_;
    ViewClock clock_;
    ResultTab resultTab_ = ResultTab::summary;
    bool isPickingFile_ = false;
    bool isDropTarget_ = false;
    std::optional<Phase> shownPhase_;

    QStackedLayout* stack_ = nullptr;
    QWidget* choosing_ = nullptr;
    QWidget* ready_ = nullptr;
    QWidget* recording_ = nullptr;
    QWidget* finishing_ = nullptr;
    QWidget* done_ = nullptr;
    Highlight* highlight_ = nullptr;
    QVariantAnimation* fade_ = nullptr;

    // choosing
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QPushButton* chooseButton_ = nullptr;
    QPushButton* fileLink_ = nullptr;
    Banner* choosingBanner_ = nullptr;
    // ready
    QWidget* readyPreview_ = nullptr;
    QWidget* readyChips_ = nullptr;
    std::vector<QWidget*> sourceChips_;
    QPushButton* changeButton_ = nullptr;
    QVBoxLayout* tabSlot_ = nullptr;
    TabChooser* tabChooser_ = nullptr;
    QPushButton* startButton_ = nullptr;
    Banner* readyBanner_ = nullptr;
    QualityPicker* readyQuality_ = nullptr;
    // recording
    QWidget* recordingPreview_ = nullptr;
    RecordingBadge* badge_ = nullptr;
    QWidget* videoOverlay_ = nullptr;
    QPushButton* useEverythingButton_ = nullptr;
    QLabel* caption_ = nullptr;
    QPushButton* pauseButton_ = nullptr;
    QPushButton* stopButton_ = nullptr;
    QHBoxLayout* cardSlot_ = nullptr;
    NoticeCard* noticeCard_ = nullptr;
    RevealRow* noticeRow_ = nullptr;
    std::unique_ptr<ViewTimer> badgeTicks_;
    // finishing, done
    FinishingView* finishingView_ = nullptr;
    RecordResultView* resultView_ = nullptr;

    QShortcut* chooseKey_ = nullptr;
    QShortcut* chooseEnterKey_ = nullptr;
    QShortcut* openKey_ = nullptr;
    QShortcut* startKey_ = nullptr;
    QShortcut* startEnterKey_ = nullptr;
    QShortcut* stopKey_ = nullptr;
    QShortcut* stopEnterKey_ = nullptr;
    QShortcut* pauseKey_ = nullptr;
};

} // namespace Brevitor
