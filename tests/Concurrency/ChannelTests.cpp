/*
 * Passes values between threads through a queue. By default a send waits for room and a receive
 * for a value; with dropOldest a full queue gives up its front value instead. finish lets waiting
 * values drain before the consumer sees the end or the failure. cancel makes send return false and
 * receive return nothing, whereas a stopped token ends a single wait with Cancelled.
 */
#include "BrevitorKit/Concurrency/Channel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(Channel, DeliversInOrderThenEndsOrFails)
{
    Channel<int> channel;
    // Declared after the channel, so the jthread joins before the channel is destroyed.
    std::jthread producer([&] {
        for (int i = 0; i < 100; ++i) channel.send(i);
        // The failure queues behind the 100 values: the consumer gets them first, and then receive
        // throws.
        channel.finish(std::make_exception_ptr(std::runtime_error("broken")));
    });
    std::vector<int> seen;
    try {
        while (auto value = channel.receive()) seen.push_back(*value);
        FAIL() << "the failure must reach the consumer";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "broken");
    }
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(Channel, DropOldestKeepsTheNewest)
{
    Channel<int> channel(2, Channel<int>::WhenFull::dropOldest);
    // With room for two, sending 2, 3 and 4 pushes out 0, 1 and 2. Each send still reports true,
    // and 3 and 4 remain.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(channel.send(i));
    channel.finish();
    EXPECT_EQ(channel.receive(), 3);
    EXPECT_EQ(channel.receive(), 4);
    EXPECT_EQ(channel.receive(), std::nullopt);
    EXPECT_EQ(channel.droppedCount(), 3u);
}

TEST(Channel, DeliverSaysWhetherAWaitingValueWasReplaced)
{
    Channel<int> channel(1, Channel<int>::WhenFull::dropOldest);
    const auto first = channel.deliver(1);
    EXPECT_TRUE(first.accepted);
    EXPECT_FALSE(first.replacedWaiting);
    const auto second = channel.deliver(2);
    EXPECT_TRUE(second.accepted);
    EXPECT_TRUE(second.replacedWaiting);
    EXPECT_EQ(channel.receive(), 2);
    EXPECT_FALSE(channel.deliver(3).replacedWaiting) << "nothing was waiting";
    channel.finish();
    const auto late = channel.deliver(4);
    // The 3 is still waiting, but a finished channel refuses the new value and leaves the old one
    // in place.
    EXPECT_FALSE(late.accepted);
    EXPECT_FALSE(late.replacedWaiting);
}

TEST(Channel, CancelReleasesAWaitingProducer)
{
    Channel<int> channel(1);
    // Fills the single place, so the next send has to wait.
    channel.send(1);
    std::jthread consumer([&] {
        // Gives the send time to start waiting; should cancel come first, the results are the
        // same.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        channel.cancel();
    });
    EXPECT_FALSE(channel.send(2));
    EXPECT_TRUE(channel.isCancelled());
    // The 1 was still queued: unlike finish, cancel discards what is waiting.
    EXPECT_EQ(channel.receive(), std::nullopt);
}

TEST(Channel, StoppedTokenInterruptsWaits)
{
    Channel<int> channel(1);
    std::stop_source source;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        source.request_stop();
    });
    EXPECT_THROW(channel.receive(source.get_token()), Cancelled);
    // Sent without a token, so it is accepted: the interrupted receive left the channel usable. It
    // also fills the queue for the send below, whose token is already stopped.
    channel.send(1);
    EXPECT_THROW(channel.send(2, source.get_token()), Cancelled);
}

} // namespace
