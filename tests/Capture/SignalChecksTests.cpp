#include "BrevitorKit/Capture/SignalChecks.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BrevitorKit;

namespace {

PCMBuffer floats(std::vector<float> samples, std::int64_t channels = 1)
{
    auto buffer = *PCMBuffer::make({16000, channels, PCMFormat::Sample::float32}, std::int64_t(samples.size()));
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
    EXPECT_EQ(SignalChecks::level(floats({})), 0.0f);
    EXPECT_FLOAT_EQ(SignalChecks::level(floats({1, -1, 1, -1, 1, -1, 1})), 1.0f);
    EXPECT_FLOAT_EQ(SignalChecks::level(floats({0.5f, 0, 0, 0, 0.5f})), std::sqrt(0.1f));
    EXPECT_FLOAT_EQ(SignalChecks::level(int16s(98, 1000)), 98.0f / 32767.0f);
    EXPECT_LT(SignalChecks::level(int16s(98, 1000)), 0.003f);
    EXPECT_GT(SignalChecks::level(int16s(99, 1000)), 0.003f);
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
    EXPECT_FLOAT_EQ(SignalChecks::level(buffer), 0.25f);
}

TEST(SignalChecks, SquaresAreSummedInDoublePrecision)
{
    // A million equal samples: a float sum would drift far from the exact level.
    std::vector<float> samples(1'000'003, 0.1f);
    EXPECT_NEAR(SignalChecks::level(floats(samples)), 0.1f, 1e-7);
}

} // namespace
