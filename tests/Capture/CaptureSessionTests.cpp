/*
 * Runs a CaptureSession on a scripted stream and checks the events it hands out. A test builds
 * samples by hand, passes them to the shared script with deliver, and reads the answers from the
 * session's event channel, one at a time or to the end. The same script keeps what the session
 * asked of its stream, such as configuration, outputs and number of stops, and can be told to
 * fail. Reading to the end needs a session that was stopped first, by its owner or by the stream.
 */
#include "BrevitorKit/Capture/CaptureSession.h"
#include "support/ScriptedCaptureStream.h"
#include "support/ThumbnailSequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

using namespace BrevitorKit;
using BrevitorKit::Testing::ScriptedCaptureStream;
using StreamScript = ScriptedCaptureStream::Script;
using Type = CaptureOutputType;

namespace {

// Rounds to the nearest nanosecond, since a product such as 10.05 * 1e9 may land just below the
// whole number and a plain cast would cut it off.
MediaTime sessionTime(double seconds)
{
    return {static_cast<std::int64_t>(std::llround(seconds * 1e9)), 1'000'000'000};
}

CaptureSample pictureSample(
    Image image, double seconds, CaptureSample::FrameStatus status = CaptureSample::FrameStatus::complete)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = sessionTime(seconds);
    sample.frameStatus = status;
    sample.image = std::move(image);
    return sample;
}

// The default 1600 frames last 0.1 seconds at the 16000 frames a second that the expected start
// frames rest on, so samples 0.1 seconds apart follow each other without a hole.
CaptureSample soundSample(double seconds, std::size_t frames = 1600)
{
    CaptureSample sample;
    sample.isValid = true;
    sample.presentationTime = sessionTime(seconds);
    sample.sound = CaptureSample::Sound{PCMFormat::speech(), std::vector<float>(frames, 0.25f)};
    return sample;
}

// A grey thumbnail as a BGRA picture of the same size.
Image grey(const LumaThumbnail& thumbnail)
{
    std::vector<std::uint8_t> bytes(std::size_t(thumbnail.width() * thumbnail.height()) * 4);
    for (std::size_t i = 0; i < thumbnail.pixels().size(); ++i) {
        const auto v = thumbnail.pixels()[i];
        bytes[i * 4] = bytes[i * 4 + 1] = bytes[i * 4 + 2] = v;
        bytes[i * 4 + 3] = 255;
    }
    return Image(int(thumbnail.width()), int(thumbnail.height()), std::size_t(thumbnail.width()) * 4, std::move(bytes));
}

// Holds a session together with the script of its stream. The script is shared with the factory,
// so a test can drop the session and still read how often the stream was stopped.
struct SessionFixture {
    std::shared_ptr<StreamScript> script = std::make_shared<StreamScript>();
    std::unique_ptr<CaptureSession> session;

    SessionFixture(CaptureSettings settings, Size content = {800, 600})
    {
        // Creating the session already configures the stream: tests read the configuration and
        // deliver samples without calling start.
        session = std::make_unique<CaptureSession>(CaptureContent::forWindow(42, content), settings,
                                                   ScriptedCaptureStream::factory(script));
    }

    // Stops and reads every event to the end.
    std::vector<CaptureEvent> finish()
    {
        session->stop();
        return readAll();
    }
    std::vector<CaptureEvent> readAll()
    {
        std::vector<CaptureEvent> events;
        // An empty receive ends the loop, and that comes only once the channel is finished and
        // drained. Without a stop beforehand this would go on waiting.
        while (auto event = session->events().receive())
            events.push_back(std::move(*event));
        return events;
    }
};

CaptureSettings sessionPictures(bool fullFrames, bool videoArea, double rate = 1)
{
    return CaptureSettings(rate, 1024, false, false, 16000, fullFrames, videoArea);
}

template <typename Case>
int count(const std::vector<CaptureEvent>& events)
{
    int n = 0;
    for (const auto& e : events)
        n += e.as<Case>() != nullptr;
    return n;
}

void expectStoppedLast(const std::vector<CaptureEvent>& events, std::optional<std::string> reason = std::nullopt)
{
    // A failed ASSERT leaves only this helper, not the calling test. The order matters: back()
    // needs a list that isn't empty, and the reason is read only from an event known to be
    // Stopped.
    ASSERT_FALSE(events.empty());
    ASSERT_EQ(count<CaptureEvent::Stopped>(events), 1);
    ASSERT_TRUE(events.back().as<CaptureEvent::Stopped>());
    EXPECT_EQ(events.back().as<CaptureEvent::Stopped>()->reason, reason);
}

} // namespace

