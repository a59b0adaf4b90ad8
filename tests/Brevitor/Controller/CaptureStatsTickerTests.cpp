/*
 * Drives the measuring ticker of CaptureStats by hand: ManualSleep supplies both the clock and the
 * sleep, and ScriptedMetrics supplies the readings, so processor shares come out as exact numbers.
 * The ticker reads and sleeps on its own thread, while its samples reach the object as events on
 * the test's thread. A test therefore starts measuring, waits until the ticker sleeps, moves the
 * time on and then handles events before it looks at the figures. The last test leaves the metrics
 * and heat sources at their defaults and measures the real process.
 */
#include "Brevitor/Controller/CaptureStats.h"

#include "support/EventWait.h"
#include "support/ManualSleep.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

using namespace Brevitor;
using namespace BrevitorKit;
using Brevitor::Testing::handleEventsUntil;
using BrevitorKit::Testing::ManualSleep;

namespace {

// Memory figures are in units of 2^20 bytes, so a footprint of 300 * mebibytes is expected as 300.
constexpr std::uint64_t mebibytes = 1 << 20;

// Readings handed out one by one, the last one again once they run out; a missing one fails.
class ScriptedMetrics {
public:
    // Needs at least one reading, since read() falls back on the last one.
    explicit ScriptedMetrics(std::vector<std::optional<ProcessMetrics>> readings)
        : readings_(std::move(readings))
    {
    }

    // With two readings, the third call takes index min(2, 1) = 1, the last one again. The lock is
    // needed because the ticker's thread reads while the test asks for reads().
    ProcessMetrics read()
    {
        std::lock_guard lock(mutex_);
        const auto reading = readings_[std::min(reads_, readings_.size() - 1)];
        // Counted before the throw, so a failed reading is used up and the next call moves on to
        // the one after it.
        ++reads_;
        if (!reading) throw std::runtime_error("statm is gone");
        return *reading;
    }

    std::size_t reads() const
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::optional<ProcessMetrics>> readings_;
    std::size_t reads_ = 0;
};

// What a ticker test needs around its CaptureStats. The tests declare it before that object, so
// the sleep is still there when the object stops and joins its ticker.
struct Ticking {
    explicit Ticking(std::vector<std::optional<ProcessMetrics>> readings)
        : metrics(std::make_shared<ScriptedMetrics>(std::move(readings)))
    {
    }

    CaptureStats::Sources sources()
    {
        CaptureStats::Sources sources;
        // The lambdas hold shared pointers of their own, not this struct, so the script and the
        // heat live as long as the sources do.
        sources.metrics = [metrics = metrics] { return metrics->read(); };
        sources.thermalState = [heat = heat] { return ThermalState(heat->load()); };
        sources.clock = sleep.clock();
        sources.sleep = sleep.sleeper();
        return sources;
    }

    // One second passes: the ticker samples, sleeps again, and its sample is added here.
    void tick(double seconds = 1)
    {
        sleep.advance(seconds);
        // Sleeping again means that the ticker is done with its sample, so the event is already
        // waiting when the next line delivers it. Without this wait the two threads would race.
        ASSERT_TRUE(sleep.waitUntilSleeping(1));
        QCoreApplication::sendPostedEvents();
    }

