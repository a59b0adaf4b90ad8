/*
 * Records windows and whole displays of a running X server and compares the pictures with test
 * windows whose four coloured blocks are known. Usually a test makes a window, X11Content turns
 * its id into content, a CaptureSession starts on that, and the test pulls the session's events
 * one by one. Tests that need a server to lack an extension, die or lose its monitor start an Xvfb
 * of their own and hand its display name to the window, the content and the stream alike. Where
 * thread counts are compared, the session lives in an inner block, because it must be gone before
 * the second count.
 */
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureQueue.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Capture/FrameScaler.h"
#include "BrevitorKit/Capture/SystemCaptureStream.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "support/CaptureServices.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using TestWindow = X11TestWindow;

namespace {

// Pictures only, at that rate and largest side.
CaptureSettings windowPictures(double rate, std::int64_t maxDimension, bool fullFrames = false, bool videoArea = false)
{
    return CaptureSettings(rate, maxDimension, false, false, 16000, fullFrames, videoArea);
}

// Waits for the next frame event. It throws when the events end first, because gtest's ASSERT
// macros cannot be used in a function that returns a value.
CapturedFrame nextFrame(CaptureSession& session)
{
    auto frame = next<CaptureEvent::Frame>(session.events());
    if (!frame) throw std::runtime_error("the capture ended without a frame");
    return frame->frame;
}

// The block colours at the middle of each quadrant of a picture of the window's blocks,
// placed at (left, top) with that size inside the picture.
void expectBlocks(const Image& image, int left, int top, int width, int height)
{
    // q % 2 picks the column and q / 2 the row, so the blocks go left to right, then down. For a
    // 400 by 300 picture at (0, 0) the points are (100, 75), (300, 75), (100, 225) and (300, 225).
    for (int q = 0; q < 4; ++q) {
        const int x = left + width / 4 + (q % 2) * width / 2;
        const int y = top + height / 4 + (q / 2) * height / 2;
        EXPECT_EQ(colourAt(image, x, y), TestWindow::blockColours[q]) << "quadrant " << q << " at " << x << ", " << y;
    }
}

CaptureStreamFactory windowStreams(SystemCaptureStream::Options options)
{
    // The options are captured by value, so the factory can be used after the caller's own options
    // are gone.
    return [options](const CaptureContent& content, const CaptureStreamConfiguration& configuration,
               CaptureStreamDelegate& delegate) -> std::unique_ptr<CaptureStream> {
        return std::make_unique<SystemCaptureStream>(content, configuration, delegate, options);
    };
}

} // namespace

TEST(X11Capture, AWindowsColoursReachFramesAndFullFrames)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    const auto content = X11Content::window(window.id());
    EXPECT_EQ(content.size(), (Size {400, 300}));
    // Full size without a scaler, and scaled down beside full-size full frames.
    for (const std::int64_t maxDimension : {1024, 200}) {
        // Counted anew for each size, so a thread left by the first round is not hidden in the
        // second.
        const int threads = threadCount();
        {
            CaptureSession session(content, windowPictures(10, maxDimension, true));
            session.start({});
            const auto frame = nextFrame(session);
            const auto size = session.frameSize();
            EXPECT_EQ(frame.image.size(), size);
            expectBlocks(frame.image, 0, 0, int(size.width), int(size.height));
            // Looked up by the scaled frame's time, so both pictures belong to the same moment.
            // The full one stays 400 by 300 even when the frame itself is scaled to 200 by 150.
            const auto full = session.fullFrames()->image(frame.time);
            ASSERT_TRUE(full);
            EXPECT_EQ(full->size(), (PixelSize {400, 300}));
            expectBlocks(*full, 0, 0, 400, 300);
            session.stop();
        }
        EXPECT_EQ(threadsSettledTo(threads), threads) << "a thread was left running";
    }
}

