/*
 * Holds the state of a recording and announces its changes. Most setters compare the new value
 * with the old, store it and then emit a signal only if the two differ; task handles go through a
 * variant that also retires the task being replaced. A few setters do more: the phase holds or
 * releases the keep-awake, a notice is logged and may ask for attention, and the format and
 * captions choices are written to the defaults. The constructor reads those two choices back, and
 * the destructor ends the tasks before it removes the files and closes the journal.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/RecordModelLog.h"
#include "Brevitor/Platform/KeepAwake/LogindKeepAwake.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"

#include <QMetaType>

#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// Passes the clock and the sleep on as the seams give them, without the fallbacks that the
// constructor applies to clock_ and sleep_.
CaptureStats::Sources statsSources(const RecordModel::Seams& seams)
{
    CaptureStats::Sources sources;
    sources.clock = seams.clock;
    sources.sleep = seams.sleep;
    return sources;
}

std::shared_ptr<KeepAwake> keepAwakeOf(const RecordModel::Seams& seams)
{
    // A keep-awake given through the seams wins, so logind is used only when none was supplied.
    if (seams.keepAwake) return seams.keepAwake;
    return std::make_shared<LogindKeepAwake>();
}

// Pictures are the same when they share their pixels at the same place: comparing every pixel
// of each frame would cost more than telling the views.
bool samePicture(const std::optional<Image>& a, const std::optional<Image>& b)
{
    // One picture present and the other missing is a change; past this line both are present or
    // both are missing.
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    // The same buffer alone is not enough: two crops of one frame share their pixels but differ in
    // offset or size.
    return a->pixels() == b->pixels() && a->offset() == b->offset() && a->size() == b->size()
        && a->bytesPerRow() == b->bytesPerRow();
}

} // namespace

RecordModel::RecordModel(UserDefaults& defaults, QObject* parent)
    : RecordModel(defaults, Seams {}, parent)
{
}

// Members are initialised in the order the class declares them, not in the order written here.
// clock_ must therefore be declared before finishingStartedAt_, which reads it, and that one
// before recordingStartedAt_, so that both dates start out as the same instant.
RecordModel::RecordModel(UserDefaults& defaults, Seams seams, QObject* parent)
    : QObject(parent)
    , clock_(seams.clock ? seams.clock : systemClock())
    , sleep_(seams.sleep ? seams.sleep : Sleep(systemSleep))
    , keepAwake_(keepAwakeOf(seams))
    , stats_(statsSources(seams))
    , finishingStartedAt_(clock_->now())
    , recordingStartedAt_(finishingStartedAt_)
    , defaults_(defaults)
    , recoveryWriter_(std::in_place)
    , tasks_(std::in_place)
{
    installDefaults();

    const auto captions = defaults_.object(showsLiveCaptionsKey);
    // Only a stored boolean can turn captions on. A stored string "true" leaves them off, although
    // toBool alone would accept it. The field is set directly, so nothing is written back and no
    // signal is sent.
    showsCaptions_ = captions.typeId() == QMetaType::Bool && captions.toBool();

    const auto stored = defaults_.object(summaryFormatKey);
    // Only the exact stored name of the meeting style selects it; a missing value, another type or
    // an unknown name falls back to chapters.
    const bool meeting = stored.typeId() == QMetaType::QString
        && stored.toString() == QString::fromUtf8(rawValue(SummaryStyle::meeting));
    // Going through setFormat writes the result back, so an unrecognised stored value is replaced
    // by the chapters name.
    setFormat(meeting ? SummaryStyle::meeting : SummaryStyle::chapters);
}

RecordModel::~RecordModel()
{
    // Every body is asked to stop before any is waited for, so they all end together.
    for (auto* task : {&retrying_, &tabWatch_, &fileTask_, &journal_, &preparing_, &consumer_, &idleWatcher_})
        if (*task) (*task)->cancel();
    // Reaches the tasks that were replaced earlier and handed over by assignTask, which the seven
    // fields no longer hold.
    tasks_->cancelAll();
    // Dropping a handle waits for its body. This has to be over before the files are deleted
    // below, or a running body could still be using them.
    for (auto* task : {&retrying_, &tabWatch_, &fileTask_, &journal_, &preparing_, &consumer_, &idleWatcher_})
        task->reset();
    // Waits for the replaced tasks in the same way, also ahead of the deletion.
    tasks_.reset();
    // What the last run left in the private frames folder (the frames, and the pictures its
    // result showed) goes with the model: the entry keeps copies of its own, and nothing else
    // would remove them before the next launch.
    if (visual_) visual_->deleteFiles();
    // The journal jobs asked so far still reach the file.
    recoveryWriter_.reset();
    // Released last, so the computer is still kept awake while the tasks end and the journal is
    // written.
    awake_.reset();
}

// --- Storing -----------------------------------------------------------------------------------

template <typename Value> void RecordModel::assign(Value& field, Value value, void (RecordModel::*changed)())
{
    // Compared before the move, which may leave value empty. Pointer fields compare by address, so
    // a different object counts as a change even when its contents match, while null over null
    // stays silent.
    const bool same = field == value;
    field = std::move(value);
    // Sent after the field is stored, so a directly connected slot that reads it finds the new
    // value.
    if (!same) emit(this->*changed)();
}

void RecordModel::assignTask(std::optional<Task>& field, std::optional<Task> task, void (RecordModel::*changed)())
{
    // Two handles are the same task only when both are empty: a new task never equals one held.
    const bool same = !field && !task;
    // Handed to tasks_ rather than overwritten, because dropping a handle waits for its body and
    // would hold up the caller here.
    if (field) tasks_->retire(std::move(*field));
    field = std::move(task);
    // Clearing a held task counts as a change; clearing an empty field does not.
    if (!same) emit(this->*changed)();
}

// --- Fields the record interface changes ----------------------------------------------------------

void RecordModel::setQuality(CaptureQuality value) { assign(quality_, value, &RecordModel::qualityChanged); }

// The preference is written even when the format is unchanged. The constructor relies on this: a
// stored value it cannot use may lead to the format the field already has, and still has to be
// replaced.
void RecordModel::setFormat(SummaryStyle value)
{
    const bool same = format_ == value;
    format_ = value;
    defaults_.setString(summaryFormatKey, QString::fromUtf8(rawValue(value)));
    if (!same) emit formatChanged();
}

void RecordModel::setIncludesMicrophone(bool value)
{
    // Unlike the format and the captions choice, this one is not written to the defaults.
    assign(includesMicrophone_, value, &RecordModel::includesMicrophoneChanged);
}

void RecordModel::setShowsCaptions(bool value)
{
    const bool same = showsCaptions_ == value;
    showsCaptions_ = value;
    // Stored as a boolean, the only type the constructor accepts when it reads the key back.
    defaults_.setBool(showsLiveCaptionsKey, value);
    if (!same) emit showsCaptionsChanged();
}

void RecordModel::setChosenTab(std::optional<BrowserTab> value)
{
    assign(chosenTab_, std::move(value), &RecordModel::chosenTabChanged);
}

// --- Fields with a follow-up ----------------------------------------------------------------------

void RecordModel::setPhase(Phase value)
{
    // Kept for the comparison below, which comes after the keep-awake step so that setting the
    // same phase again still makes sure the hold matches it.
    const auto old = phase_;
    phase_ = value;
    if (isWorking(value)) {
        // One hold spans the whole run: going from recording to paused to finishing finds awake_
        // already set and does not begin another.
        if (!awake_) awake_ = keepAwake_->begin(awakeReason);
    } else {
        awake_.reset();
    }
    if (old == value) return;
    // Logged before the signal, so if a slot sets a further phase, the log still shows the changes
    // in the order they happened.
    recordLog().notice("Phase %{public}s → %{public}s", {phaseName(old), phaseName(value)});
    emit phaseChanged();
}

void RecordModel::setNotice(std::optional<Notice> value)
{
    // The old notice is taken out for comparison while the new one is already in place for logging
    // and for the slots.
    const auto old = std::exchange(notice_, std::move(value));
    // The payload counts too: otherTab with a new title is a change and is logged and announced
    // again, while repeating the same notice does nothing, not even ask for attention.
    if (old == notice_) return;
    if (notice_) {
        logNotice("Notice: ", *notice_);
        const auto kind = notice_->kind();
        // Attention is asked for only when picture or sound is missing from a running or paused
        // recording, where the user can still act. The callback is optional, so it is tested
        // before the call.
        if ((kind == Notice::Kind::protectedVideo || kind == Notice::Kind::noSound)
            && (phase_ == Phase::recording || phase_ == Phase::paused) && requestAttention)
            requestAttention();
    }
    // Clearing a notice also gets here, without a log line.
    emit noticeChanged();
}

// The lead becomes part of the format string, so it must not contain a percent sign of its own.
// With "Notice: " and an otherTab notice the format is "Notice: %{public}s(%{private}s)".
void RecordModel::logNotice(std::string_view lead, const Notice& notice) const
{
    std::string format(lead);
    format += "%{public}s";
    if (notice.hasPayload()) {
        // This placeholder is added only together with the second argument below; the number of
        // placeholders and arguments must stay equal.
        format += "(%{private}s)";
        recordLog().notice(format, {notice.caseName(), notice.payload()});
    } else {
        recordLog().notice(format, {notice.caseName()});
    }
}

// --- Private fields -----------------------------------------------------------------------------

void RecordModel::setSourceName(std::string value)
{
    assign(sourceName_, std::move(value), &RecordModel::sourceNameChanged);
}

void RecordModel::setPreview(std::optional<Image> value)
{
    // Decided by samePicture instead of assign, so a new handle on the same view is stored without
    // a signal.
    const bool same = samePicture(preview_, value);
    preview_ = std::move(value);
    if (!same) emit previewChanged();
}

void RecordModel::setVideoArea(std::optional<Rect> value)
{
    assign(videoArea_, std::move(value), &RecordModel::videoAreaChanged);
}

void RecordModel::setLastHeard(std::string value)
{
    assign(lastHeard_, std::move(value), &RecordModel::lastHeardChanged);
}

void RecordModel::setTranscript(std::optional<Transcript> value)
{
    assign(transcript_, std::move(value), &RecordModel::transcriptChanged);
}

void RecordModel::setDescriptions(std::vector<FrameDescription> value)
{
    // Compares the lists element by element, so a reordered list counts as changed.
    assign(descriptions_, std::move(value), &RecordModel::descriptionsChanged);
}

void RecordModel::setSummary(std::optional<std::string> value)
{
    assign(summary_, std::move(value), &RecordModel::summaryChanged);
}

void RecordModel::setSummarizedDocument(std::optional<std::string> value)
{
    assign(summarizedDocument_, std::move(value), &RecordModel::summarizedDocumentChanged);
}

void RecordModel::setSummarizedStyle(SummaryStyle value)
{
    // Kept apart from format_: changing this writes no preference and leaves the chosen format
    // alone.
    assign(summarizedStyle_, value, &RecordModel::summarizedStyleChanged);
}

void RecordModel::setSummaryProblem(std::optional<std::string> value)
{
    assign(summaryProblem_, std::move(value), &RecordModel::summaryProblemChanged);
}

void RecordModel::setSummaryRetryable(bool value)
{
    assign(summaryRetryable_, value, &RecordModel::summaryRetryableChanged);
}

void RecordModel::setTranscriptUnsaved(bool value)
{
    assign(transcriptUnsaved_, value, &RecordModel::transcriptUnsavedChanged);
}

void RecordModel::setStopReason(std::optional<std::string> value)
{
    assign(stopReason_, std::move(value), &RecordModel::stopReasonChanged);
}

void RecordModel::setAudioProblem(std::optional<std::string> value)
{
    assign(audioProblem_, std::move(value), &RecordModel::audioProblemChanged);
}

void RecordModel::setSpeechUnclear(bool value) { assign(speechUnclear_, value, &RecordModel::speechUnclearChanged); }

void RecordModel::setFinishingStage(FinishingStage value)
{
    // Any stage is accepted after any other; the order of the stages is up to the callers.
    assign(finishingStage_, value, &RecordModel::finishingStageChanged);
}

void RecordModel::setLooksAtPictures(bool value)
{
    assign(looksAtPictures_, value, &RecordModel::looksAtPicturesChanged);
}

void RecordModel::setMomentsToDescribe(std::int64_t value)
{
    assign(momentsToDescribe_, value, &RecordModel::momentsToDescribeChanged);
}

void RecordModel::setFinishingStartedAt(Date value)
{
    // Until it is first set, this holds the time the model was created.
    assign(finishingStartedAt_, value, &RecordModel::finishingStartedAtChanged);
}

void RecordModel::setTranscribedInCloud(bool value)
{
    assign(transcribedInCloud_, value, &RecordModel::transcribedInCloudChanged);
}

void RecordModel::setFilter(std::shared_ptr<const ContentFilter> value)
{
    // Compared by pointer, so a newly built filter for the same window still sends the signal.
    assign(filter_, std::move(value), &RecordModel::filterChanged);
}

void RecordModel::setBrowser(std::optional<BrowserTabs::Browser> value)
{
    assign(browser_, std::move(value), &RecordModel::browserChanged);
}

void RecordModel::setTabs(std::vector<BrowserTab> value) { assign(tabs_, std::move(value), &RecordModel::tabsChanged); }

void RecordModel::setTabsNotAllowed(bool value) { assign(tabsNotAllowed_, value, &RecordModel::tabsNotAllowedChanged); }

void RecordModel::setBrowserWindowID(std::optional<std::string> value)
{
    assign(browserWindowID_, std::move(value), &RecordModel::browserWindowIDChanged);
}

void RecordModel::setTabGate(std::optional<TabGate<CapturedFrame>> value)
{
    // Stored without a comparison, so the signal is sent on every call, even when an empty value
    // replaces an empty one.
    tabGate_ = std::move(value);
    emit tabGateChanged();
}

void RecordModel::setFile(std::optional<File> value)
{
    // Announced on every call as well, so setting the same file twice sends two signals.
    file_ = std::move(value);
    emit fileChanged();
}

// The value is stored as given, without being limited to a range.
void RecordModel::setFileProgress(double value) { assign(fileProgress_, value, &RecordModel::fileProgressChanged); }

void RecordModel::setSession(std::shared_ptr<RecordingCapture> value)
{
    assign(session_, std::move(value), &RecordModel::sessionChanged);
}

void RecordModel::setTranscriber(std::unique_ptr<LiveTranscriber> value)
{
    // The model is the sole owner, so the transcriber held before is destroyed during this call,
    // before the signal is sent.
    assign(transcriber_, std::move(value), &RecordModel::transcriberChanged);
}

void RecordModel::setCloud(std::shared_ptr<CloudTranscriber> value)
{
    assign(cloud_, std::move(value), &RecordModel::cloudChanged);
}

void RecordModel::setRecordingStartedAt(Date value)
{
    assign(recordingStartedAt_, value, &RecordModel::recordingStartedAtChanged);
}

void RecordModel::setMixer(std::unique_ptr<AudioMixer> value)
{
    // The previous mixer is likewise destroyed here; pointers to it that were kept elsewhere no
    // longer hold.
    assign(mixer_, std::move(value), &RecordModel::mixerChanged);
}

void RecordModel::setFrames(std::shared_ptr<FramePipeline> value)
{
    assign(frames_, std::move(value), &RecordModel::framesChanged);
}

void RecordModel::setVisual(std::optional<VisualTimeline> value)
{
    // Nothing here calls deleteFiles on the timeline being replaced; the destructor does so only
    // for the one held at the end.
    assign(visual_, std::move(value), &RecordModel::visualChanged);
}

void RecordModel::setPickerObserver(std::shared_ptr<PickerObserver> value)
{
    assign(pickerObserver_, std::move(value), &RecordModel::pickerObserverChanged);
}

void RecordModel::setStartsAfterPick(bool value)
{
    assign(startsAfterPick_, value, &RecordModel::startsAfterPickChanged);
}

void RecordModel::setBanked(double value) { assign(banked_, value, &RecordModel::bankedChanged); }

void RecordModel::setResumedAt(std::optional<double> value)
{
    assign(resumedAt_, value, &RecordModel::resumedAtChanged);
}

void RecordModel::setDismissed(std::unordered_set<Notice> value)
{
    // Sets compare without regard to order. Entries differ by payload as well as kind, so otherTab
    // for two titles takes two places.
    assign(dismissed_, std::move(value), &RecordModel::dismissedChanged);
}

void RecordModel::setIdleLimit(double value) { assign(idleLimit_, value, &RecordModel::idleLimitChanged); }

void RecordModel::setIdleCheckInterval(double value)
{
    assign(idleCheckInterval_, value, &RecordModel::idleCheckIntervalChanged);
}

void RecordModel::setCheckingMicrophone(bool value)
{
    assign(checkingMicrophone_, value, &RecordModel::checkingMicrophoneChanged);
}

void RecordModel::setRetrying(std::optional<Task> task)
{
    // Passing an empty value retires the held task, here and in the six setters that follow. A
    // further task field would also have to join both lists in the destructor, or it would not be
    // cancelled together with the others.
    assignTask(retrying_, std::move(task), &RecordModel::retryingChanged);
}

void RecordModel::setTabWatch(std::optional<Task> task)
{
    assignTask(tabWatch_, std::move(task), &RecordModel::tabWatchChanged);
}

void RecordModel::setFileTask(std::optional<Task> task)
{
    assignTask(fileTask_, std::move(task), &RecordModel::fileTaskChanged);
}

void RecordModel::setJournal(std::optional<Task> task)
{
    assignTask(journal_, std::move(task), &RecordModel::journalChanged);
}

void RecordModel::setPreparing(std::optional<Task> task)
{
    assignTask(preparing_, std::move(task), &RecordModel::preparingChanged);
}

void RecordModel::setConsumer(std::optional<Task> task)
{
    assignTask(consumer_, std::move(task), &RecordModel::consumerChanged);
}

void RecordModel::setIdleWatcher(std::optional<Task> task)
{
    assignTask(idleWatcher_, std::move(task), &RecordModel::idleWatcherChanged);
}

} // namespace Brevitor
