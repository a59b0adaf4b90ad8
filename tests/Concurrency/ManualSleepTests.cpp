/*
 * Covers the hand-driven clock that replaces real waiting in other tests. A sleeper blocks its
 * thread until advance brings the clock to its deadline or its token is stopped. waitUntilSleeping
 * has to come before advance or cancel, or the body might not be asleep yet.
 */
#include "support/ManualSleep.h"

#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using BrevitorKit::Testing::ManualSleep;

namespace {

TEST(ManualSleep, ReturnsOnceTheClockReachesTheDeadline)
{
    ManualSleep sleep;
    const auto startDate = sleep.clock()->now();
    BackgroundTask<void> sleeper("sleeper", [sleeper = sleep.sleeper()](std::stop_token token) { sleeper(5, token); });
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    // Four of the five seconds: the deadline is not reached and the sleeper still counts.
    sleep.advance(4);
    EXPECT_EQ(sleep.sleeping(), 1u);
    sleep.advance(1);
    // Woken at once, before its thread runs on.
    EXPECT_EQ(sleep.sleeping(), 0u);
    // value blocks until the body has returned, and would rethrow a Cancelled.
    EXPECT_NO_THROW(sleeper.value());
    // Records the length asked for, not the steps by which the clock moved.
    EXPECT_EQ(sleep.lengths(), std::vector<double> {5});
    EXPECT_EQ(sleep.clock()->now().timeIntervalSinceReferenceDate, startDate.timeIntervalSinceReferenceDate + 5);
}

TEST(ManualSleep, StopEndsTheSleepWithCancelled)
{
    ManualSleep sleep;
    BackgroundTask<void> sleeper("sleeper", [sleeper = sleep.sleeper()](std::stop_token token) { sleeper(5, token); });
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    sleeper.cancel();
    EXPECT_THROW(sleeper.value(), Cancelled);
    EXPECT_EQ(sleep.sleeping(), 0u);

    std::stop_source stopped;
    stopped.request_stop();
    // Even a sleep of length 0 throws when its token is already stopped.
    EXPECT_THROW(sleep.sleeper()(0, stopped.get_token()), Cancelled);
}

} // namespace
