#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"
#include "BrevitorKit/Platform/Diagnostics/HangWatchdog.h"
#include "support/ManualSleep.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <optional>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// A watchdog with a threshold of 2 s over a manual clock: it wakes every 0.5 s of that clock.
class HangWatchdogTest : public ::testing::Test {
protected:
    HangWatchdogTest()
        : file(RecordFile::create(folder.path(), "2.0 (20)"))
    {
        HangWatchdog::Options options;
        options.threshold = 2;
        options.clock = sleep.clock();
        options.sleep = sleep.sleeper();
        watchdog = std::make_unique<HangWatchdog>(file.get(), options);
    }

    // Moves the clock on and waits until the watchdog has looked and sleeps again.
    void pass(double seconds)
    {
        ASSERT_TRUE(sleep.waitUntilSleeping(1));
        sleep.advance(seconds);
        ASSERT_TRUE(sleep.waitUntilSleeping(1));
    }

    std::vector<DiagnosticPayload::Hang> hangs() const
    {
        std::ifstream stream(file->path(), std::ios::binary);
        const std::string bytes(std::istreambuf_iterator<char>(stream), {});
        const auto payload = DiagnosticRecords::decode(bytes);
        return payload ? payload->hangDiagnostics : std::vector<DiagnosticPayload::Hang>();
    }

    TemporaryFolder folder;
    ManualSleep sleep;
    std::unique_ptr<RecordFile> file;
    std::unique_ptr<HangWatchdog> watchdog;
};

TEST_F(HangWatchdogTest, RecordsAHangFromTheThresholdWithItsDurationUntilTheBeatsReturn)
{
    watchdog->beat();
    for (int step = 0; step < 3; ++step)
        pass(0.5);
    EXPECT_FALSE(watchdog->inHang());
    EXPECT_TRUE(hangs().empty());

    pass(0.5);
    EXPECT_TRUE(watchdog->inHang());
    auto recorded = hangs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_DOUBLE_EQ(recorded[0].hangDuration, 2.0);
    EXPECT_EQ(nlohmann::json::parse(recorded[0].json).at("ended"), false);
    // The GUI thread (this one) was sampled.
    EXPECT_FALSE(Diagnostics::topFrames(recorded[0].callStackTree, 8).empty());

    pass(0.5);
    EXPECT_DOUBLE_EQ(hangs().at(0).hangDuration, 2.5);

    sleep.advance(0.25);
    watchdog->beat();
    pass(0.25);
    EXPECT_FALSE(watchdog->inHang());
    recorded = hangs();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_DOUBLE_EQ(recorded[0].hangDuration, 2.75);
    EXPECT_EQ(nlohmann::json::parse(recorded[0].json).at("ended"), true);

    // Steady beats start nothing more.
    for (int step = 0; step < 8; ++step) {
        watchdog->beat();
        pass(0.5);
    }
    EXPECT_EQ(watchdog->hangsStarted(), 1);
}

TEST_F(HangWatchdogTest, AStopOfTheWholeProcessIsNoHang)
{
    watchdog->beat();
    pass(0.5);
    // The watchdog's own wait overran by 9.5 s: the process was stopped, not the GUI thread.
    pass(10);
    pass(0.5);
    EXPECT_FALSE(watchdog->inHang());
    EXPECT_EQ(watchdog->hangsStarted(), 0);
    EXPECT_TRUE(hangs().empty());
    // The GUI thread still stops answering afterwards: that is a hang again.
    for (int step = 0; step < 3; ++step)
        pass(0.5);
    EXPECT_TRUE(watchdog->inHang());
}

TEST_F(HangWatchdogTest, HangsPastTheSlotsAreNotRecorded)
{
    for (int hang = 0; hang < 6; ++hang) {
        watchdog->beat();
        for (int step = 0; step < 5; ++step)
            pass(0.5);
        ASSERT_TRUE(watchdog->inHang());
        watchdog->beat();
        pass(0.5);
        ASSERT_FALSE(watchdog->inHang());
    }
    EXPECT_EQ(watchdog->hangsStarted(), 6);
    const auto recorded = hangs();
    ASSERT_EQ(recorded.size(), 4u);
    for (const auto& hang : recorded)
        EXPECT_DOUBLE_EQ(hang.hangDuration, 2.5);
}

} // namespace
