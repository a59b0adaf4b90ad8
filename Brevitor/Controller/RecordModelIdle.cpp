/*
 * Watches a recording for idleness, pauses and resumes it, and looks after its notices, live
 * captions and unsummarized result. Timers and captions run on worker threads, while the model's
 * state changes on the main thread they call or post to. Idle marks are in elapsed recording time,
 * not clock time, so pauses drop out of them.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"

#include <algorithm>

namespace Brevitor {

using namespace BrevitorKit;

void RecordModel::startIdleWatch()
{
    // Both marks start at 0, so a recording that never hears or shows anything stops once the
    // limit has passed.
    idle_ = IdleWatch {idleLimit_, 0, 0};
    setIdleWatcher(Task("Idle watch", [this, interval = idleCheckInterval_](std::stop_token token) {
        for (;;) {
            sleep_(interval, token);
            if (MainThread::call(
                    this, [&] { return idleChecked(); }, token))
                return;
        }
    }));
}

bool RecordModel::idleChecked()
{
    // A pause never counts towards the idle stop.
    if (phase_ != Phase::recording) return false;
    const bool takesPictures = quality_ == CaptureQuality::standard;
    // With a limit of 60, the last sound at 100 and the last change at 130, a recording with
    // pictures stops at 190, one with sound only at 160.
    const double last = takesPictures ? std::max(idle_.lastSound, idle_.lastChange) : idle_.lastSound;
    if (idle_.limit > elapsed() - last) return false;
    setStopReason(IdleWatch::stopText(takesPictures));
    stop();
    return true;
}

void RecordModel::togglePause()
{
    if (phase_ == Phase::recording) {
        if (session_) session_->setPaused(true);
        // Banked before the resume time goes: without that time elapsed() returns the old sum and
        // the stretch since the last resume would be lost.
        setBanked(elapsed());
        setResumedAt(std::nullopt);
        setPhase(Phase::paused);
    } else if (phase_ == Phase::paused) {
        if (session_) session_->setPaused(false);
        setResumedAt(clock_->monotonic());
        setPhase(Phase::recording);
        const double now = elapsed();
        // The idle limit starts afresh on resuming, so silence from before the pause can't stop
        // the recording right away.
        idle_.lastSound = std::max(idle_.lastSound, now);
        idle_.lastChange = std::max(idle_.lastChange, now);
    }
}

void RecordModel::useEverything()
{
    if (session_) session_->setUsesVideoArea(false);
    setVideoArea(std::nullopt);
    stats_.videoArea(std::nullopt, elapsed());
}

void RecordModel::continueWithSoundOnly()
{
    // From here on handle() drops frames and the idle watch goes by sound alone.
    if ((phase_ == Phase::recording || phase_ == Phase::paused) && quality_ == CaptureQuality::standard)
        setQuality(CaptureQuality::soundOnly);
    dismissNotice();
}

void RecordModel::dismissNotice()
{
    if (notice_) {
        auto dismissed = dismissed_;
        // Remembered until begin() empties the set, so use() and heardSound() don't raise the same
        // notice again.
        dismissed.insert(*notice_);
        setDismissed(std::move(dismissed));
    }
    setNotice(std::nullopt);
}

// --- Live captions and the last result ---------------------------------------------------------

void RecordModel::prepareTranscriber()
{
    if (preparing_ || transcriber_ || !makeLiveTranscriber) return;
    setPreparing(Task("Live captions", [this, factory = makeLiveTranscriber](std::stop_token token) {
        // Segments come on the transcriber's threads and only post here.
        auto live = factory(
            [this](const Transcript::Segment& segment) {
                MainThread::post(this, [this, segment] { heardSegment(segment); });
            },
            token);
        // Kept unless one is in place already; a spare one ends here, on the worker.
        MainThread::call(
            this,
            [&] {
                if (live && !transcriber_) setTranscriber(std::move(live));
            },
            token);
    }));
}

void RecordModel::heardSegment(const Transcript::Segment& segment)
{
    setLastHeard(segment.text);
    stats_.addPhrase();
    // Phrases heard outside a recording still show as the last heard, but never enter its journal.
    if (phase_ == Phase::recording || phase_ == Phase::paused) liveSegments_.push_back(segment);
}

// Callers run this before they reset the transcript or the statistics.
void RecordModel::leaveResult()
{
    setRetrying(std::nullopt);
    if (auto entry = takeUnsummarizedEntry())
        if (onFinished) onFinished(*entry, clearRecoveryWhenStored(entry->id));
}

} // namespace Brevitor
