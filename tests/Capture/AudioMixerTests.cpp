/*
 * Feeds the audio mixer short runs of samples with known start frames and checks where and when
 * they come out. Sound goes in through append, which returns the chunks that are ready; flush then
 * gives up what is still held back. Between the two, origin is the first frame still to be handed
 * out and pendingCount the number of frames waiting. Each test builds its own mixers, since every
 * append changes what later calls return. Frame positions on the mixer's side count at 16 kHz, so
 * 1600 frames are a tenth of a second.
 */
#include "BrevitorKit/Capture/AudioMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using Source = AudioMixer::Source;

namespace {

// Builds a mono float chunk. At the default rate of 16000 the start frame is already on the
// mixer's count; at another rate it counts frames of that rate.
AudioChunk mixerChunk(std::vector<float> samples, std::int64_t startFrame, double rate = 16000)
{
    auto buffer = *PCMBuffer::make({rate, 1, PCMFormat::Sample::float32}, std::int64_t(samples.size()));
    // The frame length is set before the copy because samplesOf and the mixer's results are
    // measured by it, not by the vector.
    buffer.setFrameLength(std::int64_t(samples.size()));
    std::copy(samples.begin(), samples.end(), buffer.floatChannelData(0));
    return AudioChunk(std::move(buffer), startFrame);
}

AudioChunk constant(float value, std::int64_t frames, std::int64_t startFrame)
{
    return mixerChunk(std::vector<float>(std::size_t(frames), value), startFrame);
}

// Reads channel 0 alone, which is the whole sound for the mono chunks the mixer hands out.
std::vector<float> samplesOf(const AudioChunk& chunk)
{
    const float* samples = chunk.buffer.floatChannelData(0);
    // Two pointers in the braces select the range constructor, so this copies frameLength samples
    // and the result does not depend on the chunk's lifetime.
    return {samples, samples + chunk.buffer.frameLength()};
}

// Joins the samples without looking at start frames, so a hole or overlap between chunks does not
// show here; tests that care compare startFrame themselves.
std::vector<float> all(const std::vector<AudioChunk>& chunks)
{
    std::vector<float> joined;
    for (const auto& chunk : chunks) {
        const auto samples = samplesOf(chunk);
        joined.insert(joined.end(), samples.begin(), samples.end());
    }
    return joined;
}

} // namespace

TEST(AudioMixer, HandsOutSoundOnceTheLatencyHasPassed)
{
    // The arguments are seconds: 0.5 s of latency is 8000 frames and a longest gap of 1 s is
    // 16000.
    AudioMixer mixer(0.5, 1);
    EXPECT_EQ(mixer.latency(), 8000);
    EXPECT_EQ(mixer.maxGap(), 16000);
    EXPECT_TRUE(mixer.append(constant(0.1f, 1600, 0), Source::app).empty());
    // The fifth chunk ends at frame 8000, exactly the latency, and still nothing comes out.
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(mixer.append(constant(0.1f, 1600, 1600 * i), Source::app).empty());
    // This chunk ends at 9600, so the frames before 9600 - 8000 = 1600 are due. The 8000 after
    // them wait for the flush.
    const auto out = mixer.append(constant(0.1f, 1600, 8000), Source::app);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].startFrame, 0);
    EXPECT_EQ(out[0].buffer.frameLength(), 1600);
    EXPECT_EQ(out[0].buffer.format(), PCMFormat::speech());
    const auto rest = mixer.flush();
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].startFrame, 1600);
    EXPECT_EQ(rest[0].buffer.frameLength(), 8000);
    EXPECT_TRUE(mixer.flush().empty());
}

TEST(AudioMixer, SumsTheSourcesAndClips)
{
    AudioMixer summing(0.5, 1);
    summing.append(mixerChunk({0.25f, 0.75f, -0.75f, 0.5f}, 0), Source::app);
    // The sums 1.25 and -1.25 are clipped to 1 and -1. A NaN adds nothing, which leaves the other
    // source's 0.5 in the fourth frame.
    summing.append(mixerChunk({0.25f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()}, 0), Source::microphone);
    // An infinity counts as silence instead of clipping to 1, so frame 4 comes out as 0 although
    // no other source covers it.
    summing.append(mixerChunk({std::numeric_limits<float>::infinity()}, 4), Source::microphone);
    EXPECT_EQ(all(summing.flush()), (std::vector<float>{0.5f, 1.0f, -1.0f, 0.5f, 0.0f}));
}