TEST(CaptureSession, ConfiguresItsStreamFromTheSettings)
{
    const double notANumber = std::numeric_limits<double>::quiet_NaN();
    // Intervals are in ticks of 1/600 second: a rate of 10 gives 600 / 10 = 60. Without pictures
    // the stream still gets the smallest size, 2 × 2, and an interval of 6000 ticks, or 10
    // seconds.
    struct Case {
        double rate;
        std::int64_t width, height, intervalTicks;
    };
    // Content of 1440 × 900: 1024 × 640 frames; no picture at all below or at 0 and for NaN;
    // a rate so high that it rounds to no interval, a rate so low that it waits a day.
    for (const auto& c : std::vector<Case>{{1, 1024, 640, 600},
                                           {10, 1024, 640, 60},
                                           {0, 2, 2, 6000},
                                           {-3, 2, 2, 6000},
                                           {notANumber, 2, 2, 6000},
                                           {1e12, 1024, 640, 0},
                                           {1e-9, 1024, 640, 86400 * 600}}) {
        const CaptureSettings settings(c.rate, 1024, true, true, 16000, false, false);
        // The longer side is cut to 1024, and 900 * 1024 / 1440 gives 640. With neither full
        // frames nor a video area the stream is asked for this reduced size directly.
        const auto configuration = settings.streamConfiguration(settings.captureSize({1440, 900}, 1));
        EXPECT_EQ(configuration.width, c.width) << c.rate;
        EXPECT_EQ(configuration.height, c.height) << c.rate;
        EXPECT_EQ(configuration.minimumFrameInterval, (MediaTime{c.intervalTicks, 600})) << c.rate;
        EXPECT_TRUE(configuration.scalesToFit);
        EXPECT_FALSE(configuration.showsCursor);
        EXPECT_EQ(configuration.queueDepth, 5);
        EXPECT_EQ(configuration.pixelFormat, CaptureStreamConfiguration::PixelFormat::bgra);
        EXPECT_EQ(configuration.channelCount, 1);
        EXPECT_EQ(configuration.sampleRate, 16000);
        EXPECT_TRUE(configuration.capturesAudio && configuration.capturesMicrophone);
        EXPECT_TRUE(configuration.excludesCurrentProcessAudio);
    }
}

TEST(CaptureSession, AsksItsStreamForTheFindersThumbnailAndShrunkFramesWhenItHasTheirUse)
{
    // The thumbnail with a finder; shrunk pictures when the session scales to a smaller size.
    struct Case {
        // Zeros mean that nothing of the kind is asked for. With both flags off, 1440 × 900 needs
        // no shrunk frames although it exceeds 1024, because the capture size is then already 1024
        // × 640.
        CaptureSettings settings;
        Size content;
        std::int64_t side, scaledWidth, scaledHeight;
    };
    for (const auto& c : {Case {sessionPictures(true, true), {1440, 900}, 192, 1024, 640},
             Case {sessionPictures(true, true), {800, 600}, 192, 0, 0},
             Case {sessionPictures(true, false), {1440, 900}, 0, 1024, 640},
             Case {sessionPictures(false, false), {1440, 900}, 0, 0, 0},
             Case {CaptureSettings(CaptureQuality::soundOnly, true, true, true), {1440, 900}, 0, 0, 0}}) {
        SessionFixture f(c.settings, c.content);
        EXPECT_EQ(f.script->configuration.thumbnailSide, c.side) << c.settings.usesVideoArea;
        EXPECT_EQ(f.script->configuration.scaledWidth, c.scaledWidth) << c.content.width;
        EXPECT_EQ(f.script->configuration.scaledHeight, c.scaledHeight) << c.content.width;
    }
}