TEST(X11Capture, PicturesAtTheWindowsSizeBringTheirThumbnailAndShrunkCopy)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    // 402 pixels a row: rows that do not start on 16 bytes.
    TestWindow window(1900, 1100, 402, 300);
    // Serves as both the output and the delegate of a stream. Complete samples go into the channel
    // for the test to receive, and a stop finishes the channel, so a waiting receive ends instead
    // of hanging.
    struct Samples : CaptureStreamOutput, CaptureStreamDelegate {
        Channel<CaptureSample> received;
        void didOutput(CaptureSample sample, CaptureOutputType) override
        {
            if (sample.frameStatus == CaptureSample::FrameStatus::complete) received.send(std::move(sample));
        }
        void didStop(std::string) override { received.finish(); }
    };
    // At the window's own size the picture is copied, thumbnailed and shrunk in one pass, the
    // copy left out once it is not wanted; scaled to another size it comes with neither.
    for (const auto& [width, height] : {std::pair {402, 300}, {200, 150}}) {
        // Declared before the queue and the stream, so it is destroyed after both of them, which
        // are given references to it or deliver into it.
        Samples samples;
        CaptureStreamConfiguration configuration;
        configuration.width = width;
        configuration.height = height;
        configuration.minimumFrameInterval = {60, 600};
        configuration.thumbnailSide = 64;
        configuration.scaledWidth = 200;
        configuration.scaledHeight = 150;
        CaptureQueue queue("thumbnail test");
        SystemCaptureStream stream(X11Content::window(window.id()), configuration, samples);
        stream.addOutput(CaptureOutputType::screen, samples, queue);
        stream.startCapture({});
        const auto sample = samples.received.receive();
        ASSERT_TRUE(sample && sample->image);
        const auto& image = *sample->image;
        ASSERT_EQ(image.size(), (PixelSize {width, height}));
        expectBlocks(image, 0, 0, width, height);
        bool opaque = true;
        // The fourth byte of each pixel is its alpha. Rows are reached through row(y), not by
        // multiplying widths: 402 pixels take 1608 bytes, which is 8 more than a multiple of 16.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                opaque = opaque && image.row(y)[x * 4 + 3] == 255;
        EXPECT_TRUE(opaque);
        if (width == 402) {
            // What the stream makes while copying must equal what the separate thumbnail and
            // scaler code makes from the finished picture, so a change to either side has to be
            // made in both.
            EXPECT_EQ(sample->thumbnail, LumaThumbnail::make(image, 64));
            ASSERT_TRUE(sample->scaled);
            FrameScaler scaler(200, 150);
            EXPECT_EQ(*sample->scaled, *scaler.scaled(image, std::nullopt, 1024));
            // Samples already under way may still carry the shrunk copy, so up to 20 later ones
            // are read until one comes without it.
            stream.setWantsScaled(false);
            bool without = false;
            for (int i = 0; i < 20 && !without; ++i) {
                const auto later = samples.received.receive();
                ASSERT_TRUE(later);
                // The thumbnail has to stay: turning off the shrunk copy must not take it away
                // too.
                without = !later->scaled && later->thumbnail;
            }
            EXPECT_TRUE(without);
        } else {
            EXPECT_FALSE(sample->thumbnail);
            EXPECT_FALSE(sample->scaled);
        }
        // Stopped while the queue and the samples still exist.
        stream.stopCapture();
    }
}

TEST(X11Capture, ACoveredWindowIsCapturedWhole)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    CaptureSession session(X11Content::window(window.id()), windowPictures(20, 1024));
    session.start({});
    // A first frame shows that the capture is running before the window is covered.
    nextFrame(session);
    // The cover reaches from (1850, 1050) to (2350, 1450), so it hides the whole window, which
    // ends at (2300, 1400).
    window.cover(1850, 1050, 500, 400, 0x000000);
    // One frame could still have been taken before the cover appeared, so six are looked at.
    for (int i = 0; i < 6; ++i)
        expectBlocks(nextFrame(session).image, 0, 0, 400, 300);
    session.stop();
}

