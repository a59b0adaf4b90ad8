/*
 * Checks that recent frames, each put under its time, are kept up to a capacity of at least one,
 * that a lookup finds the frame close to the time asked for, and that both can run on different
 * threads.
 */
#include "BrevitorKit/Capture/FullFrames.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BrevitorKit;

namespace {
Image shade(std::uint8_t value)
{
    return Image::filled(2, 2, value, value, value);
}
} // namespace

TEST(FullFrames, KeepsTheNewestUpToItsCapacity)
{
    FullFrames none(0);
    EXPECT_EQ(none.capacity(), 1);
    none.put(shade(1), 1);
    none.put(shade(2), 2);
    EXPECT_EQ(none.count(), 1u);
    EXPECT_EQ(none.image(2), shade(2));

    FullFrames two(2);
    for (int i = 1; i <= 3; ++i)
        two.put(shade(std::uint8_t(i)), i);
    EXPECT_EQ(two.count(), 2u);
    EXPECT_FALSE(two.image(1));
    EXPECT_EQ(two.image(2), shade(2));
    EXPECT_EQ(two.image(3), shade(3));
    EXPECT_EQ(FullFrames(-5).capacity(), 1);
}

TEST(FullFrames, LooksUpWithinAMillisecondAndPrefersTheNewer)
{
    FullFrames frames(3);
    frames.put(shade(1), 2.0);
    frames.put(shade(9), 7.0);
    struct Case {
        double time;
        std::optional<Image> expected;
    };
    // 2.0005 is half a millisecond off and still found, 2.002 is two off and not; not-a-number
    // matches nothing.
    for (const auto& c : {Case{2.0005, shade(1)}, Case{1.9995, shade(1)}, Case{2.002, std::nullopt}, Case{std::nan(""), std::nullopt}})
        EXPECT_EQ(frames.image(c.time), c.expected) << c.time;
    frames.put(shade(5), 2.0);
    EXPECT_EQ(frames.image(2.0), shade(5));
    frames.put(shade(6), std::nan(""));
    EXPECT_EQ(frames.image(2.0), shade(5));
}

TEST(FullFrames, WritersAndReadersOnTwoThreads)
{
    FullFrames frames(2);
    std::jthread writer([&] {
        for (int i = 0; i < 2000; ++i)
            frames.put(shade(std::uint8_t(i)), i);
    });
    std::size_t found = 0;
    for (int i = 0; i < 2000; ++i) {
        // How many are found depends on how the threads run, so only the count is checked until
        // the writer is joined. The last shade is then 1999 mod 256 = 207.
        if (frames.image(i)) ++found;
        EXPECT_LE(frames.count(), 2u);
    }
    writer.join();
    EXPECT_EQ(frames.image(1999), shade(std::uint8_t(1999)));
    (void)found;
}
