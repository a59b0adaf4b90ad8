#pragma once

#include "Brevitor/Controller/CaptureStats.h"
#include "Brevitor/Controller/FinishingStage.h"
#include "Brevitor/Controller/IdleWatch.h"
#include "Brevitor/Controller/Notice.h"
#include "Brevitor/Controller/Phase.h"
#include "Brevitor/Controller/PickerObserver.h"
#include "Brevitor/Controller/QuitPrompt.h"
#include "Brevitor/Controller/RecoveryWriter.h"
#include "Brevitor/Controller/SaveOutcome.h"
#include "Brevitor/Platform/BrowserTabs/BrowserTabAccess.h"
#include "Brevitor/Platform/Clipboard/Clipboard.h"
#include "Brevitor/Platform/KeepAwake/KeepAwake.h"
#include "BrevitorKit/Capture/AudioMixer.h"
#include "BrevitorKit/Capture/BrowserTab.h"
#include "BrevitorKit/Capture/BrowserTabs.h"
#include "BrevitorKit/Capture/CaptureQuality.h"
#include "BrevitorKit/Capture/CaptureSettings.h"
#include "BrevitorKit/Capture/CapturedFrame.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Capture/FrameDescribing.h"
#include "BrevitorKit/Capture/FrameDescription.h"
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Capture/MediaFileReader.h"
#include "BrevitorKit/Capture/PictureModerating.h"
#include "BrevitorKit/Capture/PictureStore.h"
#include "BrevitorKit/Capture/RecordingCapture.h"
#include "BrevitorKit/Capture/ScreenPicture.h"
#include "BrevitorKit/Capture/TabGate.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Clock.h"
#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"
#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Summary/SummaryStyle.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace Brevitor {

class UserDefaults;

namespace Testing {
class RecordModelProbe;
} // namespace Testing

// The recording controller: one recording or one media file at a time, from the choice of a
// source to a saved history entry. The application state makes exactly one, over the user's
// defaults, and keeps it for the life of the process; the record window, the recording pill,
// the finishing view and the menu-bar icon read its fields and call its operations.
//
// It lives on the GUI thread: every field is read and written there. Its loops and one-shot
// tasks are BackgroundTasks whose bodies run on workers and reach the model only through
// MainThread::call or MainThread::post; destroying the model stops and joins every one of them
// first, so no body outlives it and nothing queued reaches it afterwards.
//
// Fields. Every field below, unless marked "not observed", has a getter and one changed signal,
// sent only on a real change: values by equality (lists element-wise), the preview by its
// pixels' identity, the filter, objects and task handles by identity; `file` and `tabGate` tell
// on every assignment. The fields the record interface changes (quality, format,
// includesMicrophone, showsCaptions, chosenTab) have public setters; every other field is set
// by the controller's operations through private setters (tests reach them through
// tests/support/RecordModelProbe). The follow-up actions of `phase`, `notice` and `format`, and
// the write of `showsCaptions`, run on every assignment, also of an unchanged value.
//
// The callbacks and factories are plain std::function members that nothing observes: the
// application state replaces the ones it owns once, at start-up.
//
// The operations are spread over files by subject: RecordModel.cpp (construction, the fields
// and their observers), RecordModelDefaults.cpp (the default callbacks and factories),
// RecordModelDetails.cpp (settings read at every use, elapsed time, the finishing progress, the
// technical details) and RecordModelJournal.cpp (the quit prompt, the recovery journal and the
// hand-over of entries to the history). Further operations go in further files of their own.
class RecordModel : public QObject {
    Q_OBJECT

public:
    using Phase = Brevitor::Phase;
    using FinishingStage = Brevitor::FinishingStage;
    using Notice = Brevitor::Notice;

    // The media file waiting to be summarised.
    struct File {
        std::filesystem::path url;
        BrevitorKit::MediaSource source;

        bool operator==(const File&) const = default;
    };

    // Where the model takes time, waits and the computer's wakefulness from; tests put their
    // own in place.
    struct Seams {
        std::shared_ptr<const BrevitorKit::Clock> clock = BrevitorKit::systemClock();
        BrevitorKit::Sleep sleep = BrevitorKit::systemSleep;
        // None: logind over the system bus.
        std::shared_ptr<KeepAwake> keepAwake;
    };

    // The reason the keep-awake hold is asked for with.
    static constexpr const char* awakeReason = "Recording or summarizing";
    // The settings the model itself reads and writes.
    static inline const QString summaryFormatKey = QStringLiteral("summaryFormat");
    static inline const QString showsLiveCaptionsKey = QStringLiteral("showsLiveCaptions");

    // Every field at its initial value, then "showsLiveCaptions" read into showsCaptions without
    // writing it back (absent or not a Boolean: false), and "summaryFormat" through format's
    // observer: meeting when it names the meeting style, chapters in every other case, so the
    // key holds "meeting" or "chapters" from then on. Cannot fail.
    explicit RecordModel(UserDefaults& defaults, QObject* parent = nullptr);
    RecordModel(UserDefaults& defaults, Seams seams, QObject* parent = nullptr);
    // Stops every task, joins them all and lets the keep-awake hold go.
    ~RecordModel() override;
    RecordModel(const RecordModel&) = delete;
    RecordModel& operator=(const RecordModel&) = delete;

    // --- Fields, in declaration order ---------------------------------------------------------

