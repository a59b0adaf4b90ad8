// The quit prompt, the recovery journal loop over a manual sleep with a real journal in a
// temporary folder, and the clearing of the journal once the history has stored the entry.
#include "RecordModelFixture.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PieceTranscribing.h"

#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// The server's answers: each piece gives the segments queued for it, or one over its own span.
class ScriptedServer final : public PieceTranscribing {
public:
    // One call queues the whole answer for one piece, and answers are used up in the order they
    // were queued. An empty list is an answer too, unlike having nothing queued.
    void queue(std::vector<Transcript::Segment> segments)
    {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(segments));
    }

    TranscribedPiece transcribe(
        std::string& pcm, double start, const std::optional<std::string>&, std::stop_token) override
    {
        std::lock_guard lock(mutex_);
        // The length comes from the sound itself, at two bytes a sample and 16000 samples a
        // second. A piece of 64000 bytes that starts at 2 gives one segment from 2 to 4.
        if (answers_.empty()) return {{segment(start, start + double(pcm.size() / 2) / 16000, "piece")}, "en"};
        auto segments = std::move(answers_.front());
        answers_.pop_front();
        return {std::move(segments), "en"};
    }

private:
    // The test queues answers while the transcriber may be asking for one, so both take the lock.
    std::mutex mutex_;
    std::deque<std::vector<Transcript::Segment>> answers_;
};

class RecordJournalTest : public RecordModelTest {
protected:
    // The members below are set before this body runs, so the history path is ready here. Tests
    // that build a second model must set the recovery journal again themselves, as makeModel()
    // doesn't.
    RecordJournalTest()
    {
        makeModel();
        model->setRecovery(RecoveryJournal(history));
        probe->setSourceName("A window");
    }

    // A server transcriber whose pieces are two seconds long.
    std::shared_ptr<CloudTranscriber> useCloud()
    {
        auto cloud = CloudTranscriber::make(server, {1, 2, 0.01f});
        // Model and test share the one transcriber, so a piece finished through the returned
        // pointer shows up in the model's journal segments.
        probe->setCloud(cloud);
        return cloud;
    }

    // One more piece of loud sound that the server has transcribed.
    void finishPiece(CloudTranscriber& cloud)
    {
        // Taken before the sound is appended, so the wait at the end can't miss an answer that
        // comes back at once.
        const auto before = cloud.transcribedSoFar().size();
        // Two seconds at 16000 frames a second, which is one whole piece.
        const std::int64_t frames = 32000;
        auto buffer = *PCMBuffer::make(PCMFormat::speech(), frames);
        buffer.setFrameLength(frames);
        // The samples jump between 0.5 and -0.5, so the piece is loud from end to end while its
        // average stays at zero.
        for (std::int64_t i = 0; i < frames; ++i)
            buffer.floatChannelData(0)[i] = i % 2 ? 0.5f : -0.5f;
        // The start is counted in frames, not seconds: 0, then 32000, then 64000. Successive
        // pieces therefore join without a gap or an overlap.
        cloud.append(AudioChunk(std::move(buffer), pieceStart));
        pieceStart += frames;
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return cloud.transcribedSoFar().size() > before; }));
    }

    // The loop sleeps; the journal's interval passes, the loop's pass on the GUI thread runs and
    // the writer has done what it was asked.
    void tick()
    {
        // Time may only move once the loop sleeps; a loop that starts its sleep after the clock
        // has moved would wait a whole interval more.
        ASSERT_TRUE(sleep.waitUntilSleeping(1));
        sleep.advance(probe->journalInterval());
        // The loop goes back to sleep after its pass, so one sleeper means the pass is over. The
        // file is written apart from that, hence the further wait for the writer.
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return sleep.sleeping() == 1; }));
        waitForWriter();
    }

    // A test that expects no file needs this as much as one that expects it, or a write that is
    // merely late would look like none.
    void waitForWriter()
    {
        ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return probe->journalWritten(); }));
    }

    // Reads through a journal object of its own, so the answer is what lies on disk and not what
    // the model remembers. The tests call this twice in a row and count on the file staying in
    // place.
    std::optional<RecoveredRecording> journal() const { return RecoveryJournal(history).take(); }
    bool journalExists() const { return std::filesystem::exists(history / RecoveryJournal::fileName); }
    // With the file gone, finding it again later proves that a new write took place.
    void removeJournal() { std::filesystem::remove(history / RecoveryJournal::fileName); }

    std::filesystem::path history = folder / "history";
    std::shared_ptr<ScriptedServer> server = std::make_shared<ScriptedServer>();
    std::int64_t pieceStart = 0;
};

} // namespace

