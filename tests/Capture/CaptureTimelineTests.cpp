#include "BrevitorKit/Capture/CaptureTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using Source = CaptureTimeline::Source;
using Status = CaptureSample::FrameStatus;

namespace {

const double notANumber = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

MediaTime at(double seconds)
{
    return {static_cast<std::int64_t>(std::llround(seconds * 1e9)), 1'000'000'000};
}

CaptureSample picture(double seconds, std::optional<Status> status = Status::complete)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = at(seconds);
    sample.frameStatus = status;
    sample.image = Image::filled(4, 2, 10, 20, 30);
    return sample;
}

CaptureSample sound(double seconds, std::size_t frames, PCMFormat format = PCMFormat::speech())
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = at(seconds);
    std::vector<float> samples(frames * std::size_t(std::max<std::int64_t>(format.channels, 1)));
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
    EXPECT_EQ(timeline.time(at(100), 0), 0);
    EXPECT_EQ(timeline.firstPresentation, at(100));
    EXPECT_DOUBLE_EQ(timeline.time(at(102.5), 0.5), 2.5);
    EXPECT_EQ(timeline.lastEnd, 103);
    EXPECT_EQ(timeline.time(at(99), 0), 0);
    EXPECT_EQ(timeline.lastEnd, 103);
}

TEST(CaptureTimeline, APauseIsLeftOutByTheFirstSampleAfterIt)
{
    CaptureTimeline timeline;
    timeline.time(at(100), 0);
    timeline.time(at(109), 1); // ends at 110
    timeline.setPaused(true);
    timeline.setPaused(true);
    EXPECT_TRUE(timeline.isPaused());
    EXPECT_FALSE(timeline.resumeGapPending);
    timeline.setPaused(false);
    timeline.setPaused(false);
    EXPECT_TRUE(timeline.resumeGapPending);
    EXPECT_DOUBLE_EQ(timeline.time(at(125), 0), 10);
    EXPECT_DOUBLE_EQ(timeline.pausedSeconds, 15);
    EXPECT_FALSE(timeline.resumeGapPending);
    EXPECT_DOUBLE_EQ(timeline.time(at(126), 0), 11);
}

TEST(CaptureTimeline, ResumingBeforeAnySampleLeavesOutNothing)
{
    CaptureTimeline timeline;
    timeline.setPaused(true);
    timeline.setPaused(false);
    EXPECT_EQ(timeline.time(at(50), 0), 0);
    EXPECT_EQ(timeline.pausedSeconds, 0);
    EXPECT_DOUBLE_EQ(timeline.time(at(53), 0), 3);
}

TEST(CaptureTimeline, DurationsThatAreNotFiniteCountAsNothing)
{
    CaptureTimeline timeline;
    for (double d : {notANumber, inf, -inf, -1.0})
        timeline.time(at(10), d);
    EXPECT_EQ(timeline.lastEnd, 10);
    EXPECT_THROW(timeline.time({5, 0}, 0), std::invalid_argument);
    EXPECT_THROW(timeline.time({5, -3}, 0), std::invalid_argument);
}

TEST(CaptureTimeline, SoundStartFramesRunOnAndReanchorOnlyAfterAHole)
{
    CaptureTimeline timeline;
    EXPECT_EQ(timeline.audioStart(1600, 0.5, 16000, Source::audio), 8000);
    EXPECT_EQ(timeline.audioStart(1600, 0.6, 16000, Source::audio), 9600);
    auto fork = timeline;
    EXPECT_EQ(fork.audioStart(1600, 1.0, 16000, Source::audio), 11200);
    EXPECT_EQ(timeline.audioStart(1600, 1.5, 16000, Source::audio), 24000);
    EXPECT_EQ(timeline.audioOrigin.at(Source::audio), 24000);
    EXPECT_EQ(timeline.audioFrames.at(Source::audio), 1600);
    // Each source keeps its own count, and a clock that runs behind never moves one back.
    EXPECT_EQ(timeline.audioStart(160, 0.01, 16000, Source::microphone), 160);
    EXPECT_EQ(timeline.audioStart(1600, 0.0, 16000, Source::audio), 25600);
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
        timeline.audioStart(100, 0, 16000, Source::audio);
        const auto before = timeline;
        EXPECT_THROW(timeline.audioStart(c.frames, c.time, c.rate, Source::audio), std::invalid_argument)
            << c.frames << " " << c.time << " " << c.rate;
        expectSame(timeline, before);
    }
    CaptureTimeline full;
    full.audioStart(std::numeric_limits<std::int64_t>::max() - 10, 0, 16000, Source::audio);
    EXPECT_THROW(full.audioStart(160, 0, 16000, Source::audio), std::invalid_argument);
}