TEST(AudioMixer, EarlyAndLateSound)
{
    // Before anything was handed out, early sound moves the origin back with zeros in front.
    AudioMixer early(0.5, 1);
    early.append(constant(0.5f, 1600, 16000), Source::app);
    // The microphone covers 12800 to 14400 and the app 16000 to 17600. The flush therefore gives
    // 4800 frames: 1600 of 0.25, 1600 of silence and 1600 of 0.5.
    early.append(constant(0.25f, 1600, 16000 - 3200), Source::microphone);
    EXPECT_EQ(early.origin(), 12800);
    auto out = early.flush();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].startFrame, 12800);
    auto samples = samplesOf(out[0]);
    ASSERT_EQ(samples.size(), 4800u);
    EXPECT_EQ(samples[0], 0.25f);
    EXPECT_EQ(samples[1600], 0.0f);
    EXPECT_EQ(samples[3200], 0.5f);

    // After sound was handed out, the part of it that lies in handed-out time is dropped.
    AudioMixer late(0, 1);
    // With no latency the chunk goes out at once, which moves the origin to its end at 3200.
    late.append(constant(0.5f, 3200, 0), Source::app);
    EXPECT_EQ(late.origin(), 3200);
    EXPECT_TRUE(late.append(constant(0.25f, 1600, 0), Source::microphone).empty());
    // This chunk covers 1600 to 4800. Its first 1600 frames lie before the origin and are dropped;
    // the other 1600 come out from frame 3200.
    out = late.append(constant(0.25f, 3200, 1600), Source::microphone);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].startFrame, 3200);
    EXPECT_EQ(samplesOf(out[0]), std::vector<float>(1600, 0.25f));

    // A start frame so far before the pending sound would need unbounded silence: dropped.
    AudioMixer far(0.5, 1);
    far.append(constant(0.5f, 1600, 1'000'000'000'000), Source::app);
    EXPECT_TRUE(far.append(constant(0.25f, 1600, 0), Source::microphone).empty());
    // The app's chunk is still pending, unchanged in length by the dropped one.
    EXPECT_EQ(far.pendingCount(), 1600);
}

TEST(AudioMixer, HolesAreFilledUpToTheLongestGapAndCutBeyondIt)
{
    struct Case {
        double gapSeconds;
        bool joined;
    };
    // The limit itself still joins: 1.0 s is a hole of exactly 16000 frames. At 1.2 s the hole is
    // 19200 frames and the sound is cut.
    for (const auto& c : {Case{0.8, true}, Case{1.0, true}, Case{1.2, false}}) {
        SCOPED_TRACE(c.gapSeconds);
        AudioMixer mixer(0.5, 1);
        mixer.append(constant(0.5f, 1600, 0), Source::app);
        // Rounding keeps a product that falls just below a whole number from losing a frame.
        const auto start = 1600 + std::int64_t(std::llround(c.gapSeconds * 16000));
        const auto out = mixer.append(constant(0.25f, 1600, start), Source::app);
        if (c.joined) {
            ASSERT_EQ(out.size(), 1u);
            EXPECT_EQ(out[0].startFrame, 0);
            const auto samples = samplesOf(out[0]);
            EXPECT_EQ(samples[1599], 0.5f);
            EXPECT_EQ(samples[1600], 0.0f); // silence fills the hole
            // Whatever part has already gone out, the origin plus the pending frames must reach
            // the end of the newest chunk.
            EXPECT_EQ(mixer.origin().value() + mixer.pendingCount(), start + 1600);
        } else {
            ASSERT_EQ(out.size(), 1u); // everything pending went out first
            EXPECT_EQ(out[0].startFrame, 0);
            EXPECT_EQ(out[0].buffer.frameLength(), 1600);
            // After a cut the count restarts at the new chunk, so no silence is made for the hole.
            EXPECT_EQ(mixer.origin(), start);
            EXPECT_EQ(mixer.pendingCount(), 1600);
        }
    }
}