TEST(CaptureSession, SoundOnlyHasNoPicturesNoScalerNoFinderAndNoFullFrames)
{
    // The three flags ask for the microphone, full frames and a video area; at this quality only
    // the first takes effect.
    SessionFixture f(CaptureSettings(CaptureQuality::soundOnly, true, true, true), {1440, 900});
    EXPECT_EQ(f.script->outputs, (std::vector<Type>{Type::audio, Type::microphone}));
    EXPECT_EQ(f.script->configuration.width, 2);
    EXPECT_EQ(f.script->configuration.height, 2);
    EXPECT_EQ(f.script->configuration.minimumFrameInterval, (MediaTime{6000, 600}));
    EXPECT_FALSE(f.session->fullFrames());
    EXPECT_EQ(f.script->content, CaptureContent::forWindow(42, {1440, 900}));

    f.session->start({});
    // The clock starts at the first sample, whatever its source. The microphone follows 0.05
    // seconds later, so it starts at 0.05 * 16000 = 800, and the next audio sample, at 0.1
    // seconds, starts at 1600.
    f.script->deliver(soundSample(10.0), Type::audio);
    f.script->deliver(soundSample(10.05), Type::microphone);
    f.script->deliver(soundSample(10.1), Type::audio);
    f.session->setUsesVideoArea(false); // without a finder: nothing
    const auto events = f.finish();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].as<CaptureEvent::Audio>()->chunk.startFrame, 0);
    EXPECT_EQ(events[1].as<CaptureEvent::Microphone>()->chunk.startFrame, 800);
    EXPECT_EQ(events[2].as<CaptureEvent::Audio>()->chunk.startFrame, 1600);
    expectStoppedLast(events);
    // At least one, because the session may stop its stream more than once on the way out.
    EXPECT_GE(f.script->stops, 1);
}

TEST(CaptureSession, FullFramesWithoutAScalerAreTheFramesThemselves)
{
    // 800 × 600 fits 1024: the capture size is the frame size, so nothing is scaled.
    SessionFixture f(sessionPictures(true, false));
    EXPECT_EQ(f.session->frameSize(), (PixelSize{800, 600}));
    EXPECT_EQ(f.session->captureSize(), (PixelSize{800, 600}));
    ASSERT_TRUE(f.session->fullFrames());
    // The clock begins at this picture, so presentation time 5.0 becomes session time 0, the key
    // for looking up the full frame below.
    f.script->deliver(pictureSample(Image::filled(800, 600, 1, 2, 3), 5.0), Type::screen);
    f.script->deliver(
        pictureSample(Image::filled(800, 600, 1, 2, 3), 5.5, CaptureSample::FrameStatus::idle), Type::screen);
    const auto events = f.finish();
    ASSERT_EQ(events.size(), 2u);
    const auto& frame = events[0].as<CaptureEvent::Frame>()->frame;
    EXPECT_EQ(frame.time, 0);
    const auto full = f.session->fullFrames()->image(0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->pixels(), frame.image.pixels());
}

TEST(CaptureSession, StoresTheFullFrameBeforeItsScaledFrameLeaves)
{
    SessionFixture f(sessionPictures(true, false), {2048, 1152});
    EXPECT_EQ(f.session->frameSize(), (PixelSize{1024, 576}));
    EXPECT_EQ(f.script->configuration.width, 2048);
    EXPECT_EQ(f.script->configuration.height, 1152);
    // One picture at a time: two full frames are kept, so a third queued behind would push
    // the first out before it is looked up.
    for (int i = 0; i < 3; ++i) {
        f.script->deliver(pictureSample(Image::filled(2048, 1152, 0, 0, std::uint8_t(100 + i)), 1.0 + i), Type::screen);
        auto event = f.session->events().receive();
        ASSERT_TRUE(event && event->as<CaptureEvent::Frame>());
        const auto& frame = event->as<CaptureEvent::Frame>()->frame;
        EXPECT_EQ(frame.time, double(i));
        EXPECT_EQ(frame.image.size(), (PixelSize{1024, 576}));
        // The lookup must work as soon as the event is received. Were the frame sent before its
        // full picture was stored, a quick reader could find nothing here.
        const auto full = f.session->fullFrames()->image(frame.time);
        ASSERT_TRUE(full) << "frame " << i;
        EXPECT_EQ(full->size(), (PixelSize{2048, 1152}));
        // Byte 2 of a BGRA pixel is red, which differs from picture to picture, so a full frame of
        // another time would be noticed.
        EXPECT_EQ(full->row(0)[2], 100 + i);
    }
    expectStoppedLast(f.finish());
}