    // 1. The capture quality of the current source: standard after a pick; for a file standard
    // with video, else soundOnly; soundOnly once a recording goes on with sound only.
    BrevitorKit::CaptureQuality quality() const { return quality_; }
    void setQuality(BrevitorKit::CaptureQuality value);
    // 2. The style of the next summary; every assignment writes its case name under
    // "summaryFormat".
    BrevitorKit::SummaryStyle format() const { return format_; }
    void setFormat(BrevitorKit::SummaryStyle value);
    // 3. Record the microphone too; not stored.
    bool includesMicrophone() const { return includesMicrophone_; }
    void setIncludesMicrophone(bool value);
    // 4. The pill shows live captions; every assignment writes it under "showsLiveCaptions".
    bool showsCaptions() const { return showsCaptions_; }
    void setShowsCaptions(bool value);
    // 5. The controller's phase. The computer is kept awake exactly while recording, paused or
    // finishing; every change of phase is logged.
    Phase phase() const { return phase_; }
    // 6. (awake) The keep-awake hold while work runs; private, not observed.
    // 7. The source's display name: "Your screen", "An app", "A window", a browser's name or a
    // file's name.
    const std::string& sourceName() const { return sourceName_; }
    // 8. The picture shown for the source: the picker's snapshot, a file's thumbnail, the latest
    // frame.
    const std::optional<BrevitorKit::Image>& preview() const { return preview_; }
    // 9. The area (unit square of the picture) where a video plays, while the capture is cropped
    // to it.
    const std::optional<BrevitorKit::Rect>& videoArea() const { return videoArea_; }
    // 10. The notice shown. A newly shown notice is logged (its case public, its text private);
    // a newly shown protectedVideo or noSound while recording or paused asks for the user's
    // attention.
    const std::optional<Notice>& notice() const { return notice_; }
    // 11. The text of the latest live-caption segment.
    const std::string& lastHeard() const { return lastHeard_; }
    // 12. The transcript of the last recording or file.
    const std::optional<BrevitorKit::Transcript>& transcript() const { return transcript_; }
    // 13. The statistics of the current run: one object for the model's life, observable itself.
    CaptureStats& stats() { return stats_; }
    const CaptureStats& stats() const { return stats_; }

    // 14. Told true when a recording begins and false when it stops, is abandoned or fails to
    // start.
    std::function<void(bool recording)> onRecordingChanged;
    // 15. Told when picked screen content is ready and no start was asked for.
    std::function<void()> onReady;
    // 16. A problem for the problem reporter: "picker_failed", "recording_start_failed",
    // "transcription_failed" or "summary_failed", and a detail.
    std::function<void(const std::string& code, const std::optional<std::string>& detail)> onProblem;
    // Opens the support mail; the controller's support actions call it.
    std::function<void()> contactSupport;
    // 17. Builds the server transcriber of a recording; none without an account key.
    std::function<std::shared_ptr<BrevitorKit::CloudTranscriber>(const BrevitorKit::CloudTranscriber::Settings&)>
        makeCloudTranscriber;
    // 18. Builds the frame describer; none without an account key.
    std::function<std::shared_ptr<BrevitorKit::FrameDescribing>()> makeFrameDescriber;
    // 19. Builds the picture moderator; none without an account key.
    std::function<std::shared_ptr<BrevitorKit::PictureModerating>()> makePictureModerator;

    // 20. The descriptions of the described moments, in time order.
    const std::vector<BrevitorKit::FrameDescription>& descriptions() const { return descriptions_; }

    // 21. Builds the summariser's language-model backend; none without an account key.
    std::function<std::shared_ptr<BrevitorKit::LLMBackend>()> makeSummaryBackend;
    // 22. Builds the capture of a recording over the picked content; throws when it can't. The
    // default makes a CaptureSession over the filter's content, and throws CaptureError (other)
    // without a filter.
    std::function<std::unique_ptr<BrevitorKit::RecordingCapture>(
        const std::shared_ptr<const BrevitorKit::ContentFilter>& filter, const BrevitorKit::CaptureSettings& settings)>
        makeCapture;
    // 23. Starts the live transcriber on a worker; the handler gets each segment on any thread.
    // The default starts PocketSphinx with no fixed language and gives none on any failure.
    std::function<std::unique_ptr<BrevitorKit::LiveTranscriber>(
        BrevitorKit::LiveTranscriber::SegmentCallback onSegment, std::stop_token token)>
        makeLiveTranscriber;
    // 24. Hands a finished or transcript-only entry to the history, which answers once, on the
    // GUI thread, through the completion. The default does nothing and never answers.
    std::function<void(const BrevitorKit::HistoryEntry& entry, SaveCompletion completion)> onFinished;

    // 25. Where kept pictures go; set by the application state; not observed.
    const std::optional<BrevitorKit::PictureStore>& pictureStore() const { return pictureStore_; }
    void setPictureStore(std::optional<BrevitorKit::PictureStore> store) { pictureStore_ = std::move(store); }

    // 26. Saves an entry while the application quits, answering as onFinished does; empty: none.
    std::function<void(const BrevitorKit::HistoryEntry& entry, SaveCompletion completion)> saveBeforeQuit;