TEST(AudioMixer, ConvertsOtherFormats)
{
    // 48 kHz stereo through a converter, placed on the 16 kHz count.
    AudioMixer mixer(0, 1);
    auto stereo = *PCMBuffer::make({48000, 2, PCMFormat::Sample::float32}, 4800);
    stereo.setFrameLength(4800);
    for (int i = 0; i < 4800; ++i) {
        stereo.floatChannelData(0)[i] = 0.4f * float(std::sin(2 * M_PI * 440 * i / 48000.0));
        stereo.floatChannelData(1)[i] = stereo.floatChannelData(0)[i];
    }
    const auto out = mixer.append(AudioChunk(stereo, 48000), Source::app);
    ASSERT_EQ(out.size(), 1u);
    // The start frame is rescaled with the sound: frame 48000 at 48 kHz is one second, which is
    // frame 16000 here. The length may differ from 1600 by 16 frames, as a resampler need not
    // return an exact count.
    EXPECT_EQ(out[0].startFrame, 16000);
    EXPECT_NEAR(double(out[0].buffer.frameLength()), 1600, 16);

    // 16 kHz stereo floats and 16-bit samples are averaged without a converter.
    auto pair = *PCMBuffer::make({16000, 2, PCMFormat::Sample::float32}, 2);
    pair.setFrameLength(2);
    // The channel averages are (0.5 + 0) / 2 = 0.25 and (-1 + 1) / 2 = 0.
    pair.floatChannelData(0)[0] = 0.5f, pair.floatChannelData(1)[0] = 0.0f;
    pair.floatChannelData(0)[1] = -1.0f, pair.floatChannelData(1)[1] = 1.0f;
    AudioMixer direct(0.5, 1);
    direct.append(AudioChunk(pair, 0), Source::app);
    auto shorts = *PCMBuffer::make({16000, 1, PCMFormat::Sample::int16}, 2);
    shorts.setFrameLength(2);
    // 32767 is expected to map to 1.0, so on the same scale -32768 lands slightly below -1 and has
    // to be clipped.
    shorts.int16ChannelData(0)[0] = 32767;
    shorts.int16ChannelData(0)[1] = -32768;
    direct.append(AudioChunk(shorts, 2), Source::microphone);
    const auto samples = all(direct.flush());
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_FLOAT_EQ(samples[0], 0.25f);
    EXPECT_FLOAT_EQ(samples[1], 0.0f);
    EXPECT_FLOAT_EQ(samples[2], 1.0f);
    EXPECT_FLOAT_EQ(samples[3], -1.0f); // clipped
}

TEST(AudioMixer, BuffersThatCannotBePlacedChangeNothing)
{
    AudioMixer mixer(0.5, 1);
    auto empty = *PCMBuffer::make(PCMFormat::speech(), 0);
    EXPECT_TRUE(mixer.append(AudioChunk(empty, 0), Source::app).empty());
    EXPECT_TRUE(mixer.append(constant(0.5f, 10, -5), Source::app).empty());
    // Start plus length would overflow the 64-bit frame count.
    EXPECT_TRUE(mixer.append(constant(0.5f, 10, std::numeric_limits<std::int64_t>::max()), Source::app).empty());
    // At 8 kHz the start doubles on the 16 kHz count to one below the largest 64-bit value, which
    // leaves no room for the sound after it.
    EXPECT_TRUE(
        mixer.append(mixerChunk({0.5f}, std::numeric_limits<std::int64_t>::max() / 2, 8000), Source::app).empty());
    // An empty origin shows that none of the refused chunks fixed the start of the count.
    EXPECT_FALSE(mixer.origin());
    EXPECT_TRUE(mixer.flush().empty());
}

TEST(AudioMixer, ALongRunOfTwoSourcesHasNoHolesOrOverlaps)
{
    AudioMixer mixer(0.5, 1);
    std::vector<AudioChunk> out;
    std::int64_t largestPending = 0;
    for (std::int64_t i = 0; i < 3000; ++i) {
        // The microphone runs 30 ms behind the captured sound.
        for (auto& c : mixer.append(constant(0.01f, 1600, i * 1600), Source::app)) out.push_back(std::move(c));
        // The first round is left out because its start would be -480, and negative starts are
        // refused.
        if (i > 0)
            for (auto& c : mixer.append(constant(0.02f, 1600, i * 1600 - 480), Source::microphone)) out.push_back(std::move(c));
        largestPending = std::max(largestPending, mixer.pendingCount());
    }
    for (auto& c : mixer.flush()) out.push_back(std::move(c));
    std::int64_t next = 0;
    for (const auto& chunk : out) {
        EXPECT_EQ(chunk.startFrame, next);
        next = chunk.startFrame + chunk.buffer.frameLength();
    }
    // The app's last chunk ends at 3000 * 1600, 480 frames after the microphone's, so the output
    // has to end there too.
    EXPECT_EQ(next, 3000 * 1600);
    // Pending sound stays bounded over the five minutes: at most the latency, the longest gap and
    // one chunk.
    EXPECT_LE(largestPending, 8000 + 16000 + 1600);
}