TEST(CaptureSession, CropsToTheVideoAreaAnnouncedJustBeforeAndOnlyOnChange)
{
    using namespace Testing::Thumbnails;
    SessionFixture f(sessionPictures(true, true), {192, 108});
    f.session->setPaused(true);
    f.script->deliver(pictureSample(grey(page(0)), 0), Type::screen); // paused: left out, not even shown to the finder
    f.session->setPaused(false);
    for (int n = 0; n < 30; ++n)
        f.script->deliver(pictureSample(grey(page(n)), 100.0 + n), Type::screen);
    const auto events = f.finish();
    expectStoppedLast(events);
    // The paused picture is missing from the 30. Having exactly one area also guarantees that the
    // loop below ends inside the list.
    ASSERT_EQ(count<CaptureEvent::Frame>(events), 30);
    ASSERT_EQ(count<CaptureEvent::VideoArea>(events), 1);
    std::size_t i = 0;
    while (!events[i].as<CaptureEvent::VideoArea>()) {
        EXPECT_EQ(events[i].as<CaptureEvent::Frame>()->frame.image.size(), (PixelSize{192, 108}));
        ++i;
    }
    const auto area = events[i].as<CaptureEvent::VideoArea>()->area;
    ASSERT_TRUE(area);
    const auto pixels = FrameScaler::pixelRect(*area, {192, 108});
    for (++i; i + 1 < events.size(); ++i) {
        const auto& frame = events[i].as<CaptureEvent::Frame>()->frame;
        EXPECT_EQ(frame.image.size(), (PixelSize{pixels.width, pixels.height}));
        const auto full = f.session->fullFrames()->image(frame.time);
        // Older full frames may have been pushed out by newer ones, so a missing one is fine; one
        // that is left must be cropped as well.
        if (full) {
            EXPECT_EQ(full->size(), (PixelSize{pixels.width, pixels.height}));
        }
    }
}

TEST(CaptureSession, LosingOrTurningOffTheAreaIsAnnouncedOnceBeforeTheWholeFrames)
{
    using namespace Testing::Thumbnails;
    SessionFixture f(sessionPictures(false, true), {192, 108});
    int n = 0;
    auto play = [&](int frames) {
        for (int end = n + frames; n < end; ++n)
            f.script->deliver(pictureSample(grey(page(n)), double(n)), Type::screen);
    };
    // Waits for the next event. It uses EXPECT because ASSERT returns without a value, which a
    // lambda that returns an event can't do.
    auto next = [&] {
        auto event = f.session->events().receive();
        EXPECT_TRUE(event);
        return *event;
    };
    // Read up to the area.
    play(30);
    std::optional<Rect> area;
    int frames = 0;
    // Frames passed on the way are counted, so the rest of the 30 can be read first and the events
    // after that belong to the switch.
    while (!area) {
        auto event = next();
        if (auto found = event.as<CaptureEvent::VideoArea>()) area = found->area;
        frames += event.as<CaptureEvent::Frame>() != nullptr;
    }
    for (; frames < 30; ++frames)
        ASSERT_TRUE(next().as<CaptureEvent::Frame>());

    // Off: one announcement of no area, then whole frames; off again says nothing.
    f.session->setUsesVideoArea(false);
    f.session->setUsesVideoArea(false);
    play(3);
    auto off = next();
    ASSERT_TRUE(off.as<CaptureEvent::VideoArea>());
    EXPECT_FALSE(off.as<CaptureEvent::VideoArea>()->area);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(next().as<CaptureEvent::Frame>()->frame.image.size(), (PixelSize{192, 108}));

    // On again: a fresh finder that has seen nothing yet.
    f.session->setUsesVideoArea(true);
    play(2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(next().as<CaptureEvent::Frame>()->frame.image.size(), (PixelSize{192, 108}));

    // The area found again, then lost when the whole picture becomes the video.
    play(30);
    // n starts over for the other sequence, but 65 pictures have been played with times up to 64.
    // Adding 100 keeps the presentation times rising.
    for (n = 0; n < 40; ++n)
        f.script->deliver(pictureSample(grey(fullScreenVideo(n)), 100.0 + n), Type::screen);
    const auto events = f.finish();
    std::vector<std::optional<Rect>> areas;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (auto change = events[i].as<CaptureEvent::VideoArea>()) {
            areas.push_back(change->area);
            ASSERT_LT(i + 1, events.size());
            const auto* frame = events[i + 1].as<CaptureEvent::Frame>();
            ASSERT_TRUE(frame);
            if (!change->area) {
                EXPECT_EQ(frame->frame.image.size(), (PixelSize{192, 108}));
            }
        }
    }
    // At least found and lost. The finder may change its mind in between, so the count is left
    // open, but neighbours must differ.
    ASSERT_GE(areas.size(), 2u);
    EXPECT_TRUE(areas.front());
    EXPECT_FALSE(areas.back());
    for (std::size_t i = 1; i < areas.size(); ++i)
        EXPECT_NE(areas[i], areas[i - 1]);
}

