/*
 * Checks that scaling reuses its context for equal sizes, limits how many it keeps and refuses
 * unusable destinations.
 */
#include "BrevitorKit/Platform/Imaging/ImageScaler.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

TEST(ImageScaler, ReusesOneContextPerPairOfSizesAndKeepsFew)
{
    ImageScaler scaler;
    const auto source = Image::filled(64, 32, 10, 20, 30);
    std::vector<std::uint8_t> destination(32 * 16 * 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(scaler.scale(source, destination.data(), 32, 16, 32 * 4));
    EXPECT_EQ(scaler.contextCount(), 1u);
    EXPECT_EQ(destination[0], 10);
    // The third byte of the last pixel in the first row.
    EXPECT_EQ(destination[4 * 31 + 2], 30);
    EXPECT_EQ(destination[3], 255);
    // Ten widths make ten new size pairs, more than may be kept.
    for (int width = 2; width <= 20; width += 2)
        ASSERT_TRUE(scaler.scale(source, destination.data(), width, 4, 32 * 4));
    EXPECT_LE(scaler.contextCount(), 6u);
    // A row of 32 pixels needs 128 bytes, but the stride gives 124.
    EXPECT_FALSE(scaler.scale(source, destination.data(), 32, 16, 31 * 4));
    EXPECT_FALSE(scaler.scale(source, nullptr, 32, 16, 32 * 4));
}