    // 27. The summary of the last run.
    const std::optional<std::string>& summary() const { return summary_; }
    // 28. The recording document that was summarised; private.
    const std::optional<std::string>& summarizedDocument() const { return summarizedDocument_; }
    // 29. The style the last summary was written in; private.
    BrevitorKit::SummaryStyle summarizedStyle() const { return summarizedStyle_; }
    // 30. Why the summary is missing.
    const std::optional<std::string>& summaryProblem() const { return summaryProblem_; }
    // 31. The summary failed in a way that writing it again may fix; private.
    bool summaryRetryable() const { return summaryRetryable_; }
    // 32. A transcript without a summary waits to be saved as a transcript-only entry; private.
    bool transcriptUnsaved() const { return transcriptUnsaved_; }
    // 33. Why the recording stopped by itself.
    const std::optional<std::string>& stopReason() const { return stopReason_; }
    // 34. Why there is no transcript.
    const std::optional<std::string>& audioProblem() const { return audioProblem_; }
    // 35. Sound was heard but no speech was transcribed.
    bool speechUnclear() const { return speechUnclear_; }
    // 36. The running retry of the summary; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& retrying() const { return retrying_; }
    // 37. The current finishing stage.
    FinishingStage finishingStage() const { return finishingStage_; }
    // 38. This finishing includes the looking stage.
    bool looksAtPictures() const { return looksAtPictures_; }
    // 39. The number of moments sent for description.
    std::int64_t momentsToDescribe() const { return momentsToDescribe_; }
    // 40. When the current finishing began (the finishing view estimates its progress from it).
    BrevitorKit::Date finishingStartedAt() const { return finishingStartedAt_; }
    // 41. The transcript came from the server transcriber.
    bool transcribedInCloud() const { return transcribedInCloud_; }
    // 42. The picked screen content; private.
    const std::shared_ptr<const BrevitorKit::ContentFilter>& filter() const { return filter_; }
    // 43. The browser that owns the picked window.
    const std::optional<BrevitorKit::BrowserTabs::Browser>& browser() const { return browser_; }
    // 44. The tabs of the picked browser window.
    const std::vector<BrevitorKit::BrowserTab>& tabs() const { return tabs_; }
    // 45. The tab the user records.
    const std::optional<BrevitorKit::BrowserTab>& chosenTab() const { return chosenTab_; }
    void setChosenTab(std::optional<BrevitorKit::BrowserTab> value);
    // 46. The browser refused to be asked for its tabs.
    bool tabsNotAllowed() const { return tabsNotAllowed_; }
    // 47. The browser's own id of the picked window; private.
    const std::optional<std::string>& browserWindowID() const { return browserWindowID_; }
    // 48. Frames held while it is not yet known whether the chosen tab shows; private. Tells on
    // every assignment.
    const std::optional<BrevitorKit::TabGate<BrevitorKit::CapturedFrame>>& tabGate() const { return tabGate_; }
    // 49. The tab watch loop; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& tabWatch() const { return tabWatch_; }

    // 50. Lists the tabs of the picked window, on a worker.
    std::function<BrowserTabAccess::Lookup(const BrevitorKit::BrowserTabs::Browser& browser,
        const BrevitorKit::Rect& frame, const std::optional<std::string>& title, std::stop_token token)>
        lookUpTabs;
    // 51. Asks which tab a window shows, on a worker.
    std::function<std::optional<std::string>(
        const BrevitorKit::BrowserTabs::Browser& browser, const std::string& windowID, std::stop_token token)>
        tabShowing;

    // 52. The media file waiting to be summarised. Tells on every assignment.
    const std::optional<File>& file() const { return file_; }
    // 53. The running file reading; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& fileTask() const { return fileTask_; }
    // 54. How much of the file has been read, 0 to 1.
    double fileProgress() const { return fileProgress_; }
    // 55. The running capture; private. Shared, so that the loop reading its events can hold it.
    const std::shared_ptr<BrevitorKit::RecordingCapture>& session() const { return session_; }
    // 56. The live transcriber of the run; private.
    BrevitorKit::LiveTranscriber* transcriber() const { return transcriber_.get(); }
    // 57. The server transcriber of the run; private.
    const std::shared_ptr<BrevitorKit::CloudTranscriber>& cloud() const { return cloud_; }

    // 58. The journal of the unfinished recording; set by the application state; not observed.
    const std::optional<BrevitorKit::RecoveryJournal>& recovery() const { return recovery_; }
    void setRecovery(std::optional<BrevitorKit::RecoveryJournal> journal) { recovery_ = std::move(journal); }

    // 59. The recovery journal loop; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& journal() const { return journal_; }
    // 60. When the current recording started; private.
    BrevitorKit::Date recordingStartedAt() const { return recordingStartedAt_; }
    // 61. Mixes system sound and microphone; private.
    BrevitorKit::AudioMixer* mixer() const { return mixer_.get(); }
    // 62. The frame pipeline of the run; private.
    const std::shared_ptr<BrevitorKit::FramePipeline>& frames() const { return frames_; }
    // 63. What the frame pipeline produced.
    const std::optional<BrevitorKit::VisualTimeline>& visual() const { return visual_; }
    // 64. The early start of the live transcriber; private. Its body hands the transcriber it
    // started (or none) to the GUI thread, which keeps it in `transcriber` unless one is there:
    // once the task has ended, its result is in place.
    const std::optional<BrevitorKit::BackgroundTask<void>>& preparing() const { return preparing_; }
    // 65. The capture event loop; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& consumer() const { return consumer_; }
    // 66. The observer given to the source picker; private.
    const std::shared_ptr<PickerObserver>& pickerObserver() const { return pickerObserver_; }
    // 67. Start recording as soon as the picker delivers content; private.
    bool startsAfterPick() const { return startsAfterPick_; }
    // 68. Recorded seconds before the last resume; private.
    double banked() const { return banked_; }
    // 69. When the recording last started or resumed, on the clock's monotonic reading (so that
    // setting the wall clock changes no elapsed time); none while paused or idle; private.
    const std::optional<double>& resumedAt() const { return resumedAt_; }
    // 70. The notices dismissed for the rest of the run; private.
    const std::unordered_set<Notice>& dismissed() const { return dismissed_; }
    // 71. Silence and stillness, in seconds, after which a recording stops by itself.
    double idleLimit() const { return idleLimit_; }
    // 72. The period of the idle check, in seconds.
    double idleCheckInterval() const { return idleCheckInterval_; }
    // 73. (idle) The idle bookkeeping; private, not observed.
    // 74. The idle check loop; private.
    const std::optional<BrevitorKit::BackgroundTask<void>>& idleWatcher() const { return idleWatcher_; }

    // 75. Asks for microphone permission, on a worker. Linux has no such permission: the
    // default grants it.
    std::function<bool(std::stop_token token)> microphoneAccess;

    // 76. A microphone permission request runs; private.
    bool checkingMicrophone() const { return checkingMicrophone_; }
    // 77. (defaults) The settings store; a constant; private.

    // 78. Tells the source picker that the application is (or no longer is) picking. The
    // default sets the shared picker's isActive.
    std::function<void(bool active)> setPickerActive;

    // 79. (journalInterval) The period of the recovery journal loop, 15 s; not observed.

    // Asks for the user's attention when a notice that needs it appears. The default alerts
    // every visible top-level window of the application.
    std::function<void()> requestAttention;