// The prompt depends on the phase alone, while work at quit also counts an unsaved transcript. The
// done phase with one is the telling case: nothing to ask, but something to save.
TEST_F(RecordModelTest, QuitPromptsByPhaseAndWorkAtQuit)
{
    auto& model = makeModel();
    const std::vector<std::tuple<Phase, bool, std::optional<std::string>, bool>> cases = {
        {Phase::choosing, false, std::nullopt, false},
        {Phase::ready, false, std::nullopt, false},
        {Phase::recording, false, "Keep Recording", true},
        {Phase::paused, false, "Keep Recording", true},
        {Phase::finishing, false, "Wait", true},
        {Phase::done, false, std::nullopt, false},
        // A transcript without a summary still has to be saved: no prompt, but work.
        {Phase::done, true, std::nullopt, true},
        {Phase::ready, true, std::nullopt, true},
        {Phase::recording, true, "Keep Recording", true},
    };
    for (const auto& [phase, unsaved, keepGoing, work] : cases) {
        probe->setPhase(phase);
        probe->setTranscriptUnsaved(unsaved);
        const auto prompt = model.quitPrompt();
        // No prompt becomes an empty optional, so both outcomes are compared in a single check.
        EXPECT_EQ(prompt ? std::optional(prompt->keepGoing) : std::nullopt, keepGoing) << phaseName(phase);
        EXPECT_EQ(prompt, QuitPrompt::forPhase(phase));
        EXPECT_EQ(model.hasWorkAtQuit(), work) << phaseName(phase) << " " << unsaved;
    }
}

TEST_F(RecordJournalTest, NothingIsWrittenBeforeTheFirstSegmentThenAtTheNextTick)
{
    auto cloud = useCloud();
    probe->setPhase(Phase::recording);
    // The three banked seconds and the stretch since the resume mark add up to the journal's
    // length: 3 + 15 + 15 = 33 by the second tick.
    probe->setBanked(3);
    probe->setResumedAt(sleep.clock()->monotonic());
    probe->startJournal();
    // Kept in a variable because the clock moves on, while the journal must still carry the moment
    // at which the loop was started.
    const auto startedAt = model->recordingStartedAt();
    EXPECT_EQ(startedAt, sleep.clock()->now());
    tick();
    EXPECT_FALSE(journalExists());

    // Two segments answer a single piece, so the journal has to hold segments and not one entry
    // for each piece.
    server->queue({segment(0, 1.5, "Hello"), segment(1.5, 2, "there")});
    finishPiece(*cloud);
    EXPECT_FALSE(journalExists()) << "written before the tick";
    tick();
    EXPECT_EQ(journal(),
        (RecoveredRecording {startedAt, "A window", 33, {segment(0, 1.5, "Hello"), segment(1.5, 2, "there")}}));
    // One sleep when the loop starts and one after each of the two ticks, all of the same length:
    // finishing a piece neither shortens nor restarts the wait.
    EXPECT_EQ(sleep.lengths(), (std::vector<double> {15, 15, 15}));
}

TEST_F(RecordJournalTest, UnchangedSegmentsAreWrittenOnceAndNewOnesAgain)
{
    auto cloud = useCloud();
    probe->setPhase(Phase::recording);
    probe->startJournal();
    finishPiece(*cloud);
    tick();
    ASSERT_TRUE(journalExists());
    // The loop has to compare with what it last wrote and not with the file, or the missing file
    // would be written again at the next tick.
    removeJournal();
    tick();
    EXPECT_FALSE(journalExists()) << "the same segments written twice";

    // A live caption after the last piece is new.
    probe->liveSegments().push_back(segment(2.5, 3, "live"));
    // The server's piece ends at 2 and the caption begins at 2.5, so the caption follows it in the
    // journal.
    tick();
    ASSERT_TRUE(journal());
    EXPECT_EQ(journal()->segments.back().text, "live");
    removeJournal();

    // A live caption whose end moved counts as a change too.
    probe->liveSegments().back().end = 3.5;
    // The number of segments and their texts are as before, so the comparison must take in the
    // times as well.
    tick();
    EXPECT_TRUE(journalExists());
}

