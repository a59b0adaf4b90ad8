// Getting ready for the application to end, in each phase: a recording abandoned and its capture
// waited for, a reading or a retry cancelled, a transcript never summarised saved first; and the
// end of every wait once the preparation is cancelled.
#include "FileFixture.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Capture/RecordingCapture.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Concurrency/Channel.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Fixture = MediaFixtures::Fixture;

namespace {

// A capture whose stop returns only once the test lets it.
class HeldCapture final : public RecordingCapture {
public:
    struct Script {
        Channel<CaptureEvent> events {64, Channel<CaptureEvent>::WhenFull::dropOldest};
        std::atomic<int> starts {0};
        std::atomic<int> stops {0};
        std::mutex mutex;
        std::condition_variable released;
        bool holds = true;

        void release()
        {
            std::lock_guard lock(mutex);
            holds = false;
            released.notify_all();
        }
    };

    explicit HeldCapture(std::shared_ptr<Script> script)
        : script_(std::move(script))
    {
    }
    Channel<CaptureEvent>& events() override { return script_->events; }
    PixelSize frameSize() const override { return {640, 360}; }
    void start(std::stop_token) override { ++script_->starts; }
    void stop() override
    {
        ++script_->stops;
        std::unique_lock lock(script_->mutex);
        script_->released.wait(lock, [&] { return !script_->holds; });
        script_->events.finish();
    }
    void setPaused(bool) override { }
    void setUsesVideoArea(bool) override { }

private:
    std::shared_ptr<Script> script_;
};

class RecordQuitTest : public FileTest {
protected:
    RecordQuitTest()
    {
        model->makeCapture
            = [script = capture](const auto&, const CaptureSettings&) { return std::make_unique<HeldCapture>(script); };
        model->makeLiveTranscriber
            = [](LiveTranscriber::SegmentCallback, std::stop_token) { return std::unique_ptr<LiveTranscriber>(); };
        probe->setSourceName("A window");
    }
    ~RecordQuitTest() override
    {
        // A stop still held ends before the model goes.
        capture->release();
    }

    void quits()
    {
        model->prepareToQuit([this] { ++done; });
    }
    // Handles the GUI work queued so far, so that a `done` already on its way has arrived.
    void drained()
    {
        bool reached = false;
        MainThread::post(model.get(), [&] { reached = true; });
        ASSERT_TRUE(handleEventsUntil([&] { return reached; }));
    }
    // `done` came, and only once.
    void doneOnce()
    {
        ASSERT_TRUE(handleEventsUntil([&] { return done > 0; }));
        drained();
        EXPECT_EQ(done, 1);
    }
    // Begins a recording of a picked window and waits until its capture runs.
    void records()
    {
        probe->setFilter(std::make_shared<ContentFilter>());
        probe->setPhase(Phase::ready);
        model->begin();
        ASSERT_TRUE(handleEventsUntil([&] { return capture->starts > 0 && model->stats().isMeasuring(); }));
    }
    // A transcript in the done phase that has no summary and waits to be saved.
    void unsavedTranscript()
    {
        probe->setTranscript(transcriptOf({segment(0, 2, "Notes before quitting.")}));
        probe->setTranscriptUnsaved(true);
        probe->setPhase(Phase::done);
    }
    // A summary backend call that ends only with its token.
    void summaryHeld()
    {
        backend->then([this](const LLMRequest&, std::stop_token token) -> LLMResponse {
            ++writing;
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, token, [] { return false; });
            ++writingEnded;
            throw Cancelled();
        });
    }

    std::shared_ptr<HeldCapture::Script> capture = std::make_shared<HeldCapture::Script>();
    int done = 0;
    std::atomic<int> writing {0};
    std::atomic<int> writingEnded {0};
};

TEST_F(RecordQuitTest, QuittingWhilePausedAbandonsTheRecordingAndWaitsForTheCaptureToStop)
{
    writeJournal();
    records();
    model->togglePause();
    ASSERT_EQ(model->phase(), Phase::paused);

    quits();
    EXPECT_EQ(model->notice(), Notice::failed("Glanceway quit while recording."));
    EXPECT_EQ(model->phase(), Phase::ready) << "the picked window is still there";
    EXPECT_EQ(model->session(), nullptr);
    // Both stops, the abandoning's and the quit's, are under way; the quit waits for them.
    ASSERT_TRUE(handleEventsUntil([&] { return capture->stops == 2; }));
    drained();
    EXPECT_EQ(done, 0);

    capture->release();
    doneOnce();
    EXPECT_TRUE(entries.empty());
    journalSettles();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordQuitTest, ACaptureWhoseStopNeverReturnsHoldsTheQuitOnlyUntilItIsCancelled)
{
    records();
    quits();
    ASSERT_TRUE(handleEventsUntil([&] { return capture->stops == 2; }));
    drained();
    EXPECT_EQ(done, 0);
    model->cancelQuitPreparation();
    doneOnce();
    EXPECT_EQ(capture->stops, 2) << "the stops go on by themselves";

    // A later preparation is not cancelled by the earlier cancel.
    unsavedTranscript();
    std::vector<SaveCompletion> saves;
    model->saveBeforeQuit
        = [&](const HistoryEntry&, SaveCompletion completion) { saves.push_back(std::move(completion)); };
    done = 0;
    quits();
    ASSERT_EQ(saves.size(), 1u);
    drained();
    EXPECT_EQ(done, 0);
    saves[0](SaveOutcome::stored);
    doneOnce();
}