    // --- Reading the settings, time and details ----------------------------------------------

    // "keepsScreenPictures" and "usesOnlyPlayingVideo", read at every access: true when absent
    // or not a Boolean. The settings screen writes them; the controller only reads them.
    bool keepsPictures() const;
    bool usesVideoArea() const;

    // The recorded seconds up to `at` (a reading of the clock's monotonic time), pauses left
    // out: banked, plus the time since resumedAt when it is set.
    double elapsed(double at) const;
    // The recorded seconds up to now.
    double elapsed() const;

    // The text attached to problem reports and, when the user allows it, to feedback: the
    // "Notice: ", "Summary: " and "Audio: " lines when set, the product and system versions,
    // then the capture report of the run.
    std::string technicalDetails() const;

    // --- Quitting and the recovery journal ----------------------------------------------------

    // What to ask before quitting in this phase; none when quitting loses nothing.
    std::optional<QuitPrompt> quitPrompt() const;
    // Whether the model needs a moment to save before the application ends: while recording,
    // paused or finishing, or while a transcript without a summary waits to be saved.
    bool hasWorkAtQuit() const;

    // The completion to hand the history with the entry `entryID`: `stored` clears the recovery
    // journal, unless a journal save was asked since this completion was made (a newer
    // recording's journal is never cleared by an older entry); `refused` and `keptInMemory` keep
    // the journal, so the next launch still recovers the recording. GUI thread only; harmless
    // after the model has gone.
    SaveCompletion clearRecoveryWhenStored(const BrevitorKit::UUID& entryID);

    // --- Finishing a run, its summary and its entry (RecordModelFinishing.cpp,
    // RecordModelSummary.cpp) ------------------------------------------------------------------
    //
    // Finishing runs on a worker: every wait takes the task's token, and every field is read and
    // written on the GUI thread through MainThread::call, so the interface keeps turning. The
    // forms that take a token are the worker's (the file reading joins the road through them);
    // a stopped token ends them with Cancelled, leaving the model as the last call left it.

    // Puts text on the clipboard as plain text; the system clipboard unless replaced.
    std::function<void(const std::string& text)> copyText = Clipboard::putPlainText;

    // Finishes the stopped recording in one task of the model (destroying the model stops it).
    // GUI thread.
    void finish();
    // The same on the calling worker: the event loop drained, the mixer flushed into both
    // transcribers, the live then the server transcript finished, the journal written once more,
    // the frame pipeline finished, then describeAndSummarize and concludeResult.
    void finish(std::stop_token token);
    // Explains a missing transcript: audioProblem and "transcription_failed" when pieces
    // failed, else speechUnclear when sound was heard. GUI thread; the second form from a worker.
    void noteMissingTranscript(std::int64_t failedPieces, bool heardSound);
    void noteMissingTranscript(std::int64_t failedPieces, bool heardSound, std::stop_token token);
    // Drops a blocked run, or describes the chosen moments (two requests at a time) and deletes
    // the frame folder, then writes the summary and enters done unless stopped. Worker only.
    void describeAndSummarize(std::stop_token token);
    // Sets transcriptUnsaved for a run about to enter done: a transcript with segments and no
    // summary waits to be handed on alone. GUI thread, in the same step as entering done, so
    // that leaving the result the moment it is done still hands the transcript on.
    void markUnsavedTranscript();
    // Hands the entry of a written summary to onFinished. Worker only.
    void concludeResult(std::stop_token token);
    // The kept screen pictures chosen for the entry: two per section of the summary, at most 150.
    std::vector<BrevitorKit::ScreenPicture> notePictures() const;
    // The transcript-only entry of a run whose summary never came, once: it clears
    // transcriptUnsaved. The caller hands it on with clearRecoveryWhenStored.
    std::optional<BrevitorKit::HistoryEntry> takeUnsummarizedEntry();
    // Writes a failed summary again, only in done and only when retryable; the task is kept in
    // `retrying`, and cancelling it stops the summariser and saves nothing.
    void retrySummary();
    // Where the sections of a summary begin, in seconds: the topics of minutes (untimed ones at
    // 0), else the chapter lines.
    static std::vector<double> sectionStarts(std::string_view text);
    // The summary, else the timestamped transcript; the timestamped transcript.
    void copySummary() const;
    void copyTranscript() const;

    // --- A frame's way into a run, and the chosen browser tab ---------------------------------
    // (RecordModelFrames.cpp and RecordModelTabs.cpp)

    // How often the tab watch asks which tab shows, in seconds.
    static constexpr double tabCheckInterval = 1;
    // The newest frames the tab gate holds while the chosen tab is unconfirmed.
    static constexpr std::int64_t tabGateLimit = 8;

    // The one way a frame enters a run: counted in the statistics (black when its brightest grey
    // value is below SignalChecks::blackMaximumLuminance), shown as the preview, offered to the
    // frame pipeline when there is one (never waits), then the protected-video rule: with more
    // than 3 frames counted and at least 9 in 10 of them black, protectedVideo replaces any
    // notice unless it was dismissed; otherwise a shown protectedVideo goes.
    void use(BrevitorKit::CapturedFrame frame);

    // Looks up the tabs of the picked browser window on a worker; nothing without a browser. The
    // answer counts only while the pick is the same filter object and the phase is ready:
    // notAllowed sets tabsNotAllowed, unavailable changes nothing, found sets browserWindowID,
    // tabs and chosenTab (the tab whose id is the one showing, else none). Not held: a later
    // pick or start makes its answer void.
    void loadTabs(const BrevitorKit::Rect& frame, const std::optional<std::string>& title);
    // Looks up the picked window (the filter's first) again for the tab chooser, while ready.
    // Only a found window counts, for the same pick while still ready: browserWindowID and tabs
    // are replaced and the chosen tab, as it is when the answer comes, is kept by its id: brought
    // up to date when the new tabs hold it, left as it was when they don't. It never chooses a
    // tab by itself.
    void refreshTabs();
    // Stops any tab watch; then, with a browser, a window id and a chosen tab, puts an empty tab
    // gate in place and starts the watch: it asks at once, then every tabCheckInterval, which tab
    // shows (a failed question counts as another tab), releases the gate's frames to use() when
    // the chosen tab showed at this check and the one before, removes an otherTab notice while
    // it shows and, while recording with no notice shown, raises otherTab while it doesn't.
    void watchTab();
    // Stops the tab watch, drops the gate with its frames and removes an otherTab notice.
    void stopWatchingTab();

