/*
 * Forwards calls from tests to private members of one RecordModel, which it holds by reference.
 * The setters go through the model's own setters, a few accessors reach fields directly, and the
 * rest run the model's private operations. Nothing is stored or checked here, so the effects of a
 * call, and the thread it may run on, are those of the model.
 */
#pragma once

// Test access to the recording controller's private state: a friend of RecordModel that sets
// its private fields through their setters (so observers and signals run as they would in the
// model's own operations) and calls its private operations. Finishing tests and the record
// views' tests use it to put a real model in any phase with any notice. Header only, as the
// shared support library has no Qt.

#include "Brevitor/Controller/RecordModel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Brevitor::Testing {

// Each setter passes on a single value and leaves related state as it was: setting a phase does
// not also supply the transcript, summary or task that goes with it. A test has to set up the
// whole combination it wants the model to be in.
class RecordModelProbe {
public:
    // Binding the probe changes nothing in the model, so it can be made at any point and several
    // probes may share one model.
    explicit RecordModelProbe(RecordModel& model)
        : model_(model)
    {
    }

    // The methods are const because the probe itself never changes; the model behind the reference
    // stays fully mutable, even through a const probe.
    RecordModel& model() const { return model_; }

    // Private setters, in declaration order.
    void setPhase(Phase value) const { model_.setPhase(value); }
    // Values that may be costly to copy are taken by value and moved on. The caller keeps its own
    // object unless it passes a temporary or uses std::move.
    void setNotice(std::optional<Notice> value) const { model_.setNotice(std::move(value)); }
    void setSourceName(std::string value) const { model_.setSourceName(std::move(value)); }
    void setPreview(std::optional<BrevitorKit::Image> value) const { model_.setPreview(std::move(value)); }
    void setVideoArea(std::optional<BrevitorKit::Rect> value) const { model_.setVideoArea(std::move(value)); }
    void setLastHeard(std::string value) const { model_.setLastHeard(std::move(value)); }
    void setTranscript(std::optional<BrevitorKit::Transcript> value) const { model_.setTranscript(std::move(value)); }
    // Hands over the complete list, not one more entry; to add a description, a test passes the
    // earlier ones along with it.
    void setDescriptions(std::vector<BrevitorKit::FrameDescription> value) const
    {
        model_.setDescriptions(std::move(value));
    }
    // std::nullopt and an empty string are different values and both go through unchanged: the
    // first is no summary, the second a summary without text.
    void setSummary(std::optional<std::string> value) const { model_.setSummary(std::move(value)); }
    void setSummarizedDocument(std::optional<std::string> value) const
    {
        model_.setSummarizedDocument(std::move(value));
    }
    void setSummarizedStyle(BrevitorKit::SummaryStyle value) const { model_.setSummarizedStyle(value); }
    void setSummaryProblem(std::optional<std::string> value) const { model_.setSummaryProblem(std::move(value)); }
    void setSummaryRetryable(bool value) const { model_.setSummaryRetryable(value); }
    void setTranscriptUnsaved(bool value) const { model_.setTranscriptUnsaved(value); }
    void setStopReason(std::optional<std::string> value) const { model_.setStopReason(std::move(value)); }
    void setAudioProblem(std::optional<std::string> value) const { model_.setAudioProblem(std::move(value)); }
    void setSpeechUnclear(bool value) const { model_.setSpeechUnclear(value); }
    void setFinishingStage(FinishingStage value) const { model_.setFinishingStage(value); }
    // Sets only the stored flag. startFinishing takes a flag of its own as an argument, so a test
    // that calls it has to pass the choice there as well.
    void setLooksAtPictures(bool value) const { model_.setLooksAtPictures(value); }
    void setMomentsToDescribe(std::int64_t value) const { model_.setMomentsToDescribe(value); }
    void setFinishingStartedAt(BrevitorKit::Date value) const { model_.setFinishingStartedAt(value); }
    void setTranscribedInCloud(bool value) const { model_.setTranscribedInCloud(value); }
    // The model shares ownership, so the test may keep its pointer; the pointee is const and
    // cannot be changed through the model's copy.
    void setFilter(std::shared_ptr<const BrevitorKit::ContentFilter> value) const
    {
        model_.setFilter(std::move(value));
    }
    void setBrowser(std::optional<BrevitorKit::BrowserTabs::Browser> value) const
    {
        model_.setBrowser(std::move(value));
    }
    void setTabs(std::vector<BrevitorKit::BrowserTab> value) const { model_.setTabs(std::move(value)); }
    void setTabsNotAllowed(bool value) const { model_.setTabsNotAllowed(value); }
    void setBrowserWindowID(std::optional<std::string> value) const { model_.setBrowserWindowID(std::move(value)); }
    void setTabGate(std::optional<BrevitorKit::TabGate<BrevitorKit::CapturedFrame>> value) const
    {
        model_.setTabGate(std::move(value));
    }
    void setFile(std::optional<RecordModel::File> value) const { model_.setFile(std::move(value)); }
    // No range is enforced at this point: a value below 0 or above 1 goes to the model's setter as
    // it is.
    void setFileProgress(double value) const { model_.setFileProgress(value); }
    // Ownership is shared, so a test can keep a pointer to the session and go on using it after
    // handing it over.
    void setSession(std::shared_ptr<BrevitorKit::RecordingCapture> value) const { model_.setSession(std::move(value)); }
    // Ownership moves to the model. A test that still needs the object takes a raw pointer first
    // and may use it only while the model holds the transcriber.
    void setTranscriber(std::unique_ptr<BrevitorKit::LiveTranscriber> value) const
    {
        model_.setTranscriber(std::move(value));
    }
    void setCloud(std::shared_ptr<BrevitorKit::CloudTranscriber> value) const { model_.setCloud(std::move(value)); }
    void setRecordingStartedAt(BrevitorKit::Date value) const { model_.setRecordingStartedAt(value); }
    // Ownership passes to the model here as well, and the caller's pointer is null after the
    // std::move it needs for this call.
    void setMixer(std::unique_ptr<BrevitorKit::AudioMixer> value) const { model_.setMixer(std::move(value)); }
    void setFrames(std::shared_ptr<BrevitorKit::FramePipeline> value) const { model_.setFrames(std::move(value)); }
    void setVisual(std::optional<BrevitorKit::VisualTimeline> value) const { model_.setVisual(std::move(value)); }
    void setPickerObserver(std::shared_ptr<PickerObserver> value) const { model_.setPickerObserver(std::move(value)); }
    void setStartsAfterPick(bool value) const { model_.setStartsAfterPick(value); }
    void setBanked(double value) const { model_.setBanked(value); }
    // An optional holding 0.0 is a set time and not the same as std::nullopt, so a test can use 0
    // as a starting point.
    void setResumedAt(std::optional<double> value) const { model_.setResumedAt(value); }
    // Passes the complete set, so notices dismissed earlier must be included if they are to stay
    // dismissed.
    void setDismissed(std::unordered_set<Notice> value) const { model_.setDismissed(std::move(value)); }
    void setIdleLimit(double value) const { model_.setIdleLimit(value); }
    void setIdleCheckInterval(double value) const { model_.setIdleCheckInterval(value); }
    void setCheckingMicrophone(bool value) const { model_.setCheckingMicrophone(value); }
    // The task setters take the handle by value and move it into the model, which owns it from
    // then on; std::nullopt passes an empty slot. Storing a task this way does not call the
    // operation that would normally create it.
    void setRetrying(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setRetrying(std::move(task));
    }
    void setTabWatch(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setTabWatch(std::move(task));
    }
    void setFileTask(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setFileTask(std::move(task));
    }
    void setJournal(std::optional<BrevitorKit::BackgroundTask<void>> task) const { model_.setJournal(std::move(task)); }
    void setPreparing(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setPreparing(std::move(task));
    }
    void setConsumer(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setConsumer(std::move(task));
    }
    void setIdleWatcher(std::optional<BrevitorKit::BackgroundTask<void>> task) const
    {
        model_.setIdleWatcher(std::move(task));
    }

