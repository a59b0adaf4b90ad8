/*
 * Checks how CaptureTimeline places samples on the session's clock. time() counts seconds from the
 * first sample, leaves out pauses and remembers where the latest sample ended; audioStart()
 * numbers sound frames for each source; event() turns a whole sample into a frame or a chunk of
 * sound placed on that clock. They change the same public fields, so the order of calls within a
 * test matters, and copies of the timeline are compared to show that a refused sample changed
 * nothing.
 */
#include "BrevitorKit/Capture/CaptureTimeline.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using Testing::inf;
using Testing::notANumber;
using TimelineSource = CaptureTimeline::Source;
using Status = CaptureSample::FrameStatus;

namespace {

MediaTime timeAt(double seconds) { return {static_cast<std::int64_t>(std::llround(seconds * 1e9)), 1'000'000'000}; }

// The status may be absent, so that a picture without one can be tested too.
CaptureSample pictureAt(double seconds, std::optional<Status> status = Status::complete)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = timeAt(seconds);
    sample.frameStatus = status;
    sample.image = Image::filled(4, 2, 10, 20, 30);
    return sample;
}

CaptureSample soundAt(double seconds, std::size_t frames, PCMFormat format = PCMFormat::speech())
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = timeAt(seconds);
    // At least one value per frame, even for a format with 0 channels, so such a sample is refused
    // for its channels and not for being empty.
    std::vector<float> samples(frames * std::size_t(std::max<std::int64_t>(format.channels, 1)));
    // Each value is its own index, which shows after the copy whether a frame landed in the right
    // place.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i);
    sample.sound = CaptureSample::Sound{format, std::move(samples)};
    return sample;
}

const CaptureTimeline::ImageMaker asIs = CaptureTimeline::image;

// The fields that a delivery may change, to show that one that yields nothing changes none.
void expectSame(const CaptureTimeline& a, const CaptureTimeline& b)
{
    EXPECT_EQ(a.firstPresentation, b.firstPresentation);
    EXPECT_EQ(a.lastEnd, b.lastEnd);
    EXPECT_EQ(a.pausedSeconds, b.pausedSeconds);
    EXPECT_EQ(a.resumeGapPending, b.resumeGapPending);
    EXPECT_EQ(a.audioFrames, b.audioFrames);
    EXPECT_EQ(a.audioOrigin, b.audioOrigin);
}

} // namespace

TEST(CaptureTimeline, TheClockStartsAtTheFirstSampleAndNeverGoesBelowZero)
{
    CaptureTimeline timeline;
    EXPECT_EQ(timeline.time(timeAt(100), 0), 0);
    EXPECT_EQ(timeline.firstPresentation, timeAt(100));
    EXPECT_DOUBLE_EQ(timeline.time(timeAt(102.5), 0.5), 2.5);
    // The end of the latest sample is kept in presentation time, 102.5 + 0.5 = 103, not in session
    // time. An earlier sample is held at 0 and doesn't move it back.
    EXPECT_EQ(timeline.lastEnd, 103);
    EXPECT_EQ(timeline.time(timeAt(99), 0), 0);
    EXPECT_EQ(timeline.lastEnd, 103);
}

TEST(CaptureTimeline, APauseIsLeftOutByTheFirstSampleAfterIt)
{
    CaptureTimeline timeline;
    timeline.time(timeAt(100), 0);
    timeline.time(timeAt(109), 1); // ends at 110
    timeline.setPaused(true);
    timeline.setPaused(true);
    EXPECT_TRUE(timeline.isPaused());
    // Pausing alone marks nothing. The gap is noted on resuming and measured by the next sample.
    EXPECT_FALSE(timeline.resumeGapPending);
    timeline.setPaused(false);
    timeline.setPaused(false);
    EXPECT_TRUE(timeline.resumeGapPending);
    // The last sample before the pause ended at 110, so 125 - 110 = 15 seconds are left out and
    // the time is 125 - 100 - 15 = 10.
    EXPECT_DOUBLE_EQ(timeline.time(timeAt(125), 0), 10);
    EXPECT_DOUBLE_EQ(timeline.pausedSeconds, 15);
    EXPECT_FALSE(timeline.resumeGapPending);
    EXPECT_DOUBLE_EQ(timeline.time(timeAt(126), 0), 11);
}

TEST(CaptureTimeline, ResumingBeforeAnySampleLeavesOutNothing)
{
    CaptureTimeline timeline;
    timeline.setPaused(true);
    timeline.setPaused(false);
    // With no earlier sample there is no end to measure a gap from, so this one simply starts the
    // clock.
    EXPECT_EQ(timeline.time(timeAt(50), 0), 0);
    EXPECT_EQ(timeline.pausedSeconds, 0);
    EXPECT_DOUBLE_EQ(timeline.time(timeAt(53), 0), 3);
}