    // --- Running a recording (RecordModelRunning.cpp, RecordModelIdle.cpp) ---------------------
    //
    // One run goes from begin() to stop(), a failed start or abort(). The start task builds the
    // run on the GUI thread, starts the capture on its worker and goes on only for its own run
    // while recording or paused, so a stop, failure or abort during a wait meets no late step.

    // The sound level below which a chunk counts as silent.
    static constexpr float silentLevel = 0.003f;
    // The stop reason of a capture that the system ended.
    static constexpr const char* systemStopReason = "Stopped because the window closed or sharing ended.";

    // Starts a recording of the picked content: leaves the last result, resets the run, enters
    // recording, starts the idle watch and the start task, and returns at once.
    void begin();
    // Pauses a recording or resumes a paused one; nothing in other phases.
    void togglePause();
    // Stops cropping frames to the video area.
    void useEverything();
    // While recording or paused with pictures, goes on with sound only; then dismissNotice().
    void continueWithSoundOnly();
    // Dismisses the shown notice for the rest of the run.
    void dismissNotice();
    // Ends a recording or a paused one and starts finishing; nothing in other phases.
    void stop();
    // Leaves the result and goes back to choosing a source; ignored while recording or paused.
    void startOver();
    // Clears every result of the last run and deletes its frame and picture folders on a worker.
    void discardFrames();
    // Abandons a recording: nothing of it is kept, and the notice is shown.
    void abort(Notice notice);
    // The user text for the failure that kept a recording from starting.
    static std::string startFailureMessage(const std::exception_ptr& error);

    // --- A media file, and quitting (RecordModelFile.cpp, RecordModelQuit.cpp) ----------------
    //
    // Linux has no security-scoped access: a file the user can read is read as it is, so there
    // is nothing to take or give back around the inspection and the reading.

    // The longest side of a video file's preview picture.
    static constexpr std::int64_t thumbnailDimension = 900;
    // The notice of a recording abandoned because the application quit.
    static constexpr const char* quitWhileRecordingText = "Glanceway quit while recording.";

    // Makes a media file the source that waits in ready; ignored while recording, paused or
    // finishing. A one-shot task inspects the file on its worker; its answer counts only while
    // the phase is still choosing, ready or done. Then the last result is left, the picked
    // content dropped, the file, its name, an empty notice, transcript and preview, and the
    // quality (standard with video, else soundOnly) put in place, and the phase becomes ready;
    // for a video the thumbnail follows, shown only while that file is still the source and the
    // phase ready. A file that can't be inspected shows its message as the failed notice and
    // keeps the phase and the source.
    void open(const std::filesystem::path& file);
    // Reads the media file and summarises it: leaves the last result, resets the run, enters
    // finishing (looking at pictures only for a video at standard quality), and starts the
    // reading task in `fileTask`. It reads the file on its worker (sound through a server
    // transcriber of MediaFileReader::cloudSettings when one can be made, else on the device;
    // a video's pictures at standard quality into frame folders of the user's own), then takes
    // the finishing road. A failure shows "Couldn't read " + the file's name + ": " + its
    // message and returns to ready; a cancellation ends it silently, leaving phase, notice and
    // `fileTask` to whoever cancelled it. Never writes the recovery journal.
    void read(const std::filesystem::path& url, const BrevitorKit::MediaSource& source);
    // A video file's picture at 1 s (or the nearest one), upright, at most thumbnailDimension on
    // its longer side; none for a file without video or when no picture can be made. Worker
    // only.
    static std::optional<BrevitorKit::Image> thumbnail(const std::filesystem::path& url, std::stop_token token = {});

    // Gets the model ready for the application to end, by the phase of the call, in a task of
    // the model, and calls `done` on the GUI thread once that task has returned. Recording or
    // paused: the recording is abandoned with the failed notice quitWhileRecordingText, then the
    // capture's stop is waited for. Finishing: the file reading and the summary's retry are
    // cancelled. Otherwise a transcript-only entry still unsaved goes to saveBeforeQuit (its
    // answer waited for), or else to onFinished; its journal is cleared once it is stored.
    void prepareToQuit(std::function<void()> done);
    // Ends the waits of the running preparations early: the capture's stop and the answer of
    // saveBeforeQuit go on by themselves, and a late `stored` still clears the journal.
    void cancelQuitPreparation();

    // --- Choosing a source and starting (RecordModelChoosing.cpp) -----------------------------
    //
    // The picker is ContentSharingPicker::shared(). Its answers may come on any thread; each only
    // posts to the GUI thread through a weak pointer to the model, so a model that has gone is
    // never reached. The preview and the microphone question run on workers of the model.

    // The preview of a pick: its largest side in pixels and how long its snapshot may take.
    static constexpr std::int64_t previewMaxDimension = 900;
    static constexpr double previewTimeout = 3;

    // Takes one picture of picked content, on a worker. The default is CaptureSession::snapshot.
    std::function<std::optional<BrevitorKit::Image>(
        const BrevitorKit::CaptureContent& content, std::int64_t maxDimension, double timeout, std::stop_token token)>
        takeSnapshot;