TEST(X11Capture, ABorderedWindowIsReadInsideItsBorder)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    window.setBorder(5, 0xff00ff);
    CaptureSession session(X11Content::window(window.id()), windowPictures(10, 1024));
    session.start({});
    const auto image = nextFrame(session).image;
    // With the border counted the picture would be 410 by 310. The corner checks below read up to
    // (399, 299), so a wrong size ends the test here.
    ASSERT_EQ(image.size(), (PixelSize {400, 300}));
    // The corners are the content's, not the border's.
    EXPECT_EQ(colourAt(image, 0, 0), TestWindow::blockColours[0]);
    EXPECT_EQ(colourAt(image, 399, 0), TestWindow::blockColours[1]);
    EXPECT_EQ(colourAt(image, 0, 299), TestWindow::blockColours[2]);
    EXPECT_EQ(colourAt(image, 399, 299), TestWindow::blockColours[3]);
    session.stop();
}

TEST(X11Capture, ADisplayShowsTheWindowsOnIt)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    const auto displays = X11Content::displays();
    ASSERT_FALSE(displays.empty());
    const auto& display = displays.front();
    EXPECT_EQ(display.kind, CaptureContent::Kind::display);
    // The display has to be large enough for the window below, which ends at x 2300 and y 1400.
    ASSERT_GE(display.size().width, 2300);
    ASSERT_GE(display.size().height, 1500);
    TestWindow window(2000, 1200, 300, 200);
    // The limit of 8192 keeps displays up to that size unscaled, so window positions can be used
    // as picture positions.
    CaptureSession session(display, windowPictures(10, 8192));
    session.start({});
    const auto frame = nextFrame(session);
    EXPECT_EQ(frame.image.size(), session.frameSize());
    // Windows are placed in the coordinates of the whole screen, but the picture begins at the
    // display's own corner. On a display starting at x 1000, the window at 2000 would appear at
    // 1000.
    expectBlocks(frame.image, 2000 - int(display.rect.minX()), 1200 - int(display.rect.minY()), 300, 200);
    session.stop();

    // Making content and a session for an unknown display is allowed; the failure comes only from
    // start.
    const auto gone = CaptureContent::forDisplay("no-such-monitor", display.rect);
    CaptureSession missing(gone, windowPictures(10, 1024));
    try {
        missing.start({});
        FAIL() << "started";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::nothingToRecord);
    }
}

TEST(X11Capture, FramesComeAtTheRateAndAPauseIsLeftOut)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    const auto content = X11Content::window(window.id());
    // Both sessions record the same window. The second is never paused, and its frames serve as
    // the clock for the pause.
    CaptureSession paused(content, windowPictures(10, 1024));
    CaptureSession watch(content, windowPictures(10, 1024));
    paused.start({});
    watch.start({});

    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        const auto frame = nextFrame(paused);
        EXPECT_EQ(frame.image.size(), (PixelSize {400, 300}));
        times.push_back(frame.time);
    }
    // Times count from the first frame of the session.
    EXPECT_EQ(times.front(), 0);
    // At 10 frames a second the gap is at least 0.1 s, less a millisecond of tolerance. Longer
    // gaps are accepted, since a busy machine may be late.
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 0.1 - 1e-3) << "frames came faster than the rate";

    // A second of pictures of the other session while this one is paused.
    paused.setPaused(true);
    // Frames that piled up while the other session was read are thrown away first; otherwise the
    // ten below could be taken at once and measure no time.
    while (waiting(watch.events())) { }
    const auto since = std::chrono::steady_clock::now();
    // Ten new frames have nine gaps of 0.1 s between them, hence the 900 ms.
    for (int i = 0; i < 10; ++i)
        nextFrame(watch);
    EXPECT_GE(std::chrono::steady_clock::now() - since, std::chrono::milliseconds(900));
    double last = times.back();
    // Frames taken before the pause may still be waiting, so the last time is brought up to the
    // newest of them.
    while (auto event = waiting(paused.events()))
        if (auto frame = event->as<CaptureEvent::Frame>()) last = frame->frame.time;
    paused.setPaused(false);
    // The first frame after the pause takes up where the last before it ended.
    EXPECT_NEAR(nextFrame(paused).time, last, 1e-6);
    paused.stop();
    watch.stop();
}