TEST(CaptureTimeline, DurationsThatAreNotFiniteCountAsNothing)
{
    CaptureTimeline timeline;
    for (double d : {notANumber, inf, -inf, -1.0})
        timeline.time(timeAt(10), d);
    EXPECT_EQ(timeline.lastEnd, 10);
    // A timescale of 0 or below can't be turned into seconds and throws, whereas an odd duration
    // is just dropped.
    EXPECT_THROW(timeline.time({5, 0}, 0), std::invalid_argument);
    EXPECT_THROW(timeline.time({5, -3}, 0), std::invalid_argument);
}

TEST(CaptureTimeline, SoundStartFramesRunOnAndReanchorOnlyAfterAHole)
{
    CaptureTimeline timeline;
    // 0.5 * 16000 = 8000 anchors the source; the next 1600 frames run on at 9600.
    EXPECT_EQ(timeline.audioStart(1600, 0.5, 16000, TimelineSource::audio), 8000);
    EXPECT_EQ(timeline.audioStart(1600, 0.6, 16000, TimelineSource::audio), 9600);
    // Both copies expect frame 11200 next. At 1.0 seconds, frame 16000, the sound is 0.3 seconds
    // late and still runs on; at 1.5, frame 24000, it is 0.8 late, which counts as a hole, so the
    // start jumps there and the count begins anew.
    auto fork = timeline;
    EXPECT_EQ(fork.audioStart(1600, 1.0, 16000, TimelineSource::audio), 11200);
    EXPECT_EQ(timeline.audioStart(1600, 1.5, 16000, TimelineSource::audio), 24000);
    EXPECT_EQ(timeline.audioOrigin.at(TimelineSource::audio), 24000);
    EXPECT_EQ(timeline.audioFrames.at(TimelineSource::audio), 1600);
    // Each source keeps its own count, and a clock that runs behind never moves one back.
    EXPECT_EQ(timeline.audioStart(160, 0.01, 16000, TimelineSource::microphone), 160);
    // Time 0 lies behind what was already placed, so the sound runs on from 24000 + 1600.
    EXPECT_EQ(timeline.audioStart(1600, 0.0, 16000, TimelineSource::audio), 25600);
}

TEST(CaptureTimeline, SoundStartFramesRefuseTimesRatesAndCountsThatCannotBePlaced)
{
    struct Case {
        std::int64_t frames;
        double time;
        double rate;
    };
    for (const auto& c : {Case{160, notANumber, 16000}, Case{160, inf, 16000}, Case{160, 1, 0}, Case{160, 1, -16000},
                          Case{160, 1, notANumber}, Case{160, 1, inf}, Case{-1, 1, 16000}, Case{160, 1e300, 16000},
                          Case{160, 1, 1e300}}) {
        CaptureTimeline timeline;
        // Sound placed beforehand gives the fields values that a refused call could spoil.
        timeline.audioStart(100, 0, 16000, TimelineSource::audio);
        const auto before = timeline;
        EXPECT_THROW(timeline.audioStart(c.frames, c.time, c.rate, TimelineSource::audio), std::invalid_argument)
            << c.frames << " " << c.time << " " << c.rate;
        expectSame(timeline, before);
    }
    CaptureTimeline full;
    // Leaves room for just 10 more frames in 64 bits, so 160 more must throw instead of wrapping
    // round.
    full.audioStart(std::numeric_limits<std::int64_t>::max() - 10, 0, 16000, TimelineSource::audio);
    EXPECT_THROW(full.audioStart(160, 0, 16000, TimelineSource::audio), std::invalid_argument);
}

TEST(CaptureTimeline, EventsOfPicturesAndSound)
{
    CaptureTimeline timeline;
    const auto first = timeline.event(pictureAt(40), TimelineSource::screen, asIs);
    ASSERT_TRUE(first && first->as<CaptureEvent::Frame>());
    EXPECT_EQ(first->as<CaptureEvent::Frame>()->frame.time, 0);
    EXPECT_EQ(first->as<CaptureEvent::Frame>()->frame.image, Image::filled(4, 2, 10, 20, 30));
    EXPECT_TRUE(timeline.event(pictureAt(40.5, Status::started), TimelineSource::screen, asIs));

    // One second after the first picture, so 1 * 16000; 1600 frames last 0.1 seconds, and the end
    // is 41.1.
    const auto heard = timeline.event(soundAt(41, 1600), TimelineSource::audio, asIs);
    ASSERT_TRUE(heard && heard->as<CaptureEvent::Audio>());
    const auto& chunk = heard->as<CaptureEvent::Audio>()->chunk;
    EXPECT_EQ(chunk.startFrame, 16000);
    EXPECT_EQ(chunk.buffer.frameLength(), 1600);
    EXPECT_EQ(chunk.buffer.floatChannelData(0)[1599], 1599.0f);
    EXPECT_DOUBLE_EQ(*timeline.lastEnd, 41.1);

    const auto spoken = timeline.event(soundAt(41, 160), TimelineSource::microphone, asIs);
    ASSERT_TRUE(spoken && spoken->as<CaptureEvent::Microphone>());
    EXPECT_EQ(spoken->as<CaptureEvent::Microphone>()->chunk.startFrame, 16000);
}