    // Presents the picker: clears startsAfterPick; in the picker's default configuration excludes
    // this application's own windows (ownApplicationID) and allows changing the selected content;
    // adds the model's observer (made once and never removed); tells setPickerActive true; then
    // presents. A failure to present arrives later, through the observer, as the failed notice
    // "Couldn't open the picker: " + its description and the problem "picker_failed" with its
    // ErrorIdentity.
    void choose();
    // Starts recording the picked content or reading the opened file; nothing unless ready with no
    // microphone question outstanding. With the microphone it asks microphoneAccess on a worker
    // first, and begins (or shows microphoneDenied) only while the phase is still ready and the
    // pick is still the same filter object; an answer that fails counts as a refusal.
    void start();
    // The record hot key's start: nothing while recording, paused or finishing; start() when ready
    // with a picked source or a file; otherwise choose(), and the next pick starts at once.
    void quickStart();
    // The WM_CLASS class that Qt gives this application's windows: the application's name, or
    // without one its program's name with a capital first letter.
    static std::string ownApplicationID();

signals:
    void qualityChanged();
    void formatChanged();
    void includesMicrophoneChanged();
    void showsCaptionsChanged();
    void phaseChanged();
    void sourceNameChanged();
    void previewChanged();
    void videoAreaChanged();
    void noticeChanged();
    void lastHeardChanged();
    void transcriptChanged();
    void descriptionsChanged();
    void summaryChanged();
    void summarizedDocumentChanged();
    void summarizedStyleChanged();
    void summaryProblemChanged();
    void summaryRetryableChanged();
    void transcriptUnsavedChanged();
    void stopReasonChanged();
    void audioProblemChanged();
    void speechUnclearChanged();
    void retryingChanged();
    void finishingStageChanged();
    void looksAtPicturesChanged();
    void momentsToDescribeChanged();
    void finishingStartedAtChanged();
    void transcribedInCloudChanged();
    void filterChanged();
    void browserChanged();
    void tabsChanged();
    void chosenTabChanged();
    void tabsNotAllowedChanged();
    void browserWindowIDChanged();
    void tabGateChanged();
    void tabWatchChanged();
    void fileChanged();
    void fileTaskChanged();
    void fileProgressChanged();
    void sessionChanged();
    void transcriberChanged();
    void cloudChanged();
    void journalChanged();
    void recordingStartedAtChanged();
    void mixerChanged();
    void framesChanged();
    void visualChanged();
    void preparingChanged();
    void consumerChanged();
    void pickerObserverChanged();
    void startsAfterPickChanged();
    void bankedChanged();
    void resumedAtChanged();
    void dismissedChanged();
    void idleLimitChanged();
    void idleCheckIntervalChanged();
    void idleWatcherChanged();
    void checkingMicrophoneChanged();

private:
    friend class Testing::RecordModelProbe;
    using Task = BrevitorKit::BackgroundTask<void>;

    // --- Private setters: each stores the value and tells only on a real change -------------

    // Runs the phase's follow-up on every assignment: the keep-awake hold, then the log line.
    void setPhase(Phase value);
    // Runs the notice's follow-up on every assignment: the log line and the attention request.
    void setNotice(std::optional<Notice> value);
    void setSourceName(std::string value);
    void setPreview(std::optional<BrevitorKit::Image> value);
    void setVideoArea(std::optional<BrevitorKit::Rect> value);
    void setLastHeard(std::string value);
    void setTranscript(std::optional<BrevitorKit::Transcript> value);
    void setDescriptions(std::vector<BrevitorKit::FrameDescription> value);
    void setSummary(std::optional<std::string> value);
    void setSummarizedDocument(std::optional<std::string> value);
    void setSummarizedStyle(BrevitorKit::SummaryStyle value);
    void setSummaryProblem(std::optional<std::string> value);
    void setSummaryRetryable(bool value);
    void setTranscriptUnsaved(bool value);
    void setStopReason(std::optional<std::string> value);
    void setAudioProblem(std::optional<std::string> value);
    void setSpeechUnclear(bool value);
    void setFinishingStage(FinishingStage value);
    void setLooksAtPictures(bool value);
    void setMomentsToDescribe(std::int64_t value);
    void setFinishingStartedAt(BrevitorKit::Date value);
    void setTranscribedInCloud(bool value);
    void setFilter(std::shared_ptr<const BrevitorKit::ContentFilter> value);
    void setBrowser(std::optional<BrevitorKit::BrowserTabs::Browser> value);
    void setTabs(std::vector<BrevitorKit::BrowserTab> value);
    void setTabsNotAllowed(bool value);
    void setBrowserWindowID(std::optional<std::string> value);
    void setTabGate(std::optional<BrevitorKit::TabGate<BrevitorKit::CapturedFrame>> value);
    void setFile(std::optional<File> value);
    void setFileProgress(double value);
    void setSession(std::shared_ptr<BrevitorKit::RecordingCapture> value);
    void setTranscriber(std::unique_ptr<BrevitorKit::LiveTranscriber> value);
    void setCloud(std::shared_ptr<BrevitorKit::CloudTranscriber> value);
    void setRecordingStartedAt(BrevitorKit::Date value);
    void setMixer(std::unique_ptr<BrevitorKit::AudioMixer> value);
    void setFrames(std::shared_ptr<BrevitorKit::FramePipeline> value);
    void setVisual(std::optional<BrevitorKit::VisualTimeline> value);
    void setPickerObserver(std::shared_ptr<PickerObserver> value);
    void setStartsAfterPick(bool value);
    void setBanked(double value);
    void setResumedAt(std::optional<double> value);
    void setDismissed(std::unordered_set<Notice> value);
    void setIdleLimit(double value);
    void setIdleCheckInterval(double value);
    void setCheckingMicrophone(bool value);

    // Task fields: a task put in place of a running one retires the old one (cancelled, and
    // joined once it has ended, never here); none cancels and clears.
    void setRetrying(std::optional<Task> task);
    void setTabWatch(std::optional<Task> task);
    void setFileTask(std::optional<Task> task);
    void setJournal(std::optional<Task> task);
    void setPreparing(std::optional<Task> task);
    void setConsumer(std::optional<Task> task);
    void setIdleWatcher(std::optional<Task> task);

    template <typename Value> void assign(Value& field, Value value, void (RecordModel::*changed)());
    void assignTask(std::optional<Task>& field, std::optional<Task> task, void (RecordModel::*changed)());

