// The roads a recording of the slide show takes when a part fails: the server, the history
// file, the window. None crashes or hangs, none leaves a frame or picture folder nobody owns, and
// the history file stays sound.
#include "RoadFixture.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::StandInReply;

namespace {

// Marks a file immutable (or no longer): even the superuser's writes to it fail, also through
// descriptors opened before. False where the file system or the user can't.
bool setImmutable(const std::filesystem::path& file, bool immutable)
{
    // Read-only is enough to change the flags, and needed to clear the mark: an immutable file
    // can't be opened for writing.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return false;
    int flags = 0;
    // Setting replaces the whole set of flags, so the present ones are read first and only one bit
    // is changed.
    bool done = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(descriptor);
    return done;
}

class RoadFailureTest : public RoadTest {
protected:
    // Leaves the run and checks that nothing of it stays behind but what the history holds.
    void leavesNothingBehind()
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        ASSERT_NE(model->phase(), Phase::recording);
        ASSERT_NE(model->phase(), Phase::finishing);
        model->startOver();
        EXPECT_TRUE(handleEventsUntil([&] { return frameFolders().empty(); }));
        std::vector<std::filesystem::path> owned;
        // Only entries with pictures own a folder. Comparing both lists finds a folder without an
        // entry as well as an entry without its folder.
        for (const auto& entry : storedEntries())
            if (!entry.pictures.empty()) owned.push_back(wiring->pictures().folder(entry.id));
        // Directory listings come in no fixed order, so both sides are sorted before they are
        // compared.
        std::ranges::sort(owned);
        auto folders = pictureFolders();
        std::ranges::sort(folders);
        EXPECT_EQ(folders, owned);
        EXPECT_EQ(integrityCheck(), "ok");
    }
};

TEST_F(RoadFailureTest, AFailedSummaryOffersARetryAndLeavesATranscriptOnlyEntry)
{
    // A 500 is a failure worth retrying: the transcript stays. The 451 used further down is a
    // refusal and drops it.
    server.respond("POST", "/v1/complete", [](const auto&) {
        return StandInReply::json(500, {{"error", {{"message", "The writer is out of ink."}}}});
    });
    pickSlideShow();
    recordFor(4);
    stopAndFinish();
    ASSERT_EQ(model->phase(), Phase::done);
    ASSERT_TRUE(model->summaryProblem());
    EXPECT_TRUE(model->summaryProblem()->starts_with("The summary couldn't be written: ")) << *model->summaryProblem();
    // Some reason must follow the fixed opening; its wording is left free.
    EXPECT_GT(model->summaryProblem()->size(), std::string_view("The summary couldn't be written: ").size());
    EXPECT_TRUE(model->summaryRetryable());
    EXPECT_EQ(problems, std::vector<std::string> {"summary_failed"});
    EXPECT_TRUE(wiring->outcomes.empty());

    // Picking again hands the transcript on alone; the journal stays until it is stored.
    EXPECT_TRUE(model->transcriptUnsaved());
    ASSERT_TRUE(handleEventsUntil([&] { return probe->journalWritten(); }));
    EXPECT_TRUE(wiring->journalExists());
    // Stays empty if the hand-over never happens, which the comparison with true below tells apart
    // from a journal already gone.
    std::optional<bool> journalAtHandOver;
    // The wrapper must pass the entry on to the hook that was installed, or the history would
    // never answer.
    auto handOver = model->onFinished;
    model->onFinished = [&](const HistoryEntry& entry, SaveCompletion completion) {
        journalAtHandOver = wiring->journalExists();
        handOver(entry, std::move(completion));
    };
    model->choose();
    historyAnswers(1);
    EXPECT_EQ(journalAtHandOver, true);
    EXPECT_EQ(wiring->outcomes, std::vector<SaveOutcome> {SaveOutcome::stored});
    ASSERT_TRUE(handleEventsUntil([&] { return !wiring->journalExists(); }));
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].title.ends_with(" (no summary)")) << entries[0].title;
    EXPECT_TRUE(entries[0].summary.empty());
    ASSERT_TRUE(entries[0].transcript);
    // The transcription itself worked, so the entry holds the server's words and lacks only the
    // summary.
    EXPECT_NE(entries[0].transcript->find("Server words"), std::string::npos);
    leavesNothingBehind();
}