TEST(X11Capture, AnUnmappedWindowGivesNoFramesUntilItIsMappedAgain)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow hidden(1900, 1100, 400, 300);
    TestWindow shown(1300, 1100, 200, 100);
    hidden.unmap();
    CaptureSession session(X11Content::window(hidden.id()), windowPictures(10, 1024));
    CaptureSession watch(X11Content::window(shown.id()), windowPictures(10, 1024));
    session.start({});
    watch.start({});
    // Five frames at 10 a second span at least four gaps, about 0.4 s, in which the hidden window
    // would have given frames too if it gave them at all.
    for (int i = 0; i < 5; ++i)
        nextFrame(watch);
    // Looks without blocking, as a plain receive would wait here for a frame that is not coming.
    EXPECT_FALSE(waiting(session.events()));
    hidden.map();
    expectBlocks(nextFrame(session).image, 0, 0, 400, 300);
    session.stop();
    watch.stop();
}

TEST(X11Capture, ADestroyedWindowEndsTheCaptureWithAReason)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    const int threads = threadCount();
    {
        TestWindow window(1900, 1100, 400, 300);
        CaptureSession session(X11Content::window(window.id()), windowPictures(10, 1024));
        session.start({});
        nextFrame(session);
        // The window goes while the session is still recording it.
        window.destroy();
        const auto stopped = next<CaptureEvent::Stopped>(session.events());
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->reason, "The window was closed.");
        // Nothing follows the Stopped event: the channel has ended.
        EXPECT_FALSE(session.events().receive());
        // Stopping a session that has already ended is allowed and adds no second Stopped event.
        session.stop();
        EXPECT_FALSE(session.events().receive());
    }
    EXPECT_EQ(threadsSettledTo(threads), threads);
}

TEST(X11Capture, AMissingWindowOrServerFailsToStartWithItsCode)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    std::uint32_t gone = 0;
    {
        TestWindow window(1900, 1100, 40, 30);
        // The window is destroyed at the end of this block, which leaves an id that was real but
        // names nothing now.
        gone = window.id();
    }
    // The code is checked inside the handler and the error thrown on, so that EXPECT_THROW still
    // sees it.
    EXPECT_THROW(
        try { X11Content::window(gone); } catch (const CaptureError& error) {
            EXPECT_EQ(error.code(), CaptureError::Code::nothingToRecord);
            throw;
        },
        CaptureError);
    struct Case {
        std::string display;
        CaptureError::Code code;
    };
    // With the empty name the server is found but the window is not; with the other name there is
    // no server to connect to, which has a different code.
    for (const auto& c :
        std::vector<Case> {{"", CaptureError::Code::nothingToRecord}, {":4711", CaptureError::Code::other}}) {
        SystemCaptureStream::Options options;
        options.xDisplay = c.display;
        // The content is built from the id and a size, without the lookup that threw above, so the
        // missing window is first noticed by start.
        CaptureSession session(
            CaptureContent::forWindow(gone, {40, 30}), windowPictures(10, 1024), windowStreams(options));
        try {
            session.start({});
            // Records the failure and goes on, so the second case still runs; FAIL would leave the
            // test.
            ADD_FAILURE() << "started on " << c.display;
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.code(), c.code) << error.what();
        }
        // A stop after a failed start must still give a Stopped event. It has no reason, as the
        // exception has already told it.
        session.stop();
        const auto stopped = next<CaptureEvent::Stopped>(session.events());
        ASSERT_TRUE(stopped);
        EXPECT_FALSE(stopped->reason);
    }
}

