/*
 * Checks the measurements that tell silent sound and blank or black pictures from real content.
 * Small builders make PCM buffers and grey images with known samples, and the tests compare level,
 * luminance and the yes-or-no checks with values worked out by hand. Audio level is the root mean
 * square over the valid frames of channel 0, on a scale where full amplitude is 1. Picture checks
 * rest on grey values divided by 255: their spread decides blank and their maximum decides black.
 */
#include "BrevitorKit/Capture/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BrevitorKit;

namespace {

// Fills channel 0 alone. The sample count serves as both capacity and frame length, so an empty
// vector gives a buffer with no valid frames.
PCMBuffer interleavedFloats(std::vector<float> samples, std::int64_t channels = 1)
{
    auto buffer = *PCMBuffer::make({16000, channels, PCMFormat::Sample::float32}, std::int64_t(samples.size()));
    // The level covers valid frames only, so the length must be set for the samples to count.
    buffer.setFrameLength(std::int64_t(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    return buffer;
}

PCMBuffer int16s(std::int16_t value, std::int64_t frames)
{
    auto buffer = *PCMBuffer::make({48000, 1, PCMFormat::Sample::int16}, frames);
    buffer.setFrameLength(frames);
    std::fill_n(buffer.int16ChannelData(0), frames, value);
    return buffer;
}

TEST(SignalChecks, LevelIsTheRMSOfChannelZero)
{
    EXPECT_EQ(SignalChecks::level(interleavedFloats({})), 0.0f);
    EXPECT_FLOAT_EQ(SignalChecks::level(interleavedFloats({1, -1, 1, -1, 1, -1, 1})), 1.0f);
    // Two squares of 0.25 over five frames give a mean of 0.5 / 5 = 0.1.
    EXPECT_FLOAT_EQ(SignalChecks::level(interleavedFloats({0.5f, 0, 0, 0, 0.5f})), std::sqrt(0.1f));
    EXPECT_FLOAT_EQ(SignalChecks::level(int16s(98, 1000)), 98.0f / 32767.0f);
    // 98 / 32767 is about 0.00299 and 99 / 32767 about 0.00302, so the two values sit on either
    // side of 0.003.
    EXPECT_LT(SignalChecks::level(int16s(98, 1000)), 0.003f);
    EXPECT_GT(SignalChecks::level(int16s(99, 1000)), 0.003f);
    // Integer samples are divided by 32767, not 32768, which makes -32767 exactly full scale.
    EXPECT_FLOAT_EQ(SignalChecks::level(int16s(-32767, 3)), 1.0f);
    EXPECT_EQ(SignalChecks::level(int16s(500, 0)), 0.0f);
}

TEST(SignalChecks, OnlyValidFramesOfTheFirstChannelCount)
{
    auto buffer = *PCMBuffer::make({16000, 2, PCMFormat::Sample::float32}, 10);
    std::fill_n(buffer.floatChannelData(0), 10, 0.25f);
    std::fill_n(buffer.floatChannelData(1), 10, 1.0f);
    buffer.floatChannelData(0)[9] = 1.0f; // beyond the frame length
    buffer.setFrameLength(9);
    // Counting the tenth frame would give sqrt((9 × 0.0625 + 1) / 10), about 0.395, and mixing in
    // channel 1 would raise the level as well.
    EXPECT_FLOAT_EQ(SignalChecks::level(buffer), 0.25f);
}

TEST(SignalChecks, SquaresAreSummedInDoublePrecision)
{
    // A million equal samples: a float sum would drift far from the exact level.
    std::vector<float> samples(1'000'003, 0.1f);
    // Near a sum of 10000 neighbouring floats are about 0.001 apart, so adding 0.01 in float could
    // be off by some 5 % at each step.
    EXPECT_NEAR(SignalChecks::level(interleavedFloats(samples)), 0.1f, 1e-7);
}

} // namespace

namespace {

// A 32 × 32 picture renders to itself: each pixel's grey value is the given byte.
Image greyPicture(const std::vector<std::uint8_t>& values, int width = 32, int height = 32)
{
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // With equal colour bytes the channel order does not matter, and the grey weights 77 + 150
        // + 29 = 256 give back exactly the value v. Pixels past the end of values stay zero in all
        // four bytes.
        bytes[4 * i] = bytes[4 * i + 1] = bytes[4 * i + 2] = values[i];
        bytes[4 * i + 3] = 255;
    }
    return Image(width, height, std::size_t(width) * 4, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

// 1024 values fill the default 32 × 32 picture.
std::vector<std::uint8_t> flat(std::uint8_t value) { return std::vector<std::uint8_t>(1024, value); }

} // namespace

TEST(SignalChecks, BlankAndBlackTable)
{
    // Half the pixels v − d and half v + d (whole grey values) have a standard deviation of about d / 255.
    auto deviating = [](double d255) {
        std::vector<std::uint8_t> values(1024);
        // The cast truncates: 5.5 gives 105 and 94, which still lie 11 apart and so deviate by 5.5
        // / 255, about 0.0216. For 5.0 the values 105 and 95 give about 0.0196, just under 0.02.
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = std::uint8_t(i % 2 ? 100 + d255 : 100 - d255);
        return values;
    };
    struct Case {
        const char* name;
        Image picture;
        bool blank;
        bool black;
    };
    auto dot = flat(0);
    dot[0] = 128;
    // Blank and black are separate answers: a flat white picture is blank but not black. The last
    // two rows pin the black limit between 15 and 16 of 255.
    const std::vector<Case> cases = {
        {"one colour, large", Image::filled(1920, 1080, 40, 200, 90), true, false},
        {"one colour, 1 × 1", Image::filled(1, 1, 255, 255, 255), true, false},
        {"one colour, extreme aspect", Image::filled(4000, 1, 0, 0, 0), true, true},
        {"a standard deviation below 0.02", greyPicture(deviating(5.0)), true, false},
        {"a standard deviation just above 0.02", greyPicture(deviating(5.5)), false, false},
        {"brightest 15 of 255", greyPicture(flat(15)), true, true},
        {"brightest 16 of 255", greyPicture(flat(16)), true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignalChecks::isBlank(c.picture), c.blank) << c.name;
        EXPECT_EQ(SignalChecks::isBlack(c.picture), c.black) << c.name;
    }

    // A large contrasting shape is not blank; a one-pixel dot on a big black picture is averaged away.
    std::vector<std::uint8_t> half(1024, 0);
    std::fill(half.begin(), half.begin() + 512, 255);
    EXPECT_FALSE(SignalChecks::isBlank(greyPicture(half)));
    std::vector<std::uint8_t> big(640 * 480, 0);
    big[240 * 640 + 320] = 128;
    EXPECT_TRUE(SignalChecks::isBlack(greyPicture(big, 640, 480)));
    // At 32 × 32 the dot keeps its full value of 128, so the maximum is far above the black limit.
    EXPECT_FALSE(SignalChecks::isBlack(greyPicture(dot)));
}

// The mean is (51 × 1023 + 255) / 1024, about 51.2, before the division by 255. In the filled
// picture the last component is the one weighted by 77, so its grey value is (77 × 255) >> 8 = 76.
TEST(SignalChecks, LuminanceIsTheMeanAndBrightestOfTheGreyValues)
{
    std::vector<std::uint8_t> values(1024, 51);
    values[7] = 255;
    const auto luminance = SignalChecks::luminance(greyPicture(values));
    EXPECT_DOUBLE_EQ(luminance.mean, (51.0 * 1023 + 255) / 1024 / 255);
    EXPECT_DOUBLE_EQ(luminance.maximum, 1.0);
    // Grey comes from (77 R + 150 G + 29 B) >> 8.
    EXPECT_DOUBLE_EQ(SignalChecks::luminance(Image::filled(64, 64, 0, 0, 255)).maximum, ((77 * 255) >> 8) / 255.0);
    // No frames means a level of 0, which counts as silent.
    EXPECT_TRUE(SignalChecks::isSilent(interleavedFloats({})));
    EXPECT_FALSE(SignalChecks::isSilent(interleavedFloats({1, -1})));
}
