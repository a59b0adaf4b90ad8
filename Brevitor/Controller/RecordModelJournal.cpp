/*
 * Keeps a recovery journal of a recording's transcript and decides when it may be deleted. A
 * worker task wakes at an interval and has the main thread gather the segments, which go to the
 * recovery writer when they have changed. Finishing adds the final transcript through the same
 * save. The journal is cleared once the finished entry is reported as stored, unless a later save
 * has replaced it.
 */
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Controller/RecordModelLog.h"
#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <QPointer>

#include <cstddef>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// What the journal last got: its number of segments and the end of the last one.
struct Written {
    std::size_t count = 0;
    double lastEnd = 0;

    bool operator==(const Written&) const = default;
};

} // namespace

std::optional<QuitPrompt> RecordModel::quitPrompt() const { return QuitPrompt::forPhase(phase_); }

// A transcript not yet saved counts as work even when the phase is idle again.
bool RecordModel::hasWorkAtQuit() const { return isWorking(phase_) || transcriptUnsaved_; }

void RecordModel::startJournal()
{
    setJournal(std::nullopt);
    setRecordingStartedAt(clock_->now());
    // A file being read can be read again, so it gets no journal; the start time is set either
    // way.
    if (!recovery_ || file_) return;
    setJournal(Task("Journal", [this, sleep = sleep_, interval = journalInterval_](std::stop_token token) {
        std::optional<Written> written;
        try {
            while (true) {
                sleep(interval, token);
                MainThread::call(
                    this,
                    [&] {
                        if (phase_ != Phase::recording && phase_ != Phase::paused) return;
                        auto segments = journalSegments();
                        if (segments.empty()) return;
                        const Written now {segments.size(), segments.back().end};
                        // Five segments ending at 42 s are written once; a sixth segment, or a
                        // later end, brings the next write.
                        if (written == now) return;
                        keepForRecovery(std::move(segments));
                        written = now;
                    },
                    token);
            }
        } catch (const Cancelled&) {
        }
    }));
}

// Server segments come first, and live ones fill in after them. With server text up to 30 s, a
// live segment starting at 28 is left out and one starting at 30 is added. Without server text
// every live segment counts.
std::vector<Transcript::Segment> RecordModel::journalSegments() const
{
    auto segments = cloud_ ? cloud_->transcribedSoFar() : std::vector<Transcript::Segment>();
    const auto from = segments.empty() ? std::optional<double>() : std::optional<double>(segments.back().end);
    for (const auto& segment : liveSegments_)
        if (!from || segment.start >= *from) segments.push_back(segment);
    return segments;
}

void RecordModel::keepForRecovery(std::vector<Transcript::Segment> segments)
{
    if (!recovery_ || file_) return;
    // Counts saves so that clearRecoveryWhenStored can tell whether the journal still belongs to
    // the entry it was asked about.
    ++journalSaves_;
    recoveryWriter_->save(
        *recovery_, RecoveredRecording {recordingStartedAt_, sourceName_, elapsed(), std::move(segments)});
}

void RecordModel::clearRecovery()
{
    if (recovery_) recoveryWriter_->clear(*recovery_);
}

SaveCompletion RecordModel::clearRecoveryWhenStored(const UUID& entryID)
{
    return [model = QPointer<RecordModel>(this), asked = journalSaves_, entryID](SaveOutcome outcome) {
        if (!model) return;
        switch (outcome) {
        case SaveOutcome::stored:
            // Asked at save 7, an answer arriving after save 8 clears nothing, as the journal by
            // then holds newer segments.
            if (model->journalSaves_ == asked) model->clearRecovery();
            return;
        case SaveOutcome::keptInMemory:
        case SaveOutcome::refused:
            // The journal stays, so the next launch recovers the recording once more.
            recordLog().notice("Keeping the recovery journal: entry %{public}s was not stored", {entryID.uuidString()});
            return;
        }
    };
}

} // namespace Brevitor