    // Private state that nothing observes.
    AwakeHold* awake() const { return model_.awake_.get(); }
    // Returns a reference to the model's own object, not a copy, so changes made through it take
    // effect in the model and it must not outlive the model.
    IdleWatch& idle() const { return model_.idle_; }
    double journalInterval() const { return model_.journalInterval_; }
    // Assigns the field directly, without a setter, so no signal follows.
    void setJournalInterval(double seconds) const { model_.journalInterval_ = seconds; }
    // The live-caption segments of the run, which the journal writes after the server transcript.
    std::vector<BrevitorKit::Transcript::Segment>& liveSegments() const { return model_.liveSegments_; }
    // Whether the journal's writer has run every job asked so far.
    bool journalWritten() const { return model_.recoveryWriter_->isIdle(); }

    // Private operations.
    void startFinishing(bool looksAtPictures) const { model_.startFinishing(looksAtPictures); }
    // Runs the model's operation, whereas setJournal only stores a task handed to it.
    void startJournal() const { model_.startJournal(); }
    // The result is a copy: later changes through liveSegments do not show in it, and a test can
    // compare two calls.
    std::vector<BrevitorKit::Transcript::Segment> journalSegments() const { return model_.journalSegments(); }
    // The segments are moved onwards, so a test that wants to compare them afterwards passes a
    // copy.
    void keepForRecovery(std::vector<BrevitorKit::Transcript::Segment> segments) const
    {
        model_.keepForRecovery(std::move(segments));
    }
    void clearRecovery() const { model_.clearRecovery(); }
    // Finishing's private steps, each on the calling worker but discardBlockedContent.
    void writeSummary(std::stop_token token) const { model_.writeSummary(token); }
    // The token is passed straight on, so a test can hand in one that is already stopped. A
    // default-constructed token can never be stopped and suits a run that should go to its end.
    void saveToHistory(std::stop_token token) const { model_.saveToHistory(token); }
    void discardBlockedContent() const { model_.discardBlockedContent(); }
    // A run's private steps.
    void blockRecording() const { model_.blockRecording(); }
    void prepareTranscriber() const { model_.prepareTranscriber(); }
    void leaveResult() const { model_.leaveResult(); }
    // The reader's progress callback of the reading with this token.
    BrevitorKit::MediaFileReader::Progress progressOf(std::stop_token reading) const
    {
        // The callback goes back to the test, which can call it in the reader's place, with a
        // token of its choice standing for the reading.
        return model_.progressOf(reading);
    }

private:
    // A plain reference, so the model must outlive the probe. It also means a probe can be copied
    // but not assigned to another model.
    RecordModel& model_;
};

} // namespace Brevitor::Testing