TEST_F(RecordJournalTest, WritesWhileRecordingOrPausedOnly)
{
    probe->setPhase(Phase::recording);
    probe->startJournal();
    probe->setPhase(Phase::paused);
    probe->liveSegments().push_back(segment(0, 1, "paused"));
    tick();
    ASSERT_TRUE(journalExists());
    removeJournal();
    for (const auto phase : {Phase::finishing, Phase::ready, Phase::done}) {
        probe->setPhase(phase);
        // Each round adds a segment, so the missing write is due to the phase and not to unchanged
        // segments. The loop itself keeps running in these phases, or tick() would fail.
        probe->liveSegments().push_back(segment(1, 2, "more"));
        tick();
        EXPECT_FALSE(journalExists()) << phaseName(phase);
    }
}

TEST_F(RecordJournalTest, LiveCaptionsAloneAndAfterTheLastServerSegment)
{
    // Without a server transcriber the live captions are the journal.
    probe->liveSegments() = {segment(0, 1, "one"), segment(1, 2, "two")};
    EXPECT_EQ(probe->journalSegments(), probe->liveSegments());
    probe->setPhase(Phase::recording);
    probe->startJournal();
    tick();
    ASSERT_TRUE(journal());
    EXPECT_EQ(journal()->segments, probe->liveSegments());

    // With one, only the captions from the end of its last segment on follow it.
    auto cloud = useCloud();
    server->queue({segment(0, 1, "Server one"), segment(1, 2, "Server two")});
    finishPiece(*cloud);
    probe->liveSegments()
        = {segment(0, 1, "one"), segment(1.5, 2.5, "overlap"), segment(2, 3, "three"), segment(3, 4, "four")};
    // The server's last segment ends at 2. The caption from 1.5 to 2.5 starts before that and is
    // left out whole, not cut; the one that starts at exactly 2 is kept.
    const std::vector<Transcript::Segment> expected
        = {segment(0, 1, "Server one"), segment(1, 2, "Server two"), segment(2, 3, "three"), segment(3, 4, "four")};
    EXPECT_EQ(probe->journalSegments(), expected);
    tick();
    ASSERT_TRUE(journal());
    EXPECT_EQ(journal()->segments, expected);
}

TEST_F(RecordJournalTest, AMediaFileOrNoJournalStartsNoLoop)
{
    probe->setFile(RecordModel::File {"/home/someone/talk.m4a", {"talk.m4a", 60, false, true}});
    probe->startJournal();
    EXPECT_FALSE(model->journal());
    // Asking for a save directly, without the loop, writes nothing for a media file either.
    probe->keepForRecovery({segment(0, 1, "from the file")});
    waitForWriter();
    EXPECT_FALSE(journalExists());

    // The file is taken away first, so the missing journal is the only reason left for the loop
    // not to start.
    probe->setFile(std::nullopt);
    model->setRecovery(std::nullopt);
    probe->startJournal();
    EXPECT_FALSE(model->journal());
    EXPECT_EQ(sleep.sleeping(), 0u);
}

TEST_F(RecordJournalTest, SegmentsWithTimesThatAreNoNumbersWriteNothing)
{
    probe->setPhase(Phase::recording);
    probe->startJournal();
    // One segment has an end that is not a number, the other an infinite start, so both fields are
    // covered.
    probe->liveSegments() = {segment(0, std::numeric_limits<double>::quiet_NaN(), "nan"),
        segment(std::numeric_limits<double>::infinity(), 1, "inf")};
    tick();
    // A second tick succeeds only if the loop went back to sleep after the first, so such times
    // don't end it.
    tick();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordJournalTest, AnUnwritableJournalFolderIsPassedOver)
{
    // A plain file stands where a parent folder is needed, so the history folder can't be created
    // under it. Unlike a folder without write permission, this also fails for a user with full
    // rights.
    std::ofstream(folder / "a file") << "not a folder";
    model->setRecovery(RecoveryJournal(folder / "a file" / "history"));
    probe->setPhase(Phase::recording);
    probe->startJournal();
    probe->liveSegments() = {segment(0, 1, "lost")};
    tick();
    // A changed list makes the second pass try to write again after the first attempt failed.
    probe->liveSegments().push_back(segment(1, 2, "still lost"));
    tick();
    EXPECT_TRUE(model->journal());
}

