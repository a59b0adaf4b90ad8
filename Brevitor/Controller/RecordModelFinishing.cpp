#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/FrameDescriptions.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

// Sound heard for at least this long without a transcript means the speech was unclear.
constexpr double unclearSpeechSeconds = 2;

} // namespace

std::optional<RecordModel::Task> RecordModel::takeTask(std::optional<Task>& field, void (RecordModel::*changed)())
{
    auto task = std::exchange(field, std::nullopt);
    if (task) emit(this->*changed)();
    return task;
}

void RecordModel::finish()
{
    tasks_->spawn("Finishing", [this](std::stop_token token) { finish(token); });
}

void RecordModel::finish(std::stop_token token)
{
    try {
        // 1. Drain the capture: the event loop ends once every event delivered before the stop
        // has been handled. Its handle comes here, so that nothing stops it while it drains.
        auto consumer = MainThread::call(
            this, [&] { return takeTask(consumer_, &RecordModel::consumerChanged); }, token);
        if (consumer) consumer->wait(token);
        consumer.reset();

        // 2 to 4. The mixed audio held back goes to the live transcriber, then to the server's;
        // the capture and the statistics ticker go.
        MainThread::call(
            this,
            [&] {
                if (mixer_) {
                    for (const auto& chunk : mixer_->flush()) {
                        if (transcriber_) transcriber_->append(chunk);
                        if (cloud_) cloud_->append(chunk);
                    }
                    setMixer(nullptr);
                }
                setSession(nullptr);
                stats_.stopMeasuring();
            },
            token);

        // 5. A live transcriber still starting is waited for: its task hands it over as it ends.
        auto preparing = MainThread::call(
            this,
            [&] {
                auto task = takeTask(preparing_, &RecordModel::preparingChanged);
                if (transcriber_ && task) {
                    tasks_->retire(std::move(*task));
                    task.reset();
                }
                return task;
            },
            token);
        if (preparing) preparing->wait(token);
        preparing.reset();
        // The transcriber is finished here; it leaves `transcriber` now, as nothing else may
        // feed or end it any more.
        auto live = MainThread::call(
            this,
            [&] {
                auto taken = std::exchange(transcriber_, nullptr);
                if (taken) emit transcriberChanged();
                return std::shared_ptr<LiveTranscriber>(std::move(taken));
            },
            token);

        // 6. A failing live transcriber counts as no live transcript.
        std::optional<Transcript> liveTranscript;
        if (live) {
            try {
                liveTranscript = live->finish(token);
            } catch (...) {
                throwIfCancelled(token);
            }
        }

        // 7. The server transcript, with the live one filling the pieces that failed.
        auto cloud = MainThread::call(
            this, [&] { return cloud_; }, token);
        std::optional<Transcript> transcript = liveTranscript;
        bool inCloud = false;
        std::int64_t failed = 0;
        if (cloud) {
            auto result = cloud->finish(liveTranscript, token);
            failed = cloud->failedPieces();
            inCloud = !result.segments.empty();
            if (inCloud) transcript = std::move(result);
        }

        // 8 to 12. The journal loop stops before the last journal write, so that no older
        // transcript lands after the final one.
        MainThread::call(
            this,
            [&] {
                setTranscribedInCloud(inCloud);
                setTranscript(transcript);
                noteMissingTranscript(failed, stats_.audibleSeconds() >= unclearSpeechSeconds);
                setJournal(std::nullopt);
                if (transcript_) keepForRecovery(transcript_->segments);
                setCloud(nullptr);
            },
            token);
        cloud.reset();

        // 13 and 14. The frame pipeline ends at the recorded time; it waits only for the frames
        // in hand.
        auto [frames, end] = MainThread::call(
            this, [&] { return std::pair(frames_, banked_); }, token);
        if (frames) {
            auto timeline = frames->finish(end);
            MainThread::call(
                this,
                [&] {
                    stats_.seen(timeline);
                    setVisual(std::move(timeline));
                },
                token);
        }
        MainThread::call(
            this, [&] { setFrames(nullptr); }, token);
        frames.reset();
        live.reset();

        describeAndSummarize(token);
        concludeResult(token);
    } catch (const Cancelled&) {
        // The model is going: nothing more of this run reaches it. The journal stays for the
        // next launch.
    }
}

void RecordModel::noteMissingTranscript(std::int64_t failedPieces, bool heardSound)
{
    setAudioProblem(std::nullopt);
    setSpeechUnclear(false);
    if (transcript_ && !transcript_->segments.empty()) return;
    if (failedPieces > 0) {
        setAudioProblem("The audio couldn't be transcribed because of a problem on our side.");
        onProblem("transcription_failed", std::to_string(failedPieces) + " piece(s) failed");
    } else if (heardSound) {
        setSpeechUnclear(true);
    }
}

void RecordModel::noteMissingTranscript(std::int64_t failedPieces, bool heardSound, std::stop_token token)
{
    MainThread::call(
        this, [&] { noteMissingTranscript(failedPieces, heardSound); }, token);
}

void RecordModel::describeAndSummarize(std::stop_token token)
{
    auto visual = MainThread::call(
        this, [&] { return visual_; }, token);

    // 1. Moderation found explicit content in a picture: nothing of the run is described,
    // summarised or kept.
    if (visual && visual->explicitAt) {
        visual->deleteFrames();
        visual->deletePictures();
        MainThread::call(
            this,
            [&] {
                discardBlockedContent();
                markUnsavedTranscript();
                setPhase(Phase::done);
            },
            token);
        return;
    }

    // 2. The chosen moments, described two requests at a time.
    if (visual) {
        auto [describer, transcript] = MainThread::call(
            this,
            [&] {
                auto made = makeFrameDescriber();
                const auto moments = visual->described();
                if (made && !moments.empty()) {
                    setMomentsToDescribe(std::int64_t(moments.size()));
                    setFinishingStage(FinishingStage::looking);
                } else {
                    made.reset();
                }
                return std::pair(std::move(made), transcript_);
            },
            token);
        if (describer) {
            auto described = FrameDescriptions::describe(*visual, transcript, *describer, 2, sleep_, token);
            MainThread::call(
                this, [&] { setDescriptions(std::move(described)); }, token);
        }
        // The picture folder stays: the entry's pictures are copied from it.
        visual->deleteFrames();
    }

    // 3 and 4.
    writeSummary(token);
    MainThread::call(
        this,
        [&] {
            markUnsavedTranscript();
            setPhase(Phase::done);
        },
        token);
}

} // namespace Brevitor