TEST(CaptureSession, StopYieldsOneStoppedWithoutReasonAfterWhatWasQueued)
{
    SessionFixture f(sessionPictures(false, false));
    f.session->start({});
    for (int i = 0; i < 3; ++i)
        f.script->deliver(pictureSample(Image::filled(800, 600, 0, 0, 0), i), Type::screen);
    f.session->stop();
    f.session->stop();
    const auto events = f.readAll();
    // Three frames, though none was read before the stop, and then Stopped: ending the session
    // must not throw away what is queued.
    ASSERT_EQ(events.size(), 4u);
    expectStoppedLast(events);
    f.session->setPaused(true); // after the end: harmless
}

TEST(CaptureSession, StopFromTheCaptureQueueItselfQueuesTheLastEventInsteadOfWaiting)
{
    SessionFixture f(sessionPictures(false, false));
    f.script->deliver(pictureSample(Image::filled(800, 600, 0, 0, 0), 1), Type::screen);
    // This stop runs on the very queue that a stop from outside waits for. Waiting from within
    // would never end, so the last event has to be queued instead.
    f.script->onQueue([&] { f.session->stop(); });
    const auto events = f.readAll();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].as<CaptureEvent::Frame>());
    expectStoppedLast(events);
}

TEST(CaptureSession, ASystemStopCarriesItsReasonAndALaterStopAddsNothing)
{
    SessionFixture f(sessionPictures(false, false));
    f.session->start({});
    f.script->deliver(pictureSample(Image::filled(800, 600, 0, 0, 0), 1), Type::screen);
    f.script->delegate->didStop("The window was closed.");
    auto events = f.readAll();
    ASSERT_EQ(events.size(), 2u);
    expectStoppedLast(events, "The window was closed.");
    // The other sources are let go on the capture queue, maybe just after the last event.
    std::promise<int> stopsSoFar;
    f.script->onQueue([&] { stopsSoFar.set_value(f.script->stops); });
    EXPECT_GE(stopsSoFar.get_future().get(), 1);
    f.session->stop();
    EXPECT_FALSE(f.session->events().receive());
}

TEST(CaptureSession, AStartFailureIsThrownAsItStands)
{
    SessionFixture f(sessionPictures(false, false));
    f.script->startFailure = CaptureError(CaptureError::Code::nothingToRecord, "The window is gone.");
    // Caught by hand, since both code and text are compared. FAIL returns from the test and
    // doesn't throw, so it can't end up in the handler.
    try {
        f.session->start({});
        FAIL() << "started";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::nothingToRecord);
        EXPECT_STREQ(error.what(), "The window is gone.");
    }
}

