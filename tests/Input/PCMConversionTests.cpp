/*
 * Checks how decoded float sound is turned into the layout a recogniser takes: handed through,
 * averaged to fewer channels, or scaled to 16-bit. floats() builds a buffer from literal samples,
 * each test moves it into PCMConversion::convert, and the result is either a buffer or nothing.
 * All expected values are worked out by hand, with non-finite samples giving zero in every path.
 */
#include "BrevitorKit/Input/PCMConversion.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace BrevitorKit;

namespace {

// Each inner vector is one channel. The first sets the frame count for all, so there must be at
// least one channel, and a longer one after it would be copied past the end of its samples.
PCMBuffer floats(const std::vector<std::vector<float>>& channels, double rate = 16000)
{
    auto buffer = PCMBuffer::make({rate, static_cast<std::int64_t>(channels.size()), PCMFormat::Sample::float32},
                                  static_cast<std::int64_t>(channels.front().size()));
    buffer->setFrameLength(static_cast<std::int64_t>(channels.front().size()));
    for (std::size_t channel = 0; channel < channels.size(); ++channel)
        std::copy(channels[channel].begin(), channels[channel].end(), buffer->floatChannelData(channel));
    return std::move(*buffer);
}

constexpr PCMFormat monoInt16 {16000, 1, PCMFormat::Sample::int16};
constexpr PCMFormat stereoInt16 {16000, 2, PCMFormat::Sample::int16};

TEST(PCMConversion, TheTargetLayoutComesBackAsTheSameBuffer)
{
    auto decoded = floats({{0.1f, 0.2f, 0.3f}});
    // Taken before the move, so that the comparison below proves the samples were handed over and
    // not copied.
    const float* samples = decoded.floatChannelData(0);
    auto converted = PCMConversion::convert(std::move(decoded), PCMFormat::speech());
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->floatChannelData(0), samples);
    EXPECT_EQ(converted->frameLength(), 3);
}

TEST(PCMConversion, FewerChannelsAreTheMeanOfAllDecodedOnes)
{
    struct Case {
        std::vector<std::vector<float>> input;
        std::vector<float> mono;
    };
    // Frame by frame: (0.6 + 0.2) / 2 = 0.4, (-1 + 1) / 2 = 0, (0 + 0.5) / 2 = 0.25, and for three
    // channels (0.3 + 0.3 + 0.6) / 3 = 0.4.
    const std::vector<Case> cases {
        {{{0.6f, -1.0f, 0.0f}, {0.2f, 1.0f, 0.5f}}, {0.4f, 0.0f, 0.25f}},
        {{{0.3f}, {0.3f}, {0.6f}}, {0.4f}},
    };
    for (const auto& c : cases) {
        auto converted = PCMConversion::convert(floats(c.input), PCMFormat::speech());
        ASSERT_TRUE(converted);
        ASSERT_EQ(converted->frameLength(), static_cast<std::int64_t>(c.mono.size()));
        for (std::size_t frame = 0; frame < c.mono.size(); ++frame)
            EXPECT_FLOAT_EQ(converted->floatChannelData(0)[frame], c.mono[frame]) << "frame " << frame;
    }
}

TEST(PCMConversion, SixteenBitSamplesAreClampedScaledAndRoundedAwayFromZero)
{
    // Values are clamped to -1...1 and multiplied by 32767: 1.5 gives 32767, -0.5 gives -16383.5
    // and so -16384, 0.25 gives 8191.75 and so 8192. -1.2 stops at -32767, not at -32768.
    auto converted = PCMConversion::convert(floats({{1.5f, -0.5f, 0.25f, -1.2f, 0.0f, 1.0f}}), monoInt16);
    ASSERT_TRUE(converted);
    EXPECT_EQ(converted->floatChannelData(0), nullptr);
    const std::int16_t* samples = converted->int16ChannelData(0);
    EXPECT_EQ(std::vector<std::int16_t>(samples, samples + 6),
              (std::vector<std::int16_t> {32767, -16384, 8192, -32767, 0, 32767}));
}

TEST(PCMConversion, EachSixteenBitChannelComesFromItsOwnDecodedChannel)
{
    auto converted = PCMConversion::convert(floats({{0.5f, 0.5f}, {-0.5f, 0.0f}}), stereoInt16);
    ASSERT_TRUE(converted);
    // With as many target channels as decoded ones nothing is averaged; the mean of 0.5 and -0.5
    // would be 0 on both sides.
    EXPECT_EQ(converted->int16ChannelData(0)[0], 16384);
    EXPECT_EQ(converted->int16ChannelData(1)[0], -16384);
    EXPECT_EQ(converted->int16ChannelData(1)[1], 0);
}

TEST(PCMConversion, NonFiniteSamplesBecomeZeroInEveryConversion)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> input {0.5f, nan, infinity, -infinity, -0.25f};
    struct Case {
        const char* what;
        std::vector<std::vector<float>> input;
        PCMFormat target;
        std::vector<float> expected; // 16-bit targets compare the stored integers
    };
    // A non-finite sample spoils the mean of its frame, so the whole frame becomes 0; zeroing the
    // sample first would leave (0 + 0.5) / 2 = 0.25. The last averaged frame is 0 for another
    // reason: -0.25 + 0.25.
    const std::vector<Case> cases {
        {"passed through", {input}, PCMFormat::speech(), {0.5f, 0, 0, 0, -0.25f}},
        {"to 16-bit", {input}, monoInt16, {16384, 0, 0, 0, -8192}},
        {"averaged", {input, {0.5f, 0.5f, 0.5f, 0.5f, 0.25f}}, PCMFormat::speech(), {0.5f, 0, 0, 0, 0}},
        {"averaged to 16-bit", {input, {0.5f, 0.5f, 0.5f, 0.5f, 0.25f}}, monoInt16, {16384, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto converted = PCMConversion::convert(floats(c.input), c.target);
        ASSERT_TRUE(converted);
        for (std::size_t frame = 0; frame < c.expected.size(); ++frame) {
            // The float accessor gives null for a 16-bit result. Each 16-bit integer fits a float
            // exactly, so one exact comparison does for both kinds.
            const float value = converted->floatChannelData(0) ? converted->floatChannelData(0)[frame]
                                                               : converted->int16ChannelData(0)[frame];
            EXPECT_EQ(value, c.expected[frame]) << "frame " << frame;
        }
    }
}

TEST(PCMConversion, InputWithoutFloatSamplesHasNoResult)
{
    auto sixteenBit = PCMBuffer::make(stereoInt16, 4);
    // The buffer has frames, so it is refused for its sample type and not for being empty.
    sixteenBit->setFrameLength(4);
    EXPECT_FALSE(PCMConversion::convert(std::move(*sixteenBit), PCMFormat::speech()));
}

} // namespace