    // --- Private operations -------------------------------------------------------------------

    // Puts the default callbacks and factories in place (RecordModelDefaults.cpp).
    void installDefaults();

    // Resets the finishing progress as a finishing begins: listening, looksAtPictures, no
    // moments, and now as its start.
    void startFinishing(bool looksAtPictures);

    // (Re)starts the recovery journal loop and takes now as the recording's start. Only with a
    // journal and no file: every journalInterval it writes, while recording or paused, the
    // journal's segments (see journalSegments) whenever they differ from the last ones written,
    // in count or in the end of the last one.
    void startJournal();
    // The transcript so far as the journal keeps it: the server transcript of the pieces done,
    // then the live-caption segments that start at or after the end of its last segment (all
    // of them when it has none, or there is no server transcriber).
    std::vector<BrevitorKit::Transcript::Segment> journalSegments() const;
    // Hands the recording so far (its start, source name, elapsed seconds and these segments) to
    // the journal's writer; nothing without a journal or while a file is summarised. Never waits
    // for the file and reports nothing.
    void keepForRecovery(std::vector<BrevitorKit::Transcript::Segment> segments);
    // Clears the journal, after any save asked before.
    void clearRecovery();

    // Logs `lead` and the notice's case as public, and its text, when it has one, as private.
    void logNotice(std::string_view lead, const Notice& notice) const;

    // --- Finishing, private part (RecordModelFinishing.cpp, RecordModelSummary.cpp) -----------

    // Builds the recording document and writes the summary through the map-reduce summariser.
    // Worker only.
    void writeSummary(std::stop_token token);
    // Hands the entry of a run with a summary to onFinished; the pictures are copied into the
    // picture store on the worker first. Worker only.
    void saveToHistory(std::stop_token token);
    // Drops everything of a run whose content was refused, journal included. GUI thread.
    void discardBlockedContent();
    // The entry of the last run with this summary text, without pictures. GUI thread.
    BrevitorKit::HistoryEntry makeEntry(const std::string& summaryText) const;
    // Takes a task out of its field without stopping it.
    std::optional<Task> takeTask(std::optional<Task>& field, void (RecordModel::*changed)());

    // --- The chosen browser tab (RecordModelTabs.cpp) -----------------------------------------

    // Runs lookUpTabs for the pick of this moment on a worker of the group and hands a found window
    // to `apply` on the GUI thread while the pick is the same and the phase is ready; with
    // `refusal`, notAllowed sets tabsNotAllowed under the same rule.
    void lookUpTabsOf(const BrevitorKit::Rect& frame, const std::optional<std::string>& title, bool refusal,
        std::function<void(BrevitorKit::BrowserWindow window)> apply);
    // One check of the tab watch, on the GUI thread: the gate's released frames to use(), then
    // the otherTab notice.
    void tabChecked(bool shown, const BrevitorKit::BrowserTab& chosen);

    // --- Running a recording, private part (RecordModelRunning.cpp, RecordModelIdle.cpp) ------

    // Whether the run numbered `run` is the current one and still recording or paused.
    bool runsStill(std::uint64_t run) const;
    // The start task's body: the run built here, the capture started on the worker, then the
    // statistics ticker and the prepared live transcriber, for this run only.
    void startRun(std::uint64_t run, const BrevitorKit::CaptureSettings& settings, bool keepsPictures,
        std::stop_token runToken, std::stop_token token);
    // The steps of the start before the capture starts; none once the run is over. Throws what
    // the capture factory or the frame pipeline throws. GUI thread.
    std::shared_ptr<BrevitorKit::RecordingCapture> buildRun(
        std::uint64_t run, const BrevitorKit::CaptureSettings& settings, bool keepsPictures);
    // A failed start: logged; for the current run also reported and shown through fail().
    void startFailed(std::uint64_t run, const std::exception_ptr& error);
    // Tears down after a start error and shows the message.
    void fail(const std::string& message);
    // Ends the current run's start: a capture still starting stops waiting.
    void endRun();
    // Starts the event loop over the capture's events.
    void consume(std::shared_ptr<BrevitorKit::RecordingCapture> capture);
    // One capture event, on the GUI thread; `silent` was measured on the loop's worker.
    void handle(const BrevitorKit::CaptureEvent& event, bool silent);
    // The sound of the content, or of the microphone, after its level was measured.
    void heardSound(const BrevitorKit::AudioChunk& chunk, bool silent);
    void heardMicrophone(const BrevitorKit::AudioChunk& chunk, bool silent);
    // Hands mixed or plain chunks to the live, then the server transcriber.
    void transcribe(const std::vector<BrevitorKit::AudioChunk>& chunks);
    // Lets go of the parts of a run that ends unfinished: its event loop, its server transcriber
    // (cancelled), its mixer and its frame pipeline (discarded).
    void dropRunParts();
    // Finishes a pipeline that is no longer wanted on a worker and deletes its folders.
    void discardPipeline(std::shared_ptr<BrevitorKit::FramePipeline> pipeline);
    // Abandons the recording after the picture moderator found an explicit picture.
    void blockRecording();
    // (Re)starts the idle loop with fresh marks.
    void startIdleWatch();
    // One idle check; true when it stopped the recording.
    bool idleChecked();
    // Starts the live transcriber early, unless one runs or is starting.
    void prepareTranscriber();
    // One live-caption segment, on the GUI thread.
    void heardSegment(const BrevitorKit::Transcript::Segment& segment);
    // Stops a retry and hands a transcript never summarised to the history.
    void leaveResult();

    // --- A media file, and quitting, private part (RecordModelFile.cpp, RecordModelQuit.cpp) ----