TEST(CaptureTimeline, StereoInt16SoundIsSplitIntoChannels)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = timeAt(1);
    // Values alternate between the channels: six of them make three frames, 1 2 3 on the first
    // channel and -1 -2 -3 on the second.
    sample.sound = CaptureSample::Sound{{48000, 2, PCMFormat::Sample::int16}, std::vector<std::int16_t>{1, -1, 2, -2, 3, -3}};
    const auto buffer = CaptureTimeline::pcm(sample);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength(), 3);
    EXPECT_EQ(buffer->int16ChannelData(0)[2], 3);
    EXPECT_EQ(buffer->int16ChannelData(1)[2], -3);
}

TEST(CaptureTimeline, DeliveriesThatGiveNothingLeaveTheClockUntouched)
{
    auto invalid = pictureAt(10);
    invalid.isValid = false;
    auto noImage = pictureAt(10);
    noImage.image.reset();
    auto badTime = pictureAt(10);
    // event() gives nothing for a timescale of 0, although time() throws for it.
    badTime.presentationTime = {10, 0};
    auto mismatched = soundAt(10, 100);
    mismatched.sound->format.sample = PCMFormat::Sample::int16;
    auto uneven = soundAt(10, 100, {16000, 2, PCMFormat::Sample::float32});
    // 199 values can't be split evenly between two channels.
    std::get<std::vector<float>>(uneven.sound->samples).pop_back();
    auto noSound = soundAt(10, 100);
    noSound.sound.reset();
    struct Case {
        const char* name;
        CaptureSample sample;
        TimelineSource source;
    };
    const Case cases[] = {
        {"invalid", invalid, TimelineSource::screen},
        {"idle", pictureAt(10, Status::idle), TimelineSource::screen},
        {"blank", pictureAt(10, Status::blank), TimelineSource::screen},
        {"suspended", pictureAt(10, Status::suspended), TimelineSource::screen},
        {"stopped", pictureAt(10, Status::stopped), TimelineSource::screen},
        {"no status", pictureAt(10, std::nullopt), TimelineSource::screen},
        {"unknown status", pictureAt(10, Status(77)), TimelineSource::screen},
        {"no image", noImage, TimelineSource::screen},
        {"no timescale", badTime, TimelineSource::screen},
        {"no samples", soundAt(10, 0), TimelineSource::audio},
        {"samples of the other type", mismatched, TimelineSource::audio},
        {"samples not a whole number of frames", uneven, TimelineSource::audio},
        {"no channels", soundAt(10, 100, {16000, 0, PCMFormat::Sample::float32}), TimelineSource::audio},
        {"rate 0", soundAt(10, 100, {0, 1, PCMFormat::Sample::float32}), TimelineSource::audio},
        {"rate not a number", soundAt(10, 100, {notANumber, 1, PCMFormat::Sample::float32}),
            TimelineSource::microphone},
        {"rate infinite", soundAt(10, 100, {inf, 1, PCMFormat::Sample::float32}), TimelineSource::microphone},
        {"rate huge", soundAt(10, 100, {1e300, 1, PCMFormat::Sample::float32}), TimelineSource::microphone},
        {"no sound", noSound, TimelineSource::audio},
        {"sound as a picture", soundAt(10, 100), TimelineSource::screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool started : {false, true}) {
            CaptureTimeline timeline;
            // Resuming leaves a gap pending. A refused sample mustn't use it up, or the next good
            // one would count the pause as session time.
            if (started) {
                timeline.event(soundAt(5, 1600), TimelineSource::audio, asIs);
                timeline.setPaused(true);
                timeline.setPaused(false);
            }
            const auto before = timeline;
            EXPECT_FALSE(timeline.event(c.sample, c.source, asIs));
            expectSame(timeline, before);
        }
    }
    // A picture the maker refuses, and anything while paused.
    CaptureTimeline timeline;
    EXPECT_FALSE(
        timeline.event(pictureAt(10), TimelineSource::screen, [](const Image&) { return std::optional<Image>(); }));
    timeline.setPaused(true);
    EXPECT_FALSE(timeline.event(pictureAt(10), TimelineSource::screen, asIs));
    EXPECT_FALSE(timeline.event(soundAt(10, 100), TimelineSource::audio, asIs));
    // Still empty, so neither the picture refused by its maker nor the paused samples started the
    // clock.
    EXPECT_FALSE(timeline.firstPresentation);
}