TEST(CaptureSession, AStreamThatFailsToStopStillEndsTheSessionAndItsDrop)
{
    for (const bool stoppedFirst : {true, false}) {
        SessionFixture f(sessionPictures(false, false));
        f.script->stopFailure = CaptureError(CaptureError::Code::other, "The stream is stuck.");
        f.session->start({});
        if (stoppedFirst) expectStoppedLast(f.finish());
        f.session.reset();
        // A failed stop still counts. The explicit stop makes one and the destructor another, so
        // 2; with the drop alone it is 1.
        EXPECT_EQ(f.script->stops, stoppedFirst ? 2 : 1);
    }
}

TEST(CaptureSession, KeepsTheNewest512UnreadEventsAndNeverWaitsOnTheConsumer)
{
    SessionFixture f(CaptureSettings(CaptureQuality::soundOnly, false, false, false));
    // Nobody reads while these are delivered. If a full queue made the sender wait, the loop would
    // never finish.
    for (int i = 0; i < 600; ++i)
        f.script->deliver(soundSample(0.1 * i), Type::audio);
    const auto events = f.finish();
    ASSERT_EQ(events.size(), CaptureSession::keptEvents);
    expectStoppedLast(events);
    // Stopped takes one of the 512 places, which leaves 511 for sound. The oldest sample left is
    // number 600 - 511 = 89, starting at 89 * 1600 = 142400.
    EXPECT_EQ(events.front().as<CaptureEvent::Audio>()->chunk.startFrame, (600 - 511) * 1600);
}

TEST(CaptureSession, ASnapshotIsTheFirstCompleteFrameAtItsLargestSide)
{
    auto script = std::make_shared<StreamScript>();
    script->onStart = [](StreamScript& s) {
        s.deliver(pictureSample(Image::filled(450, 300, 0, 0, 0), 1, CaptureSample::FrameStatus::idle), Type::screen);
        s.deliver(pictureSample(Image::filled(450, 300, 9, 8, 7), 2), Type::screen);
    };
    // Takes the place of the timeout. The condition is never true, so it returns only when its
    // token is asked to stop: the picture, not the clock, has to end the snapshot.
    const auto never = [](double, std::stop_token token) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait(lock, token, [] { return false; });
    };
    const auto image = CaptureSession::snapshot(CaptureContent::forWindow(7, {1800, 1200}), 900, 3, {},
                                                ScriptedCaptureStream::factory(script), never);
    ASSERT_TRUE(image);
    // The longer side, 1800, is cut to 900, so 1200 becomes 600. The interval of 60 ticks of 1/600
    // is a tenth of a second.
    EXPECT_EQ(script->configuration.width, 900);
    EXPECT_EQ(script->configuration.height, 600);
    EXPECT_EQ(script->configuration.minimumFrameInterval, (MediaTime{60, 600}));
    EXPECT_EQ(script->outputs, std::vector<Type>{Type::screen});
    // Blue is 9 only in the complete picture; the idle one, delivered first, is black.
    EXPECT_EQ(image->row(0)[0], 9);
    EXPECT_GE(script->stops, 1);
}

TEST(CaptureSession, ASnapshotWithoutACompleteFrameTimesOutAndStops)
{
    auto script = std::make_shared<StreamScript>();
    script->onStart = [](StreamScript& s) {
        s.deliver(pictureSample(Image::filled(450, 300, 0, 0, 0), 1, CaptureSample::FrameStatus::idle), Type::screen);
    };
    // Returns at once, as if the time had run out already.
    const auto atOnce = [](double, std::stop_token) {};
    // Running out of time isn't an error: the result is empty, and the stream is stopped all the
    // same.
    EXPECT_FALSE(CaptureSession::snapshot(CaptureContent::forWindow(7, {450, 300}), 900, 3, {},
                                          ScriptedCaptureStream::factory(script), atOnce));
    EXPECT_GE(script->stops, 1);

    // A stream that can't start is told apart from a timeout: its error is thrown, not turned into
    // an empty result.
    auto failing = std::make_shared<StreamScript>();
    failing->startFailure = CaptureError(CaptureError::Code::other, "No X server could be reached.");
    EXPECT_THROW(CaptureSession::snapshot(CaptureContent::forWindow(7, {450, 300}), 900, 3, {},
                                          ScriptedCaptureStream::factory(failing), atOnce),
                 CaptureError);
}