TEST_F(RecordQuitTest, QuittingWhileFinishingCancelsTheRetryAndLeavesTheJournalWithTheFinalTranscript)
{
    // A recording whose summary failed is being written again.
    probe->setTranscript(transcriptOf({segment(0, 2, "The final transcript.")}));
    probe->keepForRecovery(model->transcript()->segments);
    journalSettles();
    probe->setSummaryRetryable(true);
    probe->setPhase(Phase::done);
    summaryHeld();
    model->retrySummary();
    ASSERT_TRUE(handleEventsUntil([&] { return writing == 1; }));
    ASSERT_EQ(model->phase(), Phase::finishing);

    quits();
    EXPECT_EQ(model->retrying(), std::nullopt);
    doneOnce();
    ASSERT_TRUE(handleEventsUntil([&] { return writingEnded == 1; }));
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_TRUE(entries.empty());
    journalSettles();
    ASSERT_TRUE(journalExists());
    const auto kept = model->recovery()->take();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->segments, model->transcript()->segments);
}

TEST_F(RecordQuitTest, QuittingWhileAFileIsReadCancelsTheReading)
{
    server.script("POST", "/v1/transcribe", StandInReply::never());
    const auto video = media(Fixture::video);
    opens(video);
    model->read(video, model->file()->source);
    ASSERT_TRUE(server.waitForRequests(1));

    quits();
    EXPECT_EQ(model->fileTask(), std::nullopt);
    doneOnce();
    ASSERT_TRUE(handleEventsUntil([&] { return noFrameFolders(); }));
    drained();
    EXPECT_EQ(model->notice(), std::nullopt);
    EXPECT_TRUE(entries.empty());
}

TEST_F(RecordQuitTest, ATranscriptNeverSummarisedIsSavedBeforeQuitting)
{
    writeJournal();
    unsavedTranscript();
    std::vector<HistoryEntry> saved;
    std::vector<SaveCompletion> answers;
    model->saveBeforeQuit = [&](const HistoryEntry& entry, SaveCompletion completion) {
        saved.push_back(entry);
        answers.push_back(std::move(completion));
    };

    quits();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].title, "A window (no summary)");
    EXPECT_EQ(saved[0].transcript, "[0:00] Notes before quitting.");
    EXPECT_TRUE(entries.empty()) << "the history's usual hand-over is not used";
    EXPECT_FALSE(model->transcriptUnsaved());
    drained();
    EXPECT_EQ(done, 0) << "the answer is waited for";
    journalSettles();
    EXPECT_TRUE(journalExists());
    answers[0](SaveOutcome::stored);
    doneOnce();
    journalSettles();
    EXPECT_FALSE(journalExists());

    // Without a save for quitting, the history's usual hand-over takes it, and nobody waits.
    writeJournal();
    unsavedTranscript();
    model->saveBeforeQuit = nullptr;
    done = 0;
    quits();
    doneOnce();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "A window (no summary)");
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordQuitTest, ASaveThatNeverAnswersHoldsTheQuitOnlyUntilItIsCancelled)
{
    writeJournal();
    unsavedTranscript();
    SaveCompletion late;
    model->saveBeforeQuit = [&](const HistoryEntry&, SaveCompletion completion) { late = std::move(completion); };

    quits();
    drained();
    EXPECT_EQ(done, 0);
    model->cancelQuitPreparation();
    doneOnce();
    journalSettles();
    EXPECT_TRUE(journalExists()) << "nothing said the entry was stored";

    // The save ran on: its late answer still settles the journal.
    ASSERT_TRUE(late);
    late(SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordQuitTest, DoneComesOnceInEveryPhaseWithNothingToWaitFor)
{
    for (const auto phase : {Phase::choosing, Phase::ready, Phase::finishing, Phase::done}) {
        probe->setPhase(phase);
        done = 0;
        quits();
        doneOnce();
        EXPECT_EQ(model->phase(), phase);
        EXPECT_EQ(model->notice(), std::nullopt);
    }
    // A recording with no capture yet has nothing to wait for either.
    probe->setPhase(Phase::recording);
    done = 0;
    quits();
    doneOnce();
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_TRUE(entries.empty());
}

} // namespace
