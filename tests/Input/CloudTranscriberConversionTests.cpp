/*
 * Checks how audio buffers become the 16-bit, 16 kHz mono bytes that are uploaded. Speech floats
 * are scaled directly and 16-bit speech is copied, while other formats go through an
 * AudioConverter that the caller owns and passes in again with each buffer. That converter carries
 * state from one buffer to the next, so the tests look both at the samples and at whether the
 * pointer was kept, replaced or cleared.
 */
#include "BrevitorKit/Input/CloudTranscriber.h"

#include "BrevitorKit/Platform/Media/AudioConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

using namespace BrevitorKit;

namespace {

std::vector<std::int16_t> int16Samples(const std::optional<std::string>& bytes)
{
    // A missing result and an empty one both give an empty vector here, so tests that must tell
    // them apart look at the optional itself.
    std::vector<std::int16_t> values(bytes ? bytes->size() / 2 : 0);
    if (bytes) std::memcpy(values.data(), bytes->data(), values.size() * 2);
    return values;
}

PCMBuffer speechFloats(const std::vector<float>& values)
{
    // A new buffer has room for frames but holds none until setFrameLength is called.
    auto buffer = *PCMBuffer::make(PCMFormat::speech(), std::int64_t(values.size()));
    buffer.setFrameLength(std::int64_t(values.size()));
    std::copy(values.begin(), values.end(), buffer.floatChannelData(0));
    return buffer;
}

// A 48 kHz stereo tone: 440 Hz left, 1000 Hz right, from frame `first` on.
PCMBuffer stereoTone(std::int64_t first, std::int64_t frames)
{
    auto buffer = *PCMBuffer::make({48000, 2, PCMFormat::Sample::float32}, frames);
    buffer.setFrameLength(frames);
    for (std::int64_t i = 0; i < frames; ++i) {
        // Time counts from the start of the whole tone, so a piece starting at frame 4801
        // continues the wave without a jump in phase.
        const double t = double(first + i) / 48000;
        buffer.floatChannelData(0)[i] = float(0.6 * std::sin(2 * std::numbers::pi * 440 * t));
        buffer.floatChannelData(1)[i] = float(0.2 * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    return buffer;
}

TEST(CloudTranscriberConversion, SpeechFloatsAreScaledAndRoundedHalvesAwayFromZero)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        float sample;
        std::int16_t expected;
    };
    // The scale is 32767 on both sides: 0.5 gives 16383.5, rounded to 16384, and anything at or
    // below -1 stops at -32767, so floats do not reach -32768.
    const std::vector<Case> cases = {
        {0, 0},
        {0.5f, 16384},   // 16383.5
        {-0.5f, -16384}, // -16383.5
        {0.25f, 8192},   // 8191.75
        {1e-5f, 0},
        {1, 32767},
        {2, 32767},
        {-1, -32767},
        {-7, -32767},
        {infinity, 32767},
        {-infinity, -32767},
        {std::nanf(""), 0},
    };
    // Blocks of eight and the rest take different paths: every case goes through both.
    std::vector<float> values;
    // Twelve cases times eight rounds make 96 samples, exactly twelve blocks of eight; the single
    // samples converted further down take the path for the rest.
    for (int round = 0; round < 8; ++round)
        for (const auto& testCase : cases) values.push_back(testCase.sample);
    std::unique_ptr<AudioConverter> converter;
    const auto converted = int16Samples(CloudTranscriber::int16(speechFloats(values), converter));
    ASSERT_EQ(converted.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(converted[i], cases[i % cases.size()].expected) << values[i];
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto alone = int16Samples(CloudTranscriber::int16(speechFloats({cases[i].sample}), converter));
        EXPECT_EQ(alone, std::vector<std::int16_t>{cases[i].expected}) << cases[i].sample;
    }
    EXPECT_EQ(converter, nullptr) << "speech needs no converter";
}

TEST(CloudTranscriberConversion, SixteenBitSpeechIsCopiedAndEmptyBuffersGiveNoBytes)
{
    auto int16 = *PCMBuffer::make({16000, 1, PCMFormat::Sample::int16}, 4);
    // Only three of the four frames count, so 99 must not appear in the result. The copy also
    // keeps -32768, which the float path does not produce.
    int16.setFrameLength(3);
    const std::int16_t values[] = {-32768, 7, 32767, 99};
    std::copy(std::begin(values), std::end(values), int16.int16ChannelData(0));
    std::unique_ptr<AudioConverter> converter;
    EXPECT_EQ(int16Samples(CloudTranscriber::int16(int16, converter)), (std::vector<std::int16_t> {-32768, 7, 32767}));

    // Covers the direct path and the one that would need a converter: no frames is a success with
    // no bytes, not the missing value that stands for a failure.
    for (const PCMFormat format : {PCMFormat::speech(), PCMFormat{48000, 2, PCMFormat::Sample::float32}}) {
        const auto empty = CloudTranscriber::int16(*PCMBuffer::make(format, 10), converter);
        ASSERT_TRUE(empty.has_value());
        EXPECT_TRUE(empty->empty());
    }
}

TEST(CloudTranscriberConversion, AKeptConverterConvertsInPiecesLikeTheWhole)
{
    std::unique_ptr<AudioConverter> whole;
    const auto once = int16Samples(CloudTranscriber::int16(stereoTone(0, 9600), whole));

    std::unique_ptr<AudioConverter> kept;
    auto pieces = int16Samples(CloudTranscriber::int16(stereoTone(0, 4801), kept));
    AudioConverter* first = kept.get();
    // 48 kHz to 16 kHz is three frames to one, and 4801 is not a multiple of three, so the cut
    // falls inside an output sample. The pieces equal the whole only if the converter carries its
    // position and history over.
    const auto second = int16Samples(CloudTranscriber::int16(stereoTone(4801, 4799), kept));
    EXPECT_EQ(kept.get(), first) << "the same format keeps the converter";
    pieces.insert(pieces.end(), second.begin(), second.end());

    // 9600 frames at 48 kHz last 0.2 s, or 3200 samples at 16 kHz; the tolerance leaves room for
    // what the resampler holds back.
    EXPECT_NEAR(double(once.size()), 3200, 32);
    EXPECT_EQ(pieces, once);
    // Mixed to one channel at the tone's level: well above silence, below full scale.
    const auto loudest = *std::ranges::max_element(once);
    EXPECT_GT(loudest, 5000);
    EXPECT_LT(loudest, 32767);
}

TEST(CloudTranscriberConversion, AFormatChangeMakesANewConverter)
{
    std::unique_ptr<AudioConverter> converter;
    CloudTranscriber::int16(stereoTone(0, 4800), converter);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->inputFormat(), (PCMFormat{48000, 2, PCMFormat::Sample::float32}));

    // 4410 frames at 44.1 kHz last 0.1 s, hence about 1600 samples below.
    auto mono = *PCMBuffer::make({44100, 1, PCMFormat::Sample::int16}, 4410);
    mono.setFrameLength(4410);
    std::fill_n(mono.int16ChannelData(0), 4410, std::int16_t{1000});
    const auto converted = int16Samples(CloudTranscriber::int16(mono, converter));
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(converter->inputFormat(), mono.format());
    EXPECT_NEAR(double(converted.size()), 1600, 32);

    // A format no converter takes: none, and no converter is kept.
    auto odd = *PCMBuffer::make({0.5, 1, PCMFormat::Sample::float32}, 4);
    odd.setFrameLength(4);
    EXPECT_FALSE(CloudTranscriber::int16(odd, converter).has_value());
    EXPECT_EQ(converter, nullptr);
}

} // namespace
