/*
 * Carries a recording from its start through its capture events to its stop, failure or
 * abandonment. begin() sets the phase and a new run number on the main thread, a worker builds and
 * starts the capture, and an event loop then passes each event back to the main thread, where it
 * reaches the statistics, transcribers and frame pipeline. stop() leads on to finishing, while
 * fail() and abort() drop the run's parts. Work that comes back late compares its run number with
 * the current one before it touches the model.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/RecordModelLog.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/FrameFunnelSettings.h"
#include "BrevitorKit/Capture/SignalChecks.h"
#include "BrevitorKit/Common/ErrorIdentity.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/Process/ThermalState.h"

#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// The pieces the server transcribes a recording in.
const CloudTranscriber::Settings recordingPieces {150, 200, 0.01f};

// A paused recording still counts as running: it keeps its capture, journal and transcribers.
bool running(Phase phase) { return phase == Phase::recording || phase == Phase::paused; }

// A chunk's seconds, none when its rate or length makes no sense.
double secondsOf(const AudioChunk& chunk)
{
    // A NaN or infinite length would spoil the statistics' sums for the rest of the recording, so
    // it counts as 0.
    const double seconds = chunk.duration();
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

} // namespace

// The phase alone isn't enough: a start that returns late may find a newer recording running,
// which has another number.
bool RecordModel::runsStill(std::uint64_t run) const { return run == run_ && running(phase_); }

void RecordModel::begin()
{
    // Goes first, while the last result is still whole; the lines below wipe its statistics,
    // frames and summary.
    leaveResult();
    stats_.reset();
    discardFrames();
    setBanked(0);
    setDismissed({});
    setLastHeard({});
    setNotice(std::nullopt);
    setVideoArea(std::nullopt);
    liveSegments_.clear();

    // Stops a start still under way from an earlier run before the new number is given out.
    endRun();
    const auto run = ++run_;
    // The phase is set before the capture exists, since buildRun() gives up unless the run is
    // already in a running phase.
    setPhase(Phase::recording);
    setResumedAt(clock_->monotonic());
    if (onRecordingChanged) onRecordingChanged(true);
    startIdleWatch();

    // Read once: the capture and the frame pipeline keep pictures alike.
    const bool keeps = keepsPictures();
    const CaptureSettings settings(quality_, includesMicrophone_, keeps, usesVideoArea());
    // The run's token is taken here on the main thread, because endRun() replaces its source and a
    // later read could get the next run's token.
    tasks_->spawn("Starting", [this, run, settings, keeps, runToken = runStop_.get_token()](std::stop_token token) {
        startRun(run, settings, keeps, runToken, token);
    });
}

// Runs on a worker and alternates between threads: the parts are built on the main thread, the
// capture is started here where it may block, and the outcome goes back to the main thread. A
// failure at either step ends in startFailed().
void RecordModel::startRun(std::uint64_t run, const CaptureSettings& settings, bool keepsPictures,
    std::stop_token runToken, std::stop_token token)
{
    std::shared_ptr<RecordingCapture> capture;
    try {
        capture = MainThread::call(
            this, [&] { return buildRun(run, settings, keepsPictures); }, token);
    } catch (const Cancelled&) {
        return;
    } catch (...) {
        const auto error = std::current_exception();
        MainThread::call(
            this, [&] { startFailed(run, error); }, token);
        return;
    }
    // No capture and no error means the run ended before it could be built.
    if (!capture) return;

    // The capture's start ends with the run as well as with the model.
    std::stop_source starting;
    // A token already stopped fires its callback at once, so a run that ended in the meantime is
    // not missed. Both callbacks are declared after the source they use and so are destroyed
    // before it.
    std::stop_callback endsWithModel(token, [&] { starting.request_stop(); });
    std::stop_callback endsWithRun(runToken, [&] { starting.request_stop(); });
    try {
        capture->start(starting.get_token());
    } catch (...) {
        // Only the model's own end leaves silently. A start cut short by the end of its run goes
        // on to startFailed(), which logs it.
        throwIfCancelled(token);
        const auto error = std::current_exception();
        MainThread::call(
            this, [&] { startFailed(run, error); }, token);
        return;
    }

    // A late success starts nothing and takes nothing: the run is over.
    auto preparing = MainThread::call(
        this,
        [&]() -> std::optional<Task> {
            if (!runsStill(run)) return std::nullopt;
            stats_.startedMeasuring();
            // Taking the handle out of the model leaves this worker as its owner, so it can wait
            // for the live captions without blocking the main thread.
            return takeTask(preparing_, &RecordModel::preparingChanged);
        },
        token);
    // Its body puts the transcriber in place as it ends.
    if (preparing) preparing->wait(token);
}

// Sets up everything the capture's events will feed, before the capture starts. Runs on the main
// thread. Returns null when the run is over; throws when no capture can be made, which startRun()
// turns into a failed start.
std::shared_ptr<RecordingCapture> RecordModel::buildRun(
    std::uint64_t run, const CaptureSettings& settings, bool keepsPictures)
{
    if (!runsStill(run)) return nullptr;
    if (!makeCapture) throw CaptureError(CaptureError::Code::other, "No capture");
    std::shared_ptr<RecordingCapture> capture = makeCapture(filter_, settings);
    if (!capture) throw CaptureError(CaptureError::Code::other, "No capture");

    setCloud(makeCloudTranscriber ? makeCloudTranscriber(recordingPieces) : nullptr);
    startJournal();
    // Mixing is needed only when the microphone joins the app's sound; without a mixer
    // heardSound() passes its chunks straight on.
    setMixer(settings.capturesMicrophone ? std::make_unique<AudioMixer>(0.5, 1) : nullptr);
    if (settings.capturesFrames()) {
        auto moderator = makePictureModerator ? makePictureModerator() : nullptr;
        // The callbacks come from the pipeline's threads and only post here.
        auto onExplicit = [this](double) { MainThread::post(this, [this] { blockRecording(); }); };
        // A change in the picture counts as activity for the idle watch, at the elapsed time when
        // the post is handled.
        auto onChange = [this](double) {
            MainThread::post(this, [this] { idle_.lastChange = std::max(idle_.lastChange, elapsed()); });
        };
        setFrames(std::make_shared<FramePipeline>(FrameFunnelSettings::forQuality(quality_),
            FrameFolders::privateFolder(), systemThermalState(), std::move(moderator), onExplicit, onChange,
            keepsPictures, capture->fullFrames()));
    }
    setSession(capture);
    if (settings.capturesFrames()) {
        const auto size = capture->frameSize();
        stats_.setFrameSize(std::to_string(size.width) + "\u00D7" + std::to_string(size.height) + " px");
    } else {
        stats_.setFrameSize("no frames");
    }
    watchTab();
    // The event loop begins before startRun() starts the capture, so the first events already find
    // a reader.
    consume(capture);
    return capture;
}

void RecordModel::startFailed(std::uint64_t run, const std::exception_ptr& error)
{
    const auto identity = ErrorIdentity::of(error);
    recordLog().error("Couldn't start recording: %{public}s %ld", {identity.domain, identity.code});
    // A start that failed after its run ended is only logged.
    if (!runsStill(run)) return;
    if (onProblem) onProblem("recording_start_failed", identity.domain + " " + std::to_string(identity.code));
    fail(startFailureMessage(error));
}

// Rethrows the error to sort it by type. A null error, an unknown type and any code without a text
// of its own all get the fallback.
std::string RecordModel::startFailureMessage(const std::exception_ptr& error)
{
    static const std::string fallback = "Couldn't start recording. Pick the window again and try once more.";
    try {
        if (error) std::rethrow_exception(error);
    } catch (const CaptureError& failure) {
        switch (failure.code()) {
        case CaptureError::Code::nothingToRecord:
            return "Couldn't start recording because there's nothing to record there any more. Pick the window or "
                   "screen again.";
        case CaptureError::Code::soundWouldNotStart:
            return "Couldn't start recording because the sound wouldn't start. Try again, or pick another window.";
        case CaptureError::Code::microphoneWouldNotStart:
            return "Couldn't start recording because the microphone wouldn't start. Check that it's connected and "
                   "allowed in the system settings, or turn it off for this recording.";
        default: return fallback;
        }
    } catch (const std::system_error& failure) {
        const auto& code = failure.code();
        // A full disk and a used-up disk quota read the same to the user; std::errc has no name
        // for the quota, hence the raw value.
        if (code == std::errc::no_space_on_device || code.value() == EDQUOT)
            return "Couldn't start recording because this computer is almost out of space.";
    } catch (...) {
    }
    return fallback;
}

// Stops the current run's tokens and sets up a fresh source. Without the new one, the next run
// would start with a token that is already stopped.
void RecordModel::endRun()
{
    runStop_.request_stop();
    runStop_ = std::stop_source();
}

void RecordModel::fail(const std::string& message)
{
    recordLog().notice("Failed: %{public}s", {message});
    endRun();
    stopWatchingTab();
    setIdleWatcher(std::nullopt);
    dropRunParts();
    setNotice(Notice::failed(message));
    setResumedAt(std::nullopt);
    // With a source still picked the user can try again at once; otherwise the choice starts over.
    setPhase(filter_ ? Phase::ready : Phase::choosing);
    if (onRecordingChanged) onRecordingChanged(false);
    setSession(nullptr);
}

// Ends a recording without a result: no finishing, no transcript, and the journal is deleted.
// Afterwards session_ is empty, so a caller that still needs the capture, as prepareToQuit() does,
// has to take it first.
void RecordModel::abort(Notice notice)
{
    recordLog().notice("Abandoning the recording: %{public}s", {notice.caseName()});
    endRun();
    // The journal loop goes before its content is cleared, or it could write the abandoned
    // recording again.
    setJournal(std::nullopt);
    clearRecovery();
    stopWatchingTab();
    setIdleWatcher(std::nullopt);
    // The task holds its own reference, so the capture lives until its stop returns although
    // session_ is emptied below.
    if (auto capture = session_) tasks_->spawn("Stopping", [capture](std::stop_token) { capture->stop(); });
    dropRunParts();
    setSession(nullptr);
    setResumedAt(std::nullopt);
    setBanked(0);
    // The ticker and the live captions would otherwise run on into the next recording.
    stats_.stopMeasuring();
    if (transcriber_) {
        transcriber_->cancel();
        // Ended on a worker: its threads are joined there, not here.
        std::shared_ptr<LiveTranscriber> spent(std::exchange(transcriber_, nullptr));
        emit transcriberChanged();
        tasks_->spawn("Ending captions", [spent = std::move(spent)](std::stop_token) mutable { spent.reset(); });
    }
    setNotice(std::move(notice));
    // A file counts as a source here too, besides a picked window or screen.
    setPhase(filter_ || file_ ? Phase::ready : Phase::choosing);
    if (onRecordingChanged) onRecordingChanged(false);
    // The cancelled transcriber can't serve another recording, so a new one is prepared for the
    // next.
    prepareTranscriber();
}

void RecordModel::blockRecording()
{
    // The report is posted and may arrive after a stop. It changes nothing then;
    // describeAndSummarize() looks at the timeline's explicitAt instead.
    if (!running(phase_)) return;
    abort(Notice::contentBlocked());
    setTranscript(std::nullopt);
}

void RecordModel::dropRunParts()
{
    setConsumer(std::nullopt);
    // Cancelled before it is let go, as nobody will ask for this run's server transcript.
    if (cloud_) cloud_->cancel();
    setCloud(nullptr);
    setMixer(nullptr);
    if (frames_) discardPipeline(frames_);
    setFrames(nullptr);
}

// The folders are known only from the timeline that finish() returns, so the pipeline has to be
// finished even though its result is thrown away. That happens on a worker to keep the main thread
// free.
void RecordModel::discardPipeline(std::shared_ptr<FramePipeline> pipeline)
{
    tasks_->spawn("Discarding", [pipeline = std::move(pipeline)](std::stop_token) {
        try {
            const auto timeline = pipeline->finish();
            timeline.deleteFrames();
            timeline.deletePictures();
        } catch (...) {
            // A pipeline that cannot finish leaves nothing to keep.
        }
    });
}

void RecordModel::stop()
{
    // A second request, such as an idle stop just after the user's own, finds the phase changed
    // and does nothing.
    if (!running(phase_)) return;
    // Read once, before the resume time is cleared, so that the log and the banked time agree.
    const double seconds = elapsed();
    recordLog().notice("Stopping after %{public}ld s: %{public}s",
        {static_cast<std::int64_t>(seconds), stopReason_.value_or("asked to")});
    endRun();
    setBanked(seconds);
    setResumedAt(std::nullopt);
    // Whether pictures are looked at depends on there being a pipeline, not on the quality, which
    // may have been switched to sound only midway.
    startFinishing(frames_ != nullptr);
    setPhase(Phase::finishing);
    if (onRecordingChanged) onRecordingChanged(false);
    stopWatchingTab();
    setIdleWatcher(std::nullopt);
    // The event loop runs on: finishing drains it once the capture has ended its stream.
    tasks_->spawn("Stopping", [this, capture = session_](std::stop_token token) {
        // The order matters: finish() first waits for the event loop, which ends only after the
        // capture has closed its stream.
        if (capture) capture->stop();
        finish(token);
    });
}

void RecordModel::startOver()
{
    // A running recording has to be stopped or abandoned first; this neither stops a capture nor
    // ends a run.
    if (running(phase_)) return;
    leaveResult();
    setFileTask(std::nullopt);
    discardFrames();
    setFilter(nullptr);
    setBrowser(std::nullopt);
    setTabs({});
    setChosenTab(std::nullopt);
    setTabsNotAllowed(false);
    setBrowserWindowID(std::nullopt);
    setFile(std::nullopt);
    setPreview(std::nullopt);
    setPhase(Phase::choosing);
    setTranscript(std::nullopt);
    setNotice(std::nullopt);
    setLastHeard({});
    prepareTranscriber();
}

// Clears more than the frames: the descriptions, summary, problems and stop reason of the last
// result go too. begin() and read() call it before their new run sets any of these.
void RecordModel::discardFrames()
{
    setDescriptions({});
    setSummary(std::nullopt);
    setSummaryProblem(std::nullopt);
    setStopReason(std::nullopt);
    setAudioProblem(std::nullopt);
    setSummarizedDocument(std::nullopt);
    setSummaryRetryable(false);
    setSpeechUnclear(false);
    setFinishingStage(FinishingStage::listening);
    // A long run's pictures go on a worker, so the GUI thread never waits for the disk.
    if (visual_)
        tasks_->spawn("Deleting frames", [timeline = *visual_](std::stop_token) {
            // The task works on its own copy of the timeline, so visual_ can be emptied right
            // away.
            timeline.deleteFrames();
            timeline.deletePictures();
        });
    setVisual(std::nullopt);
}

// --- Capture events ----------------------------------------------------------------------------

void RecordModel::consume(std::shared_ptr<RecordingCapture> capture)
{
    setConsumer(Task("Capture events", [this, capture = std::move(capture)](std::stop_token token) {
        // One event at a time: the capture's channel stays the only buffer.
        while (auto event = capture->events().receive(token)) {
            // The level is measured here on the worker to spare the main thread. For other events
            // it stays false, and handle() doesn't look at it.
            bool silent = false;
            if (const auto* audio = event->as<CaptureEvent::Audio>())
                silent = SignalChecks::level(audio->chunk.buffer) < silentLevel;
            else if (const auto* microphone = event->as<CaptureEvent::Microphone>())
                silent = SignalChecks::level(microphone->chunk.buffer) < silentLevel;
            MainThread::call(
                this, [&] { handle(*event, silent); }, token);
        }
    }));
}

// Runs on the main thread, one event at a time in the order the capture sent them, because the
// event loop waits for each call.
void RecordModel::handle(const CaptureEvent& event, bool silent)
{
    if (const auto* frame = event.as<CaptureEvent::Frame>()) {
        // Frames can still arrive after a switch to sound only; they are dropped here.
        if (quality_ != CaptureQuality::standard) return;
        // With a tab gate in place the frame goes to the gate instead of straight to use().
        if (tabGate_)
            tabGate_->hold(frame->frame);
        else
            use(frame->frame);
    } else if (const auto* area = event.as<CaptureEvent::VideoArea>()) {
        setVideoArea(area->area);
        stats_.videoArea(area->area, elapsed());
    } else if (const auto* audio = event.as<CaptureEvent::Audio>()) {
        heardSound(audio->chunk, silent);
    } else if (const auto* microphone = event.as<CaptureEvent::Microphone>()) {
        heardMicrophone(microphone->chunk, silent);
    } else if (const auto* stopped = event.as<CaptureEvent::Stopped>()) {
        // Without a reason it follows a stop the model asked for.
        if (!stopped->reason || !running(phase_)) return;
        setNotice(Notice::stoppedBySystem(*stopped->reason));
        // Set before stop(), which writes the reason to the log.
        setStopReason(systemStopReason);
        stop();
    }
}

void RecordModel::heardSound(const AudioChunk& chunk, bool silent)
{
    stats_.sound(secondsOf(chunk), silent);
    // Taking the larger value keeps the mark from ever moving back.
    if (!silent) idle_.lastSound = std::max(idle_.lastSound, elapsed());
    if (mixer_)
        transcribe(mixer_->append(chunk, AudioMixer::Source::app));
    else
        transcribe({chunk});

    const double sound = stats_.soundSeconds();
    // Up to 20 s are too few to judge. After that, 30 s of sound with 29.5 s silent is quiet,
    // since the bound is 29.4. One more audible second raises the bound to 30.38, and the notice
    // goes again.
    const bool quiet = sound > 20 && stats_.silentSoundSeconds() >= 0.98 * sound;
    if (quiet) {
        // Never replaces another notice, and stays away once the user has dismissed it.
        if (!notice_ && !dismissed_.contains(Notice::noSound())) setNotice(Notice::noSound());
    } else if (notice_ && notice_->kind() == Notice::Kind::noSound) {
        setNotice(std::nullopt);
    }
}

void RecordModel::heardMicrophone(const AudioChunk& chunk, bool silent)
{
    const double seconds = secondsOf(chunk);
    stats_.setMicrophoneSeconds(stats_.microphoneSeconds() + seconds);
    if (!silent) {
        // These seconds count when finishing decides whether speech was heard but not understood.
        // The microphone does not go through stats_.sound(), so talking doesn't hide that the app
        // itself is silent.
        stats_.setAudibleSeconds(stats_.audibleSeconds() + seconds);
        idle_.lastSound = std::max(idle_.lastSound, elapsed());
    }
    // Without a mixer the microphone is counted, never transcribed.
    if (mixer_) transcribe(mixer_->append(chunk, AudioMixer::Source::microphone));
}

// Both transcribers get the same chunks in the same order, which lets finishing fill failed server
// pieces from the live transcript. Either may be absent: the live one while it is still being
// prepared, the server's when none was made.
void RecordModel::transcribe(const std::vector<AudioChunk>& chunks)
{
    for (const auto& chunk : chunks) {
        if (transcriber_) transcriber_->append(chunk);
        if (cloud_) cloud_->append(chunk);
    }
}

} // namespace Brevitor
