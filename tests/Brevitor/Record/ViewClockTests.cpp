/*
 * Runs the timers of systemTicks() on the real clock, handling events by hand so that their
 * callbacks can arrive.
 */
#include "Brevitor/Record/ViewClock.h"
#include "support/EventWait.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using Brevitor::Testing::handleEventsFor;
using Brevitor::Testing::handleEventsUntil;

TEST(ViewClock, QtTimersRepeatAfterTheirFirstDelayAndSingleShotsFireOncePerStart)
{
    int ticks = 0;
    const auto repeating = systemTicks()->repeating(0.001, [&] { ++ticks; });
    // The first delay is given here, apart from the period above.
    repeating->start(0);
    ASSERT_TRUE(handleEventsUntil([&] { return ticks >= 3; }));
    EXPECT_TRUE(repeating->isActive());
    repeating->stop();
    EXPECT_FALSE(repeating->isActive());

    int shots = 0;
    const auto pause = systemTicks()->singleShot(0.001, [&] { ++shots; });
    pause->start();
    pause->start(); // put off, not doubled
    ASSERT_TRUE(handleEventsUntil([&] { return shots == 1; }));
    EXPECT_FALSE(pause->isActive());
    // Leaves time for a second shot, had the second start added one.
    handleEventsFor(20);
    EXPECT_EQ(shots, 1);
}

TEST(ViewClock, ATimerGoneNeverFires)
{
    int shots = 0;
    auto pause = systemTicks()->singleShot(0, [&] { ++shots; });
    pause->start();
    // Destroyed while its shot is still pending, before events are handled.
    pause.reset();
    handleEventsFor(20);
    EXPECT_EQ(shots, 0);
}
