// A recording killed mid-way: the recovery journal holds its transcript to within one journal
// period (15 s) and one segment of the kill, and the next launch's entry of it is stored.
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "support/ChildProcess.h"
#include "support/SlideShow.h"
#include "support/TemporaryFolder.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

TEST(RoadCrash, AKilledRecordingLeavesItsTranscriptToWithinOneJournalPeriod)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    TemporaryFolder folder;
    const auto history = folder / "history";
    std::filesystem::create_directories(history);
    SlideShow show(40, 40, 640, 360);
    Playback playback(spokenTrack(50));
    Child recorder(BREVITOR_ROAD_RECORDER,
        {std::to_string(show.window()), std::to_string(show.width()), std::to_string(show.height()), history.string()},
        {"XDG_CACHE_HOME=" + (folder / "cache").string()}, folder / "recorder.log");
    ASSERT_TRUE(recorder.started());

    // Killed after about 40 s of sound: the journal was written at about 15 and 30 s.
    double heard = 0;
    while (heard < 40) {
        const auto line = recorder.readLine();
        ASSERT_TRUE(line) << "the recorder ended early: " << recorder.wait().status;
        if (line->starts_with("heard ")) heard = std::stod(line->substr(6));
    }
    recorder.kill(SIGKILL);
    EXPECT_EQ(recorder.wait().signal, SIGKILL);

    const auto recovered = RecoveryJournal(history).take();
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->sourceName, "A window");
    ASSERT_FALSE(recovered->segments.empty());
    EXPECT_GE(recovered->segments.back().end, heard - 15 - 1);
    EXPECT_LE(recovered->segments.back().end, heard);
    // Every second heard up to there, in order.
    for (std::size_t i = 0; i < recovered->segments.size(); ++i)
        EXPECT_EQ(recovered->segments[i].text, "second " + std::to_string(i + 1)) << i;

    auto store = SQLiteHistoryStore::onDisk(history / "History.store");
    store->insert(recovered->historyEntry(), {});
    const auto entries = store->list(std::nullopt, std::nullopt, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "A window (recovered, no summary)");
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_NE(entries[0].transcript->find("second 1"), std::string::npos);
}

} // namespace
