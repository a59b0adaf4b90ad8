/*
 * Covers the sleep that runs on real time. A stop wakes it early with Cancelled, and zero,
 * negative or NaN lengths return without waiting unless the token is already stopped.
 */
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Concurrency/Sleep.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BrevitorKit;

namespace {

TEST(Sleep, StopWakesTheWaitWithCancelled)
{
    std::stop_source source;
    std::jthread stopper([&source] {
        // Lets the sleep begin first in the usual case; a stop that comes earlier gives the same
        // exception.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(systemSleep(3600, source.get_token()), Cancelled);
    // A wide bound for slow machines, yet far below the 3600 s asked for.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(Sleep, NoWaitForOddLengthsButStoppedTokenThrows)
{
    std::stop_source source;
    EXPECT_NO_THROW(systemSleep(0, source.get_token()));
    EXPECT_NO_THROW(systemSleep(-5, source.get_token()));
    EXPECT_NO_THROW(systemSleep(std::numeric_limits<double>::quiet_NaN(), source.get_token()));
    source.request_stop();
    EXPECT_THROW(systemSleep(0, source.get_token()), Cancelled);
}

} // namespace
