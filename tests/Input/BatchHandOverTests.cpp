/*
 * Runs a producer thread against a consumer on the test's own thread and checks how BatchHandOver
 * orders values, holds back a fast producer and ends. Values go in through send and come out one
 * at a time through receive, until finish ends the stream, with or without an error. A wait has
 * two other ways out: cancel makes send return false, while a stop token makes either side throw
 * Cancelled.
 */
#include "BrevitorKit/Input/BatchHandOver.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(BatchHandOver, ValuesArriveInOrderThenTheEndOrTheFailure)
{
    for (const bool fails : {false, true}) {
        BatchHandOver<int> handOver(4, 8);
        // Fewer than a batch: the end alone releases them.
        std::jthread producer([&] {
            for (int value = 0; value < 3; ++value) ASSERT_TRUE(handOver.send(value, 1, {}));
            handOver.finish(fails ? std::make_exception_ptr(std::runtime_error("broken")) : nullptr);
        });
        std::vector<int> received;
        try {
            while (auto value = handOver.receive({})) received.push_back(*value);
            EXPECT_FALSE(fails);
        } catch (const std::runtime_error&) {
            EXPECT_TRUE(fails);
        }
        EXPECT_EQ(received, (std::vector<int> {0, 1, 2})) << "the failure comes after the values";
    }
}

TEST(BatchHandOver, AProducerAheadByTheCapacityWaitsUntilTheConsumerTakesTheBatch)
{
    BatchHandOver<int> handOver(2, 4);
    std::jthread producer([&] {
        for (int value = 0; value < 1000; ++value) ASSERT_TRUE(handOver.send(value, 1, {}));
        handOver.finish();
    });
    int expected = 0;
    while (auto value = handOver.receive({})) EXPECT_EQ(*value, expected++);
    EXPECT_EQ(expected, 1000);
}

TEST(BatchHandOver, ACancellingConsumerReleasesAWaitingProducer)
{
    BatchHandOver<int> handOver(2, 2);
    bool lastSent = true;
    std::jthread producer([&] {
        int value = 0;
        while (handOver.send(value++, 1, {})) {
        }
        lastSent = false;
    });
    ASSERT_EQ(handOver.receive({}), 0);
    handOver.cancel();
    // Joining first makes the producer's write to lastSent visible here, as the flag is not
    // atomic.
    producer.join();
    EXPECT_FALSE(lastSent);
}

TEST(BatchHandOver, AStopEndsEitherWait)
{
    BatchHandOver<int> handOver(2, 2);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(handOver.receive(stop.get_token()), Cancelled) << "an empty hand-over";
    // Filled with a token that never stops, so only the third send, which has to wait, meets the
    // stop.
    ASSERT_TRUE(handOver.send(1, 1, {}));
    ASSERT_TRUE(handOver.send(2, 1, {}));
    EXPECT_THROW(handOver.send(3, 1, stop.get_token()), Cancelled) << "a full one";
}

} // namespace