TEST(X11Capture, AResizedWindowIsScaledToFitCentredOnBlack)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    CaptureSession session(X11Content::window(window.id()), windowPictures(20, 1024));
    session.start({});
    nextFrame(session);
    // Narrower: black bars left and right, the blocks between them.
    auto blocks = [](int left, int top, int width, int height) {
        // Gives back a yes or no instead of using expectations, because frames from before the
        // resize are expected not to match.
        return [=](const Image& image) {
            for (int q = 0; q < 4; ++q)
                if (colourAt(image, left + width / 4 + (q % 2) * width / 2, top + height / 4 + (q / 2) * height / 2)
                    != TestWindow::blockColours[q])
                    return false;
            return true;
        };
    };
    // Reads up to 100 frames, about 5 s at 20 a second, until one meets the condition. Each frame
    // must keep the size the capture began with, whatever the window's size is.
    auto until = [&](auto condition) {
        for (int i = 0; i < 100; ++i) {
            const auto frame = nextFrame(session);
            EXPECT_EQ(frame.image.size(), (PixelSize {400, 300}));
            if (condition(frame.image)) return frame.image;
        }
        throw std::runtime_error("the change never showed");
    };
    window.resize(200, 300);
    // A 200 by 300 window already has the full height, so it keeps its scale and leaves (400 -
    // 200) / 2 = 100 black pixels on either side. Columns 10 and 390 lie in those bars.
    auto image = until([&](const Image& i) { return blocks(100, 0, 200, 300)(i) && colourAt(i, 10, 150) == 0; });
    EXPECT_EQ(colourAt(image, 10, 150), 0u);
    EXPECT_EQ(colourAt(image, 390, 150), 0u);
    expectBlocks(image, 100, 0, 200, 300);
    // Huge: scaled down into the same size.
    window.resize(4000, 3000);
    // 4000 by 3000 has the same proportions as 400 by 300, so it is scaled by a tenth and leaves
    // no bars.
    image = until(blocks(0, 0, 400, 300));
    expectBlocks(image, 0, 0, 400, 300);
    // One pixel: one colour in the middle.
    window.resize(1, 1);
    image = until([](const Image& i) {
        return colourAt(i, 200, 150) == TestWindow::blockAt(0, 0, 1, 1) && colourAt(i, 10, 150) == 0;
    });
    // A square fitted into 400 by 300 is 300 wide and starts at (400 - 300) / 2 = 50, so column 45
    // is still black and column 60 has the window's colour.
    EXPECT_EQ(colourAt(image, 45, 150), 0u);
    EXPECT_EQ(colourAt(image, 60, 150), TestWindow::blockAt(0, 0, 1, 1));
    session.stop();
}

TEST(X11Capture, AOnePixelWindowGivesTheSmallestFrames)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 1, 1);
    CaptureSession session(X11Content::window(window.id()), windowPictures(10, 1024, true, true));
    // Frames are never smaller than 2 by 2 here, so the single pixel is enlarged; below, the far
    // corner must have its colour too.
    EXPECT_EQ(session.captureSize(), (PixelSize {2, 2}));
    session.start({});
    const auto frame = nextFrame(session);
    EXPECT_EQ(frame.image.size(), (PixelSize {2, 2}));
    EXPECT_EQ(colourAt(frame.image, 1, 1), TestWindow::blockAt(0, 0, 1, 1));
    session.stop();
}

TEST(X11Capture, SnapshotsTakeOnePictureOrTimeOutLeavingNothingRunning)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1900, 1100, 400, 300);
    const int threads = threadCount();
    const auto content = X11Content::window(window.id());
    // The largest side is 200, which halves 400 by 300 to 200 by 150; the 3 is the time-out.
    const auto image = CaptureSession::snapshot(content, 200, 3);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), (PixelSize {200, 150}));
    expectBlocks(*image, 0, 0, 200, 150);
    EXPECT_EQ(threadsSettledTo(threads), threads);

    // Unmapped: no complete frame comes before the time-out (here at once).
    window.unmap();
    // Stands in for the wait until the time-out and returns immediately, so the test does not have
    // to sit through it.
    const auto atOnce = [](double, std::stop_token) {};
    EXPECT_FALSE(CaptureSession::snapshot(content, 200, 3, {}, CaptureSession::systemStreams(), atOnce));
    EXPECT_EQ(threadsSettledTo(threads), threads);
}