    // What a reading task reads with, taken on the GUI thread as it starts.
    struct FileReading {
        std::filesystem::path url;
        BrevitorKit::MediaSource source;
        BrevitorKit::CaptureQuality quality = BrevitorKit::CaptureQuality::standard;
        bool keepsPictures = true;
        std::shared_ptr<BrevitorKit::CloudTranscriber> cloud;
        std::shared_ptr<BrevitorKit::PictureModerating> moderator;
    };
    // The reading task's body, on its worker.
    void readFile(const FileReading& reading, std::stop_token token);
    // The reader's progress callback for the reading with this token: each fraction (NaN
    // dropped, clamped to 0 ... 1) is posted to the GUI thread, where fileProgress keeps the
    // larger value while that reading still runs.
    BrevitorKit::MediaFileReader::Progress progressOf(std::stop_token reading);
    // Runs `body` as a task of the model whose token cancelQuitPreparation stops as well, then
    // posts `done`.
    void spawnQuitPreparation(std::function<void(std::stop_token token)> body, std::function<void()> done);

    // --- Choosing a source, private part (RecordModelChoosing.cpp) ----------------------------

    // The picker's three answers, on the GUI thread.
    void picked(std::shared_ptr<const BrevitorKit::ContentFilter> filter);
    void pickCancelled();
    void pickFailed(const std::exception_ptr& error);
    // After a pick: start() when a quick start asked for it, else onReady.
    void startOrShowReady();
    // Takes the preview of this pick on a worker; it counts only while the pick is the same filter
    // object and the phase is ready (a failed snapshot clears the preview under the same rule).
    void loadPreview(std::shared_ptr<const BrevitorKit::ContentFilter> filter);

    // --- Storage ------------------------------------------------------------------------------

    const std::shared_ptr<const BrevitorKit::Clock> clock_;
    const BrevitorKit::Sleep sleep_;
    const std::shared_ptr<KeepAwake> keepAwake_;

    BrevitorKit::CaptureQuality quality_ = BrevitorKit::CaptureQuality::standard;
    BrevitorKit::SummaryStyle format_ = BrevitorKit::SummaryStyle::chapters;
    bool includesMicrophone_ = false;
    bool showsCaptions_ = false;
    Phase phase_ = Phase::choosing;
    std::unique_ptr<AwakeHold> awake_;
    std::string sourceName_;
    std::optional<BrevitorKit::Image> preview_;
    std::optional<BrevitorKit::Rect> videoArea_;
    std::optional<Notice> notice_;
    std::string lastHeard_;
    std::optional<BrevitorKit::Transcript> transcript_;
    CaptureStats stats_;
    std::vector<BrevitorKit::FrameDescription> descriptions_;
    std::optional<BrevitorKit::PictureStore> pictureStore_;
    std::optional<std::string> summary_;
    std::optional<std::string> summarizedDocument_;
    BrevitorKit::SummaryStyle summarizedStyle_ = BrevitorKit::SummaryStyle::chapters;
    std::optional<std::string> summaryProblem_;
    bool summaryRetryable_ = false;
    bool transcriptUnsaved_ = false;
    std::optional<std::string> stopReason_;
    std::optional<std::string> audioProblem_;
    bool speechUnclear_ = false;
    std::optional<Task> retrying_;
    FinishingStage finishingStage_ = FinishingStage::listening;
    bool looksAtPictures_ = false;
    std::int64_t momentsToDescribe_ = 0;
    BrevitorKit::Date finishingStartedAt_;
    bool transcribedInCloud_ = false;
    std::shared_ptr<const BrevitorKit::ContentFilter> filter_;
    std::optional<BrevitorKit::BrowserTabs::Browser> browser_;
    std::vector<BrevitorKit::BrowserTab> tabs_;
    std::optional<BrevitorKit::BrowserTab> chosenTab_;
    bool tabsNotAllowed_ = false;
    std::optional<std::string> browserWindowID_;
    std::optional<BrevitorKit::TabGate<BrevitorKit::CapturedFrame>> tabGate_;
    std::optional<Task> tabWatch_;
    std::optional<File> file_;
    std::optional<Task> fileTask_;
    double fileProgress_ = 0;
    std::shared_ptr<BrevitorKit::RecordingCapture> session_;
    std::unique_ptr<BrevitorKit::LiveTranscriber> transcriber_;
    std::shared_ptr<BrevitorKit::CloudTranscriber> cloud_;
    std::optional<BrevitorKit::RecoveryJournal> recovery_;
    std::optional<Task> journal_;
    BrevitorKit::Date recordingStartedAt_;
    std::unique_ptr<BrevitorKit::AudioMixer> mixer_;
    std::shared_ptr<BrevitorKit::FramePipeline> frames_;
    std::optional<BrevitorKit::VisualTimeline> visual_;
    std::optional<Task> preparing_;
    std::optional<Task> consumer_;
    std::shared_ptr<PickerObserver> pickerObserver_;
    bool startsAfterPick_ = false;
    double banked_ = 0;
    std::optional<double> resumedAt_;
    std::unordered_set<Notice> dismissed_;
    double idleLimit_ = IdleWatch::defaultLimit;
    double idleCheckInterval_ = 5;
    IdleWatch idle_;
    std::optional<Task> idleWatcher_;
    bool checkingMicrophone_ = false;
    UserDefaults& defaults_;
    double journalInterval_ = 15;

    // The live-caption segments of the current run, in the order heard; the journal writes those
    // after the server transcript. Not observed.
    std::vector<BrevitorKit::Transcript::Segment> liveSegments_;
    // Journal saves asked so far: a completion of clearRecoveryWhenStored clears only when none
    // was asked after it was made.
    std::uint64_t journalSaves_ = 0;

    // The number of the current run; begin() counts up.
    std::uint64_t run_ = 0;
    // Stopped when the current run ends, so that a capture still starting stops waiting.
    std::stop_source runStop_;
    // Stopped by cancelQuitPreparation; renewed for a preparation that follows a cancelled one.
    std::stop_source quitStop_;

    // Last, so that they stop first: the writer finishes the journal jobs already asked, and the
    // group stops and joins the one-shot and retired tasks.
    std::optional<RecoveryWriter> recoveryWriter_;
    std::optional<BrevitorKit::TaskGroup> tasks_;
};

} // namespace Brevitor