    ManualSleep sleep;
    std::shared_ptr<ScriptedMetrics> metrics;
    // Atomic, because the test sets the heat while the ticker's thread may be running.
    std::shared_ptr<std::atomic<int>> heat = std::make_shared<std::atomic<int>>(0);
};

// Takes the processor time first, while ProcessMetrics begins with the footprint; the order is
// swapped here.
ProcessMetrics reading(double cpuSeconds, std::uint64_t footprint = 0) { return {footprint, cpuSeconds}; }

TEST(CaptureStatsTicker, SamplesEverySecondWithTheirAverageAndPeaks)
{
    // Four readings make three samples, as the first is only the base for the next: 10 to 10.5 in
    // one second is 50 %, 10.5 to 11.5 is 100 % and 11.5 to 11.75 is 25 %. The memory peak is the
    // second reading, not the last.
    Ticking ticking({reading(10, 100 * mebibytes), reading(10.5, 300 * mebibytes), reading(11.5, 200 * mebibytes),
        reading(11.75, 250 * mebibytes)});
    CaptureStats stats(ticking.sources());
    stats.startedMeasuring();
    EXPECT_TRUE(stats.isMeasuring());
    // The base reading must be taken and the sleep begun before time moves, or the first second
    // would be lost.
    ASSERT_TRUE(ticking.sleep.waitUntilSleeping(1));

    const int heats[] = {int(ThermalState::fair), int(ThermalState::serious), int(ThermalState::nominal)};
    for (const int heat : heats) {
        *ticking.heat = heat;
        ticking.tick();
    }
    EXPECT_EQ(stats.samples(), (std::vector<double> {50, 100, 25}));
    EXPECT_DOUBLE_EQ(stats.averageCPU(), 175.0 / 3);
    EXPECT_EQ(stats.peakCPU(), 100);
    EXPECT_EQ(stats.peakMemoryMB(), 300);
    // The heat only rises.
    EXPECT_EQ(stats.worstHeat(), ThermalState::serious);
    for (const double length : ticking.sleep.lengths())
        EXPECT_EQ(length, 1);
}

TEST(CaptureStatsTicker, BadClocksAndReadingsGiveNoNonsense)
{
    constexpr auto huge = std::numeric_limits<std::uint64_t>::max();
    // Six ticks follow the base reading, and the missing reading yields no sample, which leaves
    // the five counted at the end.
    Ticking ticking({reading(10), reading(11), std::nullopt, reading(13), reading(12), reading(1e300, huge),
        reading(std::nan(""))});
    CaptureStats stats(ticking.sources());
    stats.startedMeasuring();
    ASSERT_TRUE(ticking.sleep.waitUntilSleeping(1));

    const auto& clock = ticking.sleep.clock();
    // The date stands still while a second passes: a span that is not positive gives 0 %.
    clock->setNow(Date(clock->now().timeIntervalSinceReferenceDate - 1));
    // The reading of 11 still becomes the new base, although its sample is 0.
    ticking.tick();
    EXPECT_EQ(stats.samples(), (std::vector<double> {0}));

    // A failed reading gives no sample; the next one covers both seconds.
    ticking.tick();
    EXPECT_EQ(stats.samples().size(), 1u);
    // From 11 to 13 over two seconds is 100 %; dividing by one second would give 200.
    ticking.tick();
    EXPECT_EQ(stats.samples().back(), 100);

    // Processor time that goes back counts 0; huge readings stay numbers.
    ticking.tick();
    EXPECT_EQ(stats.samples().back(), 0);
    // About 1e300 processor seconds in one second is roughly 1e302 %, still a finite double.
    ticking.tick();
    EXPECT_GT(stats.peakCPU(), 1e300);
    EXPECT_DOUBLE_EQ(stats.peakMemoryMB(), double(huge) / mebibytes);

    // The date goes back.
    clock->setNow(Date(clock->now().timeIntervalSinceReferenceDate - 3600));
    // The processor time is not a number here and the span is negative; the sample must still be
    // 0.
    ticking.tick();
    EXPECT_EQ(stats.samples().back(), 0);
    EXPECT_EQ(stats.samples().size(), 5u);
}

TEST(CaptureStatsTicker, AStopThatInterruptsTheSleepStillYieldsOneLastSample)
{
    Ticking ticking({reading(10, 100 * mebibytes), reading(10.2, 250 * mebibytes)});
    CaptureStats stats(ticking.sources());
    int tickerChanges = 0;
    QObject::connect(&stats, &CaptureStats::tickerChanged, [&] { ++tickerChanges; });
    stats.startedMeasuring();
    ASSERT_TRUE(ticking.sleep.waitUntilSleeping(1));

    stats.stopMeasuring();
    EXPECT_FALSE(stats.isMeasuring());
    // One change for the start and one for the stop, the latter sent before the last sample has
    // arrived.
    EXPECT_EQ(tickerChanges, 2);
    // A short run keeps its figures.
    ASSERT_TRUE(handleEventsUntil([&] { return stats.samples().size() == 1; }));
    EXPECT_EQ(stats.peakMemoryMB(), 250);
    // The base reading and the one taken on stopping.
    EXPECT_EQ(ticking.metrics->reads(), 2u);

    // And then nothing more.
    ticking.sleep.advance(10);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(ticking.sleep.sleeping(), 0u);
    EXPECT_EQ(stats.samples().size(), 1u);
    EXPECT_EQ(ticking.metrics->reads(), 2u);
    // Stopping again while stopped changes nothing and sends no signal.
    stats.stopMeasuring();
    EXPECT_EQ(tickerChanges, 2);
}

TEST(CaptureStatsTicker, ResetWhileTickingStartsANewAverage)
{
    Ticking ticking({reading(10), reading(11), reading(11.5), reading(11.75)});
    CaptureStats stats(ticking.sources());
    stats.startedMeasuring();
    ASSERT_TRUE(ticking.sleep.waitUntilSleeping(1));
    ticking.tick();
    ticking.tick();
    EXPECT_EQ(stats.samples(), (std::vector<double> {100, 50}));

    stats.reset();
    EXPECT_TRUE(stats.samples().empty());
    EXPECT_EQ(stats.averageCPU(), 0);
    EXPECT_TRUE(stats.isMeasuring());
    // The base reading outlives the reset: 11.5 to 11.75 gives 25 %. The average covers this
    // sample alone; with the two dropped ones it would be 175 / 3.
    ticking.tick();
    EXPECT_EQ(stats.samples(), (std::vector<double> {25}));
    EXPECT_EQ(stats.averageCPU(), 25);
}

TEST(CaptureStatsTicker, NoTickOnceTheObjectIsGone)
{
    Ticking ticking({reading(10)});
    auto* stats = new CaptureStats(ticking.sources());
    stats->startedMeasuring();
    ASSERT_TRUE(ticking.sleep.waitUntilSleeping(1));
    // Going, it stops the ticker and joins it; the last sample finds it gone.
    delete stats;
    // Taken after the delete, because stopping may itself cause one more reading. From here on the
    // number must stand still.
    const auto reads = ticking.metrics->reads();
    EXPECT_EQ(ticking.sleep.sleeping(), 0u);
    QCoreApplication::sendPostedEvents();
    ticking.sleep.advance(10);
    EXPECT_EQ(ticking.metrics->reads(), reads);
}

TEST(CaptureStatsTicker, MeasuresThisProcess)
{
    ManualSleep sleep;
    CaptureStats::Sources sources;
    // The seconds are manual but the processor time is real, so the share can't be predicted and
    // only bounds are checked.
    sources.clock = sleep.clock();
    sources.sleep = sleep.sleeper();
    CaptureStats stats(sources);
    stats.startedMeasuring();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    sleep.advance(1);
    ASSERT_TRUE(handleEventsUntil([&] { return stats.samples().size() == 1; }));
    EXPECT_GE(stats.samples()[0], 0);
    EXPECT_GT(stats.peakMemoryMB(), 1);
    EXPECT_GE(int(stats.worstHeat()), int(ThermalState::nominal));
    EXPECT_LE(int(stats.worstHeat()), int(ThermalState::critical));
}

} // namespace
