/*
 * Exercises a group that owns background tasks. spawn starts a body, cancelAll asks the present
 * ones to stop without joining them, retire takes over and cancels a task made elsewhere, and
 * destruction stops and joins what is left. Latches and a ManualSleep bring the bodies to known
 * points before the group acts.
 */
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Concurrency/TaskGroup.h"

#include "support/ManualSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <optional>

using namespace BrevitorKit;
using BrevitorKit::Testing::ManualSleep;

namespace {

TEST(TaskGroup, DestroyedWhileItsBodiesAreBlockedStopsAndJoinsThemAll)
{
    // The bodies hold these locals by reference, so they stand outside the inner block and outlive
    // the group that joins the bodies.
    ManualSleep sleep;
    Channel<int> channel;
    std::atomic<int> stopped = 0;
    std::latch waiting(3);
    {
        TaskGroup group;
        group.spawn("sleeps", [&, sleeper = sleep.sleeper()](std::stop_token token) {
            waiting.count_down();
            // The expectation also swallows Cancelled, so the body goes on to the count.
            EXPECT_THROW(sleeper(3600, token), Cancelled);
            ++stopped;
        });
        group.spawn("receives", [&](std::stop_token token) {
            waiting.count_down();
            EXPECT_THROW(channel.receive(token), Cancelled);
            ++stopped;
        });
        group.spawn("waits", [&](std::stop_token token) {
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            waiting.count_down();
            // Nobody notifies and the predicate stays false, so a stop request is the one way out;
            // this wait then returns instead of throwing.
            never.wait(lock, token, [] { return false; });
            ++stopped;
        });
        waiting.wait();
        // The latch shows that the bodies have started, not that they block; for the sleeper this
        // makes sure.
        ASSERT_TRUE(sleep.waitUntilSleeping(1));
    }
    // Had any body outlived the group, it would still be blocked now.
    EXPECT_EQ(stopped, 3);
}

TEST(TaskGroup, CancelAllStopsEveryBodyWithoutWaiting)
{
    ManualSleep sleep;
    std::latch stopped(4);
    TaskGroup group;
    for (int i = 0; i < 4; ++i)
        group.spawn("one-shot", [&, sleeper = sleep.sleeper()](std::stop_token token) {
            try {
                sleeper(3600, token);
            } catch (const Cancelled&) {
                stopped.count_down();
            }
        });
    ASSERT_TRUE(sleep.waitUntilSleeping(4));
    group.cancelAll();
    // Returns once the four bodies have caught Cancelled, while the group still exists: it was the
    // request that ended them, not the destructor.
    stopped.wait();
    EXPECT_EQ(sleep.sleeping(), 0u);
    // A body spawned after cancelAll runs normally.
    std::latch ran(1);
    group.spawn("later", [&](std::stop_token token) {
        EXPECT_FALSE(token.stop_requested());
        ran.count_down();
    });
    ran.wait();
}

TEST(TaskGroup, RetireCancelsATaskAndKeepsItUntilItEnds)
{
    ManualSleep sleep;
    std::latch release(1);
    std::atomic<bool> lastWordSaid = false;
    // Held in an optional so that the test can choose the moment of destruction.
    std::optional<TaskGroup> group(std::in_place);
    BackgroundTask<void> ticker("ticker", [&, sleeper = sleep.sleeper()](std::stop_token token) {
        try {
            sleeper(3600, token);
        } catch (const Cancelled&) {
        }
        // Winding down takes as long as the test wants: retire must not wait for it.
        release.wait();
        lastWordSaid = true;
    });
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    group->retire(std::move(ticker));
    // The body is still held at the latch. Had retire joined it, this line would not be reached.
    EXPECT_FALSE(lastWordSaid);
    // Must come before the reset: destroying the group joins the body, which waits for this latch,
    // so the other order would hang.
    release.count_down();
    group.reset();
    EXPECT_TRUE(lastWordSaid);
}

} // namespace