TEST_F(RecordJournalTest, RestartingTheLoopReplacesTheOldOne)
{
    probe->setPhase(Phase::recording);
    probe->startJournal();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    // The first loop would wake at 15. The restart at 5 moves the next pass to 20.
    sleep.advance(5);
    probe->startJournal();
    // The old loop's sleep is stopped; the new one sleeps a whole interval from now.
    ASSERT_TRUE(
        Brevitor::Testing::handleEventsUntil([&] { return sleep.lengths().size() == 2 && sleep.sleeping() == 1; }));
    probe->liveSegments() = {segment(0, 1, "one")};
    // This brings the clock to 15, when the replaced loop would have woken. A segment is waiting
    // by then, so a file would betray that loop.
    sleep.advance(10);
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return sleep.sleeping() == 1; }));
    waitForWriter();
    EXPECT_FALSE(journalExists());
    // The clock goes from 15 to 30, past the new loop's wake at 20, and the waiting segment is
    // written.
    tick();
    EXPECT_TRUE(journalExists());
}

TEST_F(RecordJournalTest, AModelDestroyedWhileItsLoopSleepsOrWaitsForTheGUIThread)
{
    probe->setPhase(Phase::recording);
    probe->liveSegments() = {segment(0, 1, "one")};
    probe->startJournal();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    // The probe works on the model, so it goes first, here and wherever else a test ends the
    // model.
    probe.reset();
    model.reset();
    // Checked without handling events, so destroying the model must itself end the sleep.
    EXPECT_EQ(sleep.sleeping(), 0u);

    // Its pass is queued on the GUI thread when the model goes: it never runs.
    makeModel();
    model->setRecovery(RecoveryJournal(history));
    probe->setPhase(Phase::recording);
    probe->liveSegments() = {segment(0, 1, "one")};
    probe->startJournal();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    // Wakes the loop, but no events are handled before the model goes, so its pass can't have run
    // on this thread yet.
    sleep.advance(15);
    probe.reset();
    model.reset();
    // Gives anything still queued its chance to run; only then does the missing file mean
    // something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(journalExists());
}

TEST_F(RecordJournalTest, SavesAskedBeforeTheModelGoesReachTheFile)
{
    probe->keepForRecovery({segment(0, 1, "last words")});
    probe.reset();
    model.reset();
    // No wait is possible here, as the probe is gone. The file is complete because destroying the
    // model lets the writer finish first.
    ASSERT_TRUE(journal());
    EXPECT_EQ(journal()->segments.front().text, "last words");
}

TEST_F(RecordJournalTest, TheJournalIsClearedOnlyWhenTheEntryIsStored)
{
    for (const auto& [outcome, cleared] : {std::pair {SaveOutcome::stored, true},
             std::pair {SaveOutcome::keptInMemory, false}, std::pair {SaveOutcome::refused, false}}) {
        // Written anew each round, since the stored outcome removes the file that the next outcome
        // is tested on.
        probe->keepForRecovery({segment(0, 1, "kept")});
        const auto completion = model->clearRecoveryWhenStored(UUID());
        completion(outcome);
        waitForWriter();
        EXPECT_EQ(journalExists(), !cleared) << int(outcome);
    }
    // The count of two matches the two outcomes that leave the journal in place.
    EXPECT_EQ(log.messages("record").size(), 2u);
}

TEST_F(RecordJournalTest, AnOlderEntryNeverClearsANewerRecordingsJournal)
{
    probe->keepForRecovery({segment(0, 1, "first recording")});
    // The completion stands for the saves made up to this point. A save made later puts the
    // journal beyond its reach, whatever the outcome.
    const auto completion = model->clearRecoveryWhenStored(UUID());
    // The next recording writes its journal before the history has answered.
    probe->keepForRecovery({segment(0, 1, "second recording")});
    completion(SaveOutcome::stored);
    waitForWriter();
    ASSERT_TRUE(journal());
    EXPECT_EQ(journal()->segments.front().text, "second recording");

    // Its own completion, made after its last save, clears it.
    model->clearRecoveryWhenStored(UUID())(SaveOutcome::stored);
    waitForWriter();
    EXPECT_FALSE(journalExists());

    // An answer after the model has gone changes nothing.
    const auto late = model->clearRecoveryWhenStored(UUID());
    // The journal was cleared just before, so the file found at the end can only come from this
    // save.
    probe->keepForRecovery({segment(0, 1, "third recording")});
    probe.reset();
    model.reset();
    late(SaveOutcome::stored);
    EXPECT_TRUE(journalExists());
}