TEST(X11Capture, TheFinderCropsToAPlayingVideo)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TestWindow window(1700, 1000, 768, 432, TestWindow::Content::page);
    // The first video picture is drawn before the capture starts, so the page is complete in the
    // first frame.
    window.drawVideo(0);
    CaptureSession session(X11Content::window(window.id()), windowPictures(10, 1024, true, true));
    session.start({});
    std::optional<Rect> area;
    // A new video picture is drawn for each frame received, so the video part keeps changing while
    // the rest of the page stays still. The bound ends the loop if no area is ever reported.
    for (int frame = 1; frame < 400 && !area; ++frame) {
        auto event = session.events().receive();
        ASSERT_TRUE(event);
        // The event may also carry no area, in which case the search goes on.
        if (auto change = event->as<CaptureEvent::VideoArea>()) area = change->area;
        if (event->as<CaptureEvent::Frame>()) window.drawVideo(frame);
    }
    ASSERT_TRUE(area) << "no video area was found";
    // The area is given in fractions of the window. The video covers the middle half: 192 to 576
    // of 768 across and 108 to 324 of 432 down. The tolerance is about 23 pixels across and 17
    // down.
    EXPECT_NEAR(area->minX(), 0.25, 0.03);
    EXPECT_NEAR(area->minY(), 0.25, 0.04);
    EXPECT_NEAR(area->maxX(), 0.75, 0.03);
    EXPECT_NEAR(area->maxY(), 0.75, 0.04);
    // The first frame after the event must already be cropped, so the area has to be announced
    // before the frames that use it.
    const auto cropped = nextFrame(session);
    // Converts the fractions to whole pixels with the scaler's own rounding; an exact middle half
    // would be 384 by 216. No scaling follows, as that is below the limit of 1024.
    const auto pixels = FrameScaler::pixelRect(*area, {768, 432});
    EXPECT_EQ(cropped.image.size(), (PixelSize {pixels.width, pixels.height}));
    const auto full = session.fullFrames()->image(cropped.time);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), (PixelSize {pixels.width, pixels.height}));
    session.stop();
}

namespace {

// An X server of a test's own, so that it can lack an extension or go away.
struct DisposableXServer {
    // -1 means that there is no process to end.
    pid_t pid = -1;
    // Stays empty when the server did not start, which the tests check before using it.
    std::string display;

    explicit DisposableXServer(std::vector<std::string> extra = {})
    {
        int ready[2];
        if (pipe(ready) != 0) return;
        // With -displayfd the server chooses a free display number itself and writes it to the
        // pipe once it is ready, so servers started side by side do not collide.
        std::vector<std::string> arguments {
            "Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-screen", "0", "640x480x24"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        // The pointers lead into the strings of arguments, so that vector must not change from
        // here on; the extra arguments are therefore added before.
        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            close(ready[0]);
            const int devNull = open("/dev/null", O_WRONLY);
            // Sends the server's messages to /dev/null, out of the test's output.
            dup2(devNull, 2);
            execvp("Xvfb", argv.data());
            // Reached only when Xvfb could not be run. _exit skips the exit handlers and buffered
            // output that the child copied from the test process.
            _exit(127);
        }
        // The parent must close its own writing end, or the loop below would never see the end of
        // the pipe when the server dies without writing.
        close(ready[1]);
        std::string number;
        char c = 0;
        // Blocks until the server has written its number and a line break, or has gone. Reading
        // "99" and the line break gives the display ":99".
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        if (!number.empty()) display = ":" + number;
    }
    // Ends the server abruptly and waits for it, so no zombie stays behind and its connections are
    // broken on return. Clearing pid lets the destructor call this again without effect. Inside,
    // the system call needs its :: because this method hides it.
    void kill()
    {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~DisposableXServer() { kill(); }
};

} // namespace

TEST(X11Capture, AServerWithoutCompositeOrALostServerGivesTheirFailures)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    {
        // The argument pair switches the extension off for this server only; the shared one keeps
        // it.
        DisposableXServer server({"-extension", "Composite"});
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        TestWindow window(10, 10, 200, 100, TestWindow::Content::blocks, server.display);
        SystemCaptureStream::Options options;
        options.xDisplay = server.display;
        CaptureSession session(
            X11Content::window(window.id(), server.display), windowPictures(10, 1024), windowStreams(options));
        try {
            session.start({});
            ADD_FAILURE() << "started without Composite";
        } catch (const CaptureError& error) {
            EXPECT_EQ(error.code(), CaptureError::Code::other);
            EXPECT_STREQ(error.what(), "The X server lacks the Composite extension.");
        }
    }
    // Counted after the block above, so its session and stream are no longer included.
    const int threads = threadCount();
    {
        DisposableXServer server;
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        TestWindow window(10, 10, 200, 100, TestWindow::Content::blocks, server.display);
        SystemCaptureStream::Options options;
        options.xDisplay = server.display;
        CaptureSession session(
            X11Content::window(window.id(), server.display), windowPictures(10, 1024), windowStreams(options));
        session.start({});
        // A good frame first, so the loss below meets a running capture and not a failing start.
        expectBlocks(nextFrame(session).image, 0, 0, 200, 100);
        server.kill();
        const auto stopped = next<CaptureEvent::Stopped>(session.events());
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->reason, "The connection to the X server was lost.");
        session.stop();
        EXPECT_FALSE(session.events().receive());
    }
    EXPECT_EQ(threadsSettledTo(threads), threads);
}

