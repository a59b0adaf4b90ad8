// Recordings an interruption left behind: at launch each becomes one history entry, and its
// journal goes only once the entry is on disk.
#include "AppStateFixture.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/FileConditions.h"
#include "support/HeldHistoryStore.h"
#include "support/HistoryFixtures.h"

#include <fstream>
#include <stdexcept>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::RecoveredRecording;
using BrevitorKit::RecoveryJournal;
using BrevitorKit::Testing::CapturedLog;
using BrevitorKit::Testing::HeldHistoryStore;

namespace {

// Builds what the tests save as a journal. Segment i runs from 5i to 5i + 4 seconds, so the
// default two cover 0 to 4 and 5 to 9. The segment count comes back in the recovery log line and
// the source name in the entry's title, which is how the tests tell recordings apart. The start
// time is the same for all of them, so it cannot decide their order.
RecoveredRecording recording(const std::string& source, std::size_t segments = 2)
{
    RecoveredRecording kept;
    kept.startedAt = BrevitorKit::Date(800000000);
    kept.sourceName = source;
    kept.seconds = 42;
    for (std::size_t i = 0; i < segments; ++i)
        kept.segments.push_back(
            {double(i) * 5, double(i) * 5 + 4, "Part " + std::to_string(i + 1) + " of the talk.", {}});
    return kept;
}

std::vector<std::string> historyTitles(const HistoryModel& history)
{
    std::vector<std::string> found;
    for (const auto& entry : history.entries())
        found.push_back(entry.title);
    return found;
}

// Looks at the path itself and not at a link's target, so a dangling link still counts as there.
// With the error code passed in, a failed lookup doesn't throw: it gives a status for which
// exists() is false.
bool isThere(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

class AppStateRecovery : public AppStateTest {
protected:
    // The folder has to exist before make(), because the tests put journals and a store file there
    // first and an ofstream creates no directories.
    void SetUp() override { std::filesystem::create_directories(history()); }
    std::filesystem::path journal() const { return history() / RecoveryJournal::fileName; }
};

} // namespace

TEST_F(AppStateRecovery, AnUnfinishedRecordingBecomesOneEntryAndItsJournalGoes)
{
    RecoveryJournal(history()).save(recording("Weekly sync"));
    CapturedLog log;
    auto& state = make();
    ASSERT_TRUE(handleEventsUntil([&] { return state.history().entries().size() == 1; }));
    EXPECT_EQ(historyTitles(state.history()), std::vector<std::string> {"Weekly sync (recovered, no summary)"});
    EXPECT_EQ(log.messages("recovery"),
        std::vector<std::string> {"Recovered an unfinished recording's transcript (2 segments)"});
    // Waited for separately from the entry: the entry showing up in the history doesn't mean the
    // journal set aside has been removed yet.
    ASSERT_TRUE(handleEventsUntil([&] { return AppState::asideJournals(history()).empty(); }));
    EXPECT_FALSE(isThere(journal()));

    // The next launch finds nothing to recover.
    CapturedLog next;
    auto& again = make();
    bool reloaded = false;
    // The count below means something only once the reload has answered. A second copy of the
    // recording in the store would then show as two entries.
    again.history().reload([&] { reloaded = true; });
    ASSERT_TRUE(handleEventsUntil([&] { return reloaded; }));
    EXPECT_EQ(again.history().entries().size(), 1u);
    EXPECT_TRUE(next.messages("recovery").empty());
}

TEST_F(AppStateRecovery, ADamagedOrForeignJournalIsRemovedSilently)
{
    // Three ways to be unreadable as a recording: JSON cut off in the middle, whole JSON with
    // other fields, and bytes that are not JSON.
    for (const char* bytes : {"{\"startedAt\": ", "{\"something\": \"else\"}", "\x89PNG\r\n"}) {
        SCOPED_TRACE(bytes);
        std::ofstream(journal()) << bytes;
        // The same bytes also go under a set-aside name, so each round covers both places a launch
        // looks in.
        std::ofstream(history() / "recording-recovered-20260101T000000.000Z.json") << bytes;
        CapturedLog log;
        auto& state = make();
        // Checked straight after make(), without handling events: the removal has to be finished
        // by the time the state is built.
        EXPECT_FALSE(isThere(journal()));
        EXPECT_TRUE(AppState::asideJournals(history()).empty());
        EXPECT_TRUE(log.messages("recovery").empty());
        EXPECT_TRUE(state.history().entries().empty());
    }
}

TEST_F(AppStateRecovery, ARefusingStoreKeepsTheJournalAndTheEntrysPicturesGo)
{
    RecoveryJournal(history()).save(recording("Design review"));
    auto held = std::make_shared<HeldHistoryStore>();
    // Holding the insert freezes the launch between setting the journal aside and learning whether
    // the entry was stored, so the files can be looked at in that window.
    held->hold(HeldHistoryStore::Operation::insert);
    auto& state = make(held);
    ASSERT_TRUE(held->waitForCalls(HeldHistoryStore::Operation::insert, 1));
    // The journal went aside at once, so no recording of this run can replace it.
    EXPECT_FALSE(isThere(journal()));
    const auto aside = AppState::asideJournals(history());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(BrevitorKit::Testing::modeOf(aside.front()), 0600u);

    // Pictures kept under the entry's id go with its refusal.
    const auto call = held->calls().at(held->callsOf(HeldHistoryStore::Operation::insert).front());
    const auto pictures = state.history().pictureStore->folder(*call.id);
    std::filesystem::create_directories(pictures);
    std::ofstream(pictures / "00001.00.jpg") << "jpeg";
    held->fail(held->callsOf(HeldHistoryStore::Operation::insert).front(), std::runtime_error("disk full"));
    // The refusal has two effects to tell apart: the pictures' folder goes, while the journal
    // stays aside under the same name, as the only copy of the transcript left for the next
    // launch.
    ASSERT_TRUE(handleEventsUntil([&] { return !isThere(pictures); }));
    EXPECT_EQ(AppState::asideJournals(history()), aside);

    // The next launch recovers it from aside, and lets it go once stored.
    auto& again = make();
    ASSERT_TRUE(handleEventsUntil([&] { return AppState::asideJournals(history()).empty(); }));
    EXPECT_EQ(historyTitles(again.history()), std::vector<std::string> {"Design review (recovered, no summary)"});
}

TEST_F(AppStateRecovery, AHistoryInMemoryKeepsTheJournalAndThePictures)
{
    RecoveryJournal(history()).save(recording("Standup"));
    std::ofstream(history() / "History.store") << "not SQLite";
    // This local hides the fixture's member of the same name, hence this->state further down,
    // where the member itself has to be let go.
    auto& state = make();
    ASSERT_TRUE(state.showsHistoryAlert());
    // The recovered entry is listed although it lives only in memory, so being listed is not
    // enough for its journal to go.
    ASSERT_TRUE(handleEventsUntil([&] { return state.history().entries().size() == 1; }));

    // A summary finished in this run stays in memory with its pictures.
    auto entry = BrevitorKit::Testing::minimalEntry();
    const auto pictures = state.history().pictureStore->folder(entry.id);
    std::filesystem::create_directories(pictures);
    std::optional<SaveOutcome> outcome;
    state.record().onFinished(entry, [&](SaveOutcome value) { outcome = value; });
    ASSERT_TRUE(handleEventsUntil([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome, SaveOutcome::keptInMemory);
    EXPECT_TRUE(isThere(pictures));
    // The one journal is the recovered recording's. Neither its own entry nor the summary just
    // finished reached the disk, so it has to outlast this run.
    EXPECT_EQ(AppState::asideJournals(history()).size(), 1u);

    // Once the store opens again, the recording reaches it.
    this->state.reset();
    // Removed only after the first state is gone, so that the next launch finds no file here and
    // can start a fresh store.
    std::filesystem::remove(history() / "History.store");
    auto& again = make();
    ASSERT_TRUE(handleEventsUntil([&] { return AppState::asideJournals(history()).empty(); }));
    EXPECT_FALSE(again.showsHistoryAlert());
    EXPECT_EQ(historyTitles(again.history()), std::vector<std::string> {"Standup (recovered, no summary)"});
}

TEST_F(AppStateRecovery, ARecordingBegunBeforeTheRecoveredEntryIsStoredKeepsItsOwnJournal)
{
    RecoveryJournal(history()).save(recording("Old call"));
    // Kept aside by an earlier launch that could not store it.
    std::filesystem::rename(journal(), history() / "recording-recovered-20250101T000000.000Z.json");
    // save() writes to the one journal path, so each recording is renamed aside before the next is
    // saved. Three segments mark this one in the log: it is saved second but has the oldest stamp
    // in its name.
    RecoveryJournal(history()).save(recording("Older call", 3));
    std::filesystem::rename(journal(), history() / "recording-recovered-20240101T000000.000Z.json");
    RecoveryJournal(history()).save(recording("Last call"));

    auto held = std::make_shared<HeldHistoryStore>(BrevitorKit::SQLiteHistoryStore::inMemory());
    held->hold(HeldHistoryStore::Operation::insert);
    CapturedLog log;
    auto& state = make(held);
    // One insert is enough to wait for: the log already names all three recordings while the first
    // entry is still held.
    ASSERT_TRUE(held->waitForCalls(HeldHistoryStore::Operation::insert, 1));
    // Oldest first.
    EXPECT_EQ(log.messages("recovery"),
        (std::vector<std::string> {"Recovered an unfinished recording's transcript (3 segments)",
            "Recovered an unfinished recording's transcript (2 segments)",
            "Recovered an unfinished recording's transcript (2 segments)"}));

    // A new recording journals while the recovered entries wait for the store.
    ASSERT_TRUE(state.record().recovery().has_value());
    state.record().recovery()->save(recording("New recording", 1));
    // The history writes one entry at a time.
    for (std::size_t count = 1; count <= 3; ++count) {
        // Releasing call count - 1 lets the next insert begin, so the second round waits for two
        // calls in total and releases the one at position 1.
        ASSERT_TRUE(held->waitForCalls(HeldHistoryStore::Operation::insert, count));
        held->release(held->callsOf(HeldHistoryStore::Operation::insert).at(count - 1));
    }
    ASSERT_TRUE(handleEventsUntil([&] { return AppState::asideJournals(history()).empty(); }));
    ASSERT_TRUE(handleEventsUntil([&] { return state.history().entries().size() == 3; }));
    // Had storing a recovered entry cleared the journal path instead of that entry's own file, the
    // new recording would be gone here.
    const auto kept = RecoveryJournal(history()).take();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->sourceName, "New recording");
}