TEST_F(RoadFailureTest, AnEntryTheHistoryFileRefusesKeepsTheJournalAndLosesItsPictures)
{
    pickSlideShow();
    recordFor(4);
    const auto file = historyFolder() / RoadWiring::storeName;
    // With a write-ahead log SQLite commits to the "-wal" file first, so blocking the main file
    // alone would not stop the insert.
    const std::vector<std::filesystem::path> files = {file, file.string() + "-wal"};
    for (const auto& part : files)
        if (!setImmutable(part, true)) GTEST_SKIP() << "this file system or user can't make a file read-only to itself";
    stopAndFinish();
    // A refusal counts as an answer too, so this wait ends without anything stored.
    historyAnswers(1);
    // Undone before the checks and before the temporary folder goes, since an immutable file can't
    // be deleted either.
    for (const auto& part : files)
        setImmutable(part, false);
    EXPECT_EQ(wiring->outcomes, std::vector<SaveOutcome> {SaveOutcome::refused});
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_TRUE(wiring->history().problem());
    ASSERT_TRUE(handleEventsUntil([&] { return probe->journalWritten(); }));
    EXPECT_TRUE(wiring->journalExists());
    EXPECT_TRUE(pictureFolders().empty());
    EXPECT_TRUE(storedEntries().empty());
    leavesNothingBehind();
    // The next launch recovers the recording.
    EXPECT_TRUE(wiring->journal().take());
}

TEST_F(RoadFailureTest, ASummaryTheServerRefusesKeepsNothing)
{
    server.respond("POST", "/v1/complete", [](const auto&) { return StandInReply::json(451, {{"error", "refused"}}); });
    pickSlideShow();
    recordFor(4);
    stopAndFinish();
    EXPECT_EQ(model->notice(), Notice::contentBlocked());
    // Unlike after a failed summary, not even the transcript is left to hand on.
    EXPECT_EQ(model->transcript(), std::nullopt);
    EXPECT_TRUE(handleEventsUntil([&] { return probe->journalWritten() && !wiring->journalExists(); }));
    EXPECT_TRUE(wiring->outcomes.empty());
    EXPECT_TRUE(storedEntries().empty());
    EXPECT_TRUE(handleEventsUntil([&] { return frameFolders().empty(); }));
    leavesNothingBehind();
}

TEST_F(RoadFailureTest, APictureTheServerRefusesAbandonsTheRecording)
{
    server.respond("POST", "/v1/moderate", [](const auto&) { return StandInReply::json(451, {{"error", "refused"}}); });
    pickSlideShow();
    // The wait also ends once the phase leaves recording, so the refusal cuts it short. Otherwise
    // it would last until 10 s of sound, or 10 * 1000 + 30000 = 40000 ms at most. Nothing is
    // stopped by hand afterwards, as the run is already over.
    recordFor(10);
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(model->notice(), Notice::contentBlocked());
    EXPECT_EQ(model->transcript(), std::nullopt);
    EXPECT_TRUE(handleEventsUntil([&] { return probe->journalWritten() && frameFolders().empty(); }));
    EXPECT_FALSE(wiring->journalExists());
    EXPECT_TRUE(wiring->outcomes.empty());
    leavesNothingBehind();
}

TEST_F(RoadFailureTest, DroppedUploadsLeaveTheLiveTranscript)
{
    // Drops the connection without any HTTP answer, unlike the error replies above.
    server.respond("POST", "/v1/transcribe", [](const auto&) { return StandInReply::close(); });
    pickSlideShow();
    recordFor(10);
    stopAndFinish();
    ASSERT_EQ(model->phase(), Phase::done);
    // Every piece failed: the live captions stand in for all of them.
    ASSERT_TRUE(model->transcript());
    EXPECT_FALSE(model->transcript()->segments.empty());
    EXPECT_EQ(model->audioProblem(), std::nullopt);
    historyAnswers(1);
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_EQ(entries[0].transcript, model->transcript()->timestampedText());
    // The server's words are missing, so the stored text can only have come from the live
    // captions.
    EXPECT_EQ(entries[0].transcript->find("Server words"), std::string::npos);
    leavesNothingBehind();
}

TEST_F(RoadFailureTest, TheWindowClosedMidwayStopsTheRecordingWithWhatItHas)
{
    pickSlideShow();
    recordFor(4);
    show->kill();
    // No stop is called: the model must notice the closed window and finish by itself. The limit
    // is the one stopAndFinish uses, since this wait takes in the finishing as well.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::done; }, 120000));
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->kind(), Notice::Kind::stoppedBySystem);
    EXPECT_EQ(model->stopReason(), RecordModel::systemStopReason);
    historyAnswers(1);
    EXPECT_EQ(wiring->outcomes, std::vector<SaveOutcome> {SaveOutcome::stored});
    ASSERT_EQ(storedEntries().size(), 1u);
    // Being cut short does not cost the summary; the entry is as full as after an ordinary stop.
    EXPECT_EQ(storedEntries()[0].summary, roadSummary());
    leavesNothingBehind();
}

} // namespace
