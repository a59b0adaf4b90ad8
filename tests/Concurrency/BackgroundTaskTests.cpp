/*
 * Drives a handle that runs a body on a named thread and gives it a stop token. cancel asks the
 * body to stop, wait blocks until it ends, and value also returns its result or rethrows its
 * failure. Destroying the handle or assigning over it stops the body and joins its thread. Time
 * comes from a ManualSleep, so a test first waits until the body sleeps and then cancels it or
 * advances the clock.
 */
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "support/ManualSleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <stdexcept>
#include <string>

#include <pthread.h>

using namespace BrevitorKit;
using BrevitorKit::Testing::ManualSleep;

namespace {

TEST(BackgroundTask, CancelEndsASleepingBodyAtOnce)
{
    // Declared before the task and therefore destroyed after it, when the body has already been
    // joined.
    ManualSleep sleep;
    BackgroundTask<void> task("sleeper", [sleeper = sleep.sleeper()](std::stop_token token) { sleeper(3600, token); });
    // Without this the cancel could arrive before the body sleeps, and the wake-up would go
    // untested.
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    EXPECT_FALSE(task.isFinished());
    task.cancel();
    task.wait();
    EXPECT_TRUE(task.isFinished());
    EXPECT_TRUE(task.isCancelled());
    // The body's own sleep ended it with Cancelled: that is its failure.
    EXPECT_THROW(task.value(), Cancelled);
}

TEST(BackgroundTask, ValueGivesTheResultOrRethrowsTheFailure)
{
    BackgroundTask<std::string> answer("answer", [](std::stop_token) { return std::string("forty-two"); });
    EXPECT_EQ(answer.value(), "forty-two");
    // Reading the result does not use it up.
    EXPECT_EQ(answer.value(), "forty-two"); // asked again

    BackgroundTask<int> broken("broken", [](std::stop_token) -> int { throw std::runtime_error("no disk"); });
    // The body threw, yet wait returns normally; the failure is kept for value.
    broken.wait(); // waiting is not failing
    EXPECT_TRUE(broken.isFinished());
    try {
        broken.value();
        FAIL() << "the body's failure must reach the caller";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "no disk");
    }
}

TEST(BackgroundTask, WaitAndValueEndOnTheCallersToken)
{
    ManualSleep sleep;
    BackgroundTask<int> task("long", [sleeper = sleep.sleeper()](std::stop_token token) {
        sleeper(3600, token);
        return 1;
    });
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    std::stop_source caller;
    caller.request_stop();
    // The caller's token is already stopped while the body still sleeps, so both calls give up on
    // that token alone.
    EXPECT_THROW(task.wait(caller.get_token()), Cancelled);
    EXPECT_THROW(task.value(caller.get_token()), Cancelled);
    // Only the caller gave up: the body sleeps on.
    EXPECT_FALSE(task.isFinished());
    EXPECT_EQ(sleep.sleeping(), 1u);
    // The full hour passes at once and the body returns 1, so the abandoned waits did no harm to
    // the task.
    sleep.advance(3600);
    EXPECT_EQ(task.value(), 1);
}

TEST(BackgroundTask, DestroyingOrReplacingTheHandleStopsAndJoinsTheBody)
{
    ManualSleep sleep;
    // Raised on the body threads and read on this one, hence atomic. Joining before each read
    // makes the count final.
    std::atomic<int> ended = 0;
    auto body = [&ended, sleeper = sleep.sleeper()](std::stop_token token) {
        // Catching Cancelled here lets the body reach the count after a stop as well.
        try {
            sleeper(3600, token);
        } catch (const Cancelled&) {
        }
        ++ended;
    };
    std::optional<BackgroundTask<void>> held;
    held.emplace("first", body);
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    *held = BackgroundTask<void>("second", body);
    // The first body has ended and its thread is joined before the assignment returns.
    EXPECT_EQ(ended, 1);
    // The new task is built before the old one is stopped, so two bodies may overlap for a moment;
    // by now the first has left its sleep.
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    held.reset();
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(sleep.sleeping(), 0u);
}

TEST(BackgroundTask, HandlesCompareByIdentity)
{
    auto body = [](std::stop_token) {};
    BackgroundTask<void> first("a", body);
    BackgroundTask<void> second("a", body);
    EXPECT_TRUE(first == first);
    // The same name and the same body still make two different tasks.
    EXPECT_FALSE(first == second);
    BackgroundTask<void> moved(std::move(first));
    EXPECT_TRUE(moved == moved);
    EXPECT_FALSE(moved == second);
}

TEST(BackgroundTask, NamesItsThreadWithinFifteenBytes)
{
    struct Case {
        std::string name;
        std::string expected;
    };
    // Linux keeps a thread name in 16 bytes with the closing zero, which leaves fifteen. The
    // second name has 18 bytes and loses three; in the third, the "ü" would take bytes 15 and 16.
    const Case cases[] = {
        {"ticker", "ticker"},
        {"CaptureStatsTicker", "CaptureStatsTic"},
        // "ü" would straddle the fifteenth byte: it goes whole.
        {"abcdefghijklmn\xC3\xBC", "abcdefghijklmn"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(threadName(name), expected) << name;
        // The body asks for the name of the thread it runs on, so this also shows that the name is
        // set before the body starts.
        BackgroundTask<std::string> task(name, [](std::stop_token) {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            return std::string(buffer);
        });
        EXPECT_EQ(task.value(), expected) << name;
    }
}

} // namespace