TEST(CaptureTimeline, EventsOfPicturesAndSound)
{
    CaptureTimeline timeline;
    const auto first = timeline.event(picture(40), Source::screen, asIs);
    ASSERT_TRUE(first && first->as<CaptureEvent::Frame>());
    EXPECT_EQ(first->as<CaptureEvent::Frame>()->frame.time, 0);
    EXPECT_EQ(first->as<CaptureEvent::Frame>()->frame.image, Image::filled(4, 2, 10, 20, 30));
    EXPECT_TRUE(timeline.event(picture(40.5, Status::started), Source::screen, asIs));

    const auto heard = timeline.event(sound(41, 1600), Source::audio, asIs);
    ASSERT_TRUE(heard && heard->as<CaptureEvent::Audio>());
    const auto& chunk = heard->as<CaptureEvent::Audio>()->chunk;
    EXPECT_EQ(chunk.startFrame, 16000);
    EXPECT_EQ(chunk.buffer.frameLength(), 1600);
    EXPECT_EQ(chunk.buffer.floatChannelData(0)[1599], 1599.0f);
    EXPECT_DOUBLE_EQ(*timeline.lastEnd, 41.1);

    const auto spoken = timeline.event(sound(41, 160), Source::microphone, asIs);
    ASSERT_TRUE(spoken && spoken->as<CaptureEvent::Microphone>());
    EXPECT_EQ(spoken->as<CaptureEvent::Microphone>()->chunk.startFrame, 16000);
}

TEST(CaptureTimeline, StereoInt16SoundIsSplitIntoChannels)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = at(1);
    sample.sound = CaptureSample::Sound{{48000, 2, PCMFormat::Sample::int16}, std::vector<std::int16_t>{1, -1, 2, -2, 3, -3}};
    const auto buffer = CaptureTimeline::pcm(sample);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frameLength(), 3);
    EXPECT_EQ(buffer->int16ChannelData(0)[2], 3);
    EXPECT_EQ(buffer->int16ChannelData(1)[2], -3);
}

TEST(CaptureTimeline, DeliveriesThatGiveNothingLeaveTheClockUntouched)
{
    auto invalid = picture(10);
    invalid.isValid = false;
    auto noImage = picture(10);
    noImage.image.reset();
    auto badTime = picture(10);
    badTime.presentationTime = {10, 0};
    auto mismatched = sound(10, 100);
    mismatched.sound->format.sample = PCMFormat::Sample::int16;
    auto uneven = sound(10, 100, {16000, 2, PCMFormat::Sample::float32});
    std::get<std::vector<float>>(uneven.sound->samples).pop_back();
    auto noSound = sound(10, 100);
    noSound.sound.reset();
    struct Case {
        const char* name;
        CaptureSample sample;
        Source source;
    };
    const Case cases[] = {
        {"invalid", invalid, Source::screen},
        {"idle", picture(10, Status::idle), Source::screen},
        {"blank", picture(10, Status::blank), Source::screen},
        {"suspended", picture(10, Status::suspended), Source::screen},
        {"stopped", picture(10, Status::stopped), Source::screen},
        {"no status", picture(10, std::nullopt), Source::screen},
        {"unknown status", picture(10, Status(77)), Source::screen},
        {"no image", noImage, Source::screen},
        {"no timescale", badTime, Source::screen},
        {"no samples", sound(10, 0), Source::audio},
        {"samples of the other type", mismatched, Source::audio},
        {"samples not a whole number of frames", uneven, Source::audio},
        {"no channels", sound(10, 100, {16000, 0, PCMFormat::Sample::float32}), Source::audio},
        {"rate 0", sound(10, 100, {0, 1, PCMFormat::Sample::float32}), Source::audio},
        {"rate not a number", sound(10, 100, {notANumber, 1, PCMFormat::Sample::float32}), Source::microphone},
        {"rate infinite", sound(10, 100, {inf, 1, PCMFormat::Sample::float32}), Source::microphone},
        {"rate huge", sound(10, 100, {1e300, 1, PCMFormat::Sample::float32}), Source::microphone},
        {"no sound", noSound, Source::audio},
        {"sound as a picture", sound(10, 100), Source::screen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool started : {false, true}) {
            CaptureTimeline timeline;
            if (started) {
                timeline.event(sound(5, 1600), Source::audio, asIs);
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
    EXPECT_FALSE(timeline.event(picture(10), Source::screen, [](const Image&) { return std::optional<Image>(); }));
    timeline.setPaused(true);
    EXPECT_FALSE(timeline.event(picture(10), Source::screen, asIs));
    EXPECT_FALSE(timeline.event(sound(10, 100), Source::audio, asIs));
    EXPECT_FALSE(timeline.firstPresentation);
}