TEST(X11Capture, AMonitorThatGoesAwayEndsTheCaptureWithAReason)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    const int threads = threadCount();
    {
        DisposableXServer server;
        ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
        const auto displays = X11Content::displays(server.display);
        // A fresh server has a single monitor, so the one recorded is the one switched off below.
        ASSERT_EQ(displays.size(), 1u);
        TestWindow window(10, 10, 200, 100, TestWindow::Content::blocks, server.display);
        SystemCaptureStream::Options options;
        options.xDisplay = server.display;
        CaptureSession session(displays.front(), windowPictures(10, 1024), windowStreams(options));
        session.start({});
        // The 640 by 480 screen is under the limit of 1024 and so is not scaled, which leaves the
        // window's blocks at (10, 10).
        expectBlocks(nextFrame(session).image, 10, 10, 200, 100);

        // The monitor goes when its CRTC is switched off.
        const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(
            xcb_connect(server.display.c_str(), nullptr), xcb_disconnect);
        auto* c = connection.get();
        ASSERT_FALSE(xcb_connection_has_error(c));
        const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // RandR expects a client to state its version before its other requests. The reply itself
        // is not needed and is freed at once.
        std::free(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        const std::unique_ptr<xcb_randr_get_screen_resources_current_reply_t, void (*)(void*)> resources(
            xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, root), nullptr),
            std::free);
        ASSERT_TRUE(resources);
        ASSERT_GE(resources->num_crtcs, 1);
        // No mode and no outputs turn the CRTC off. The configuration timestamp comes from the
        // resources just read, as the server refuses a change based on an outdated configuration.
        const std::unique_ptr<xcb_randr_set_crtc_config_reply_t, void (*)(void*)> off(
            xcb_randr_set_crtc_config_reply(c,
                xcb_randr_set_crtc_config(c, xcb_randr_get_screen_resources_current_crtcs(resources.get())[0],
                    XCB_CURRENT_TIME, resources->config_timestamp, 0, 0, XCB_NONE, XCB_RANDR_ROTATION_ROTATE_0, 0,
                    nullptr),
                nullptr),
            std::free);
        ASSERT_TRUE(off);
        // A reply alone does not mean success: a refused change is answered too, with another
        // status.
        ASSERT_EQ(off->status, XCB_RANDR_SET_CONFIG_SUCCESS);

        const auto stopped = next<CaptureEvent::Stopped>(session.events());
        ASSERT_TRUE(stopped);
        EXPECT_EQ(stopped->reason, "The display was disconnected.");
        session.stop();
        // The reason comes once, and stopping afterwards adds no further event.
        EXPECT_FALSE(session.events().receive());
    }
    EXPECT_EQ(threadsSettledTo(threads), threads);
}
