// Our own windows stay out of pictures of a display: the process-wide set, and the picture
// source blacking them out, on an X server of the tests' own split into two monitors.
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Capture/SystemCaptureStream.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "BrevitorKit/Platform/X11/X11OwnWindows.h"
#include "support/CaptureServices.h"
#include "support/HelperWindows.h"
#include "support/X11TestWindow.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using TestWindow = X11TestWindow;

TEST(X11OwnWindows, KeepsEachWindowOnceAndStaysWholeUnderManyThreads)
{
    EXPECT_TRUE(X11OwnWindows::isEmpty());
    X11OwnWindows::add(7);
    X11OwnWindows::add(9);
    X11OwnWindows::add(7);
    X11OwnWindows::add(0); // no window
    EXPECT_EQ(X11OwnWindows::windows(), (std::vector<std::uint32_t> {7, 9}));
    X11OwnWindows::remove(7);
    X11OwnWindows::remove(1234);
    EXPECT_EQ(X11OwnWindows::windows(), (std::vector<std::uint32_t> {9}));
    X11OwnWindows::remove(9);
    EXPECT_TRUE(X11OwnWindows::isEmpty());
    EXPECT_TRUE(X11OwnWindows::windows().empty());

    // Windows shown and hidden on four threads while a fifth reads, as grabs do: every reading
    // holds each window at most once, and what is left is what was left shown.
    std::atomic<bool> done {false};
    bool twice = false;
    std::thread reader([&] {
        while (!done) {
            auto seen = X11OwnWindows::windows();
            std::sort(seen.begin(), seen.end());
            twice = twice || std::adjacent_find(seen.begin(), seen.end()) != seen.end();
        }
    });
    std::vector<std::thread> showing;
    for (std::uint32_t t = 0; t < 4; ++t)
        showing.emplace_back([t] {
            for (std::uint32_t i = 0; i < 2000; ++i) {
                const std::uint32_t window = 100 + t * 10 + i % 10;
                X11OwnWindows::add(window);
                X11OwnWindows::add(window);
                if (i < 1990) X11OwnWindows::remove(window);
            }
        });
    for (auto& thread : showing)
        thread.join();
    done = true;
    reader.join();
    EXPECT_FALSE(twice);
    EXPECT_EQ(X11OwnWindows::windows().size(), 40u);
    for (const auto window : X11OwnWindows::windows())
        X11OwnWindows::remove(window);
}

namespace {

// An X server of the test's own, 1600 × 600, split into the monitors "left" and "right" side
// by side: a picture of "right" starts 800 pixels into the root.
class TwoMonitors {
public:
    TwoMonitors()
    {
        const std::string set = "DISPLAY=" + server_.name() + " xrandr";
        ok_ = std::system((set + " --setmonitor left 800/211x600/158+0+0 none >/dev/null 2>&1").c_str()) == 0
            && std::system((set + " --setmonitor right 800/211x600/158+800+0 none >/dev/null 2>&1").c_str()) == 0;
        for (const auto& display : X11Content::displays(server_.name()))
            if (display.monitor == "right") right_ = display;
    }

    const std::string& name() const { return server_.name(); }
    // The right-hand monitor; none when the server could not be split.
    const std::optional<CaptureContent>& right() const { return right_; }
    bool ok() const { return ok_ && right_.has_value(); }

    CaptureStreamFactory streams() const
    {
        SystemCaptureStream::Options options;
        options.xDisplay = server_.name();
        return [options](const CaptureContent& content, const CaptureStreamConfiguration& configuration,
                   CaptureStreamDelegate& delegate) -> std::unique_ptr<CaptureStream> {
            return std::make_unique<SystemCaptureStream>(content, configuration, delegate, options);
        };
    }

    // Moves a window of this server.
    void move(std::uint32_t window, int x, int y)
    {
        std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c(
            xcb_connect(server_.name().c_str(), nullptr), xcb_disconnect);
        const std::uint32_t values[] = {std::uint32_t(x), std::uint32_t(y)};
        xcb_configure_window(c.get(), window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    }

private:
    PrivateXServer server_ {"1600x600x24"};
    bool ok_ = false;
    std::optional<CaptureContent> right_;
};

// A window of ours for the length of a test.
struct Ours {
    explicit Ours(std::uint32_t window)
        : window(window)
    {
        X11OwnWindows::add(window);
    }
    ~Ours() { X11OwnWindows::remove(window); }
    std::uint32_t window;
};

CaptureSettings ownWindowPictures() { return CaptureSettings(20, 8192, false, false, 16000, false, false); }

// The first picture of the session that meets the condition.
Image until(CaptureSession& session, const std::function<bool(const Image&)>& condition)
{
    for (int i = 0; i < 200; ++i) {
        const auto frame = next<CaptureEvent::Frame>(session.events());
        if (!frame) break;
        if (condition(frame->frame.image)) return frame->frame.image;
    }
    throw std::runtime_error("no picture met the condition");
}

// Whether the rectangle of the picture is all black, corners and middle read.
bool blackAt(const Image& image, int left, int top, int width, int height)
{
    for (const auto& [x, y] : {std::pair {left, top}, {left + width - 1, top}, {left, top + height - 1},
             {left + width - 1, top + height - 1}, {left + width / 2, top + height / 2}})
        if (colourAt(image, x, y) != 0) return false;
    return true;
}

} // namespace

TEST(X11Capture, APictureOfADisplayHoldsBlackWhereOurWindowsAreShown)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TwoMonitors server;
    ASSERT_TRUE(server.ok()) << "the test server could not be split into two monitors";
    // Another program's window under the whole right monitor, ours over part of it.
    TestWindow theirs(800, 0, 800, 600, TestWindow::Content::blocks, server.name());
    TestWindow pill(1000, 100, 200, 60, TestWindow::Content::blocks, server.name());
    const Ours registered(pill.id());

    CaptureSession session(*server.right(), ownWindowPictures(), server.streams());
    session.start({});
    // Black where ours is (200 from the monitor's left edge), theirs beside it.
    auto image = until(session, [](const Image& i) { return blackAt(i, 200, 100, 200, 60); });
    EXPECT_EQ(colourAt(image, 199, 130), TestWindow::blockAt(199, 130, 800, 600));
    EXPECT_EQ(colourAt(image, 400, 130), TestWindow::blockAt(400, 130, 800, 600));
    EXPECT_EQ(colourAt(image, 300, 99), TestWindow::blockAt(300, 99, 800, 600));
    EXPECT_EQ(colourAt(image, 300, 160), TestWindow::blockAt(300, 160, 800, 600));
    EXPECT_EQ(colourAt(image, 600, 450), TestWindow::blockAt(600, 450, 800, 600));

    // Moved: the new rectangle is black, the old one shows what is under it again.
    server.move(pill.id(), 1300, 400);
    image = until(session, [](const Image& i) { return blackAt(i, 500, 400, 200, 60); });
    EXPECT_EQ(colourAt(image, 300, 130), TestWindow::blockAt(300, 130, 800, 600));

    // Hidden: nothing is black.
    pill.unmap();
    image = until(session, [](const Image& i) { return colourAt(i, 600, 430) != 0; });
    EXPECT_EQ(colourAt(image, 600, 430), TestWindow::blockAt(600, 430, 800, 600));
    session.stop();
}

TEST(X11Capture, OurWindowPartlyOffTheMonitorIsClippedAndAWindowCaptureIsUnchanged)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TwoMonitors server;
    ASSERT_TRUE(server.ok()) << "the test server could not be split into two monitors";
    TestWindow theirs(800, 0, 800, 600, TestWindow::Content::blocks, server.name());
    // Across the monitors' seam, and one past the root's right and bottom edges.
    TestWindow across(700, 200, 200, 100, TestWindow::Content::blocks, server.name());
    TestWindow corner(1500, 550, 300, 200, TestWindow::Content::blocks, server.name());
    const Ours first(across.id()), second(corner.id());

    CaptureSession session(*server.right(), ownWindowPictures(), server.streams());
    session.start({});
    const auto image = until(session, [](const Image& i) { return blackAt(i, 0, 200, 100, 100); });
    EXPECT_EQ(image.size(), (PixelSize {800, 600}));
    EXPECT_EQ(colourAt(image, 100, 250), TestWindow::blockAt(100, 250, 800, 600));
    EXPECT_TRUE(blackAt(image, 700, 550, 100, 50));
    EXPECT_EQ(colourAt(image, 699, 560), TestWindow::blockAt(699, 560, 800, 600));
    session.stop();

    // A picture of our window itself is its own pixels.
    CaptureSession window(X11Content::window(across.id(), server.name()), ownWindowPictures(), server.streams());
    window.start({});
    const auto own = next<CaptureEvent::Frame>(window.events());
    ASSERT_TRUE(own);
    EXPECT_EQ(colourAt(own->frame.image, 50, 25), TestWindow::blockColours[0]);
    EXPECT_EQ(colourAt(own->frame.image, 150, 75), TestWindow::blockColours[3]);
    window.stop();
}

TEST(X11Capture, AWindowOfOursDestroyedBeforeTheGrabBlacksNothing)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    TwoMonitors server;
    ASSERT_TRUE(server.ok()) << "the test server could not be split into two monitors";
    TestWindow theirs(800, 0, 800, 600, TestWindow::Content::blocks, server.name());
    std::optional<TestWindow> gone(std::in_place, 1000, 100, 200, 60, TestWindow::Content::blocks, server.name());
    // Still listed when the picture is taken: the X error is read and nothing is blacked.
    const Ours listed(gone->id());
    const Ours neverMade(0x3fffff);
    gone.reset();
    CaptureSession session(*server.right(), ownWindowPictures(), server.streams());
    session.start({});
    for (int i = 0; i < 3; ++i) {
        const auto frame = next<CaptureEvent::Frame>(session.events());
        ASSERT_TRUE(frame) << "the capture ended";
        EXPECT_EQ(colourAt(frame->frame.image, 300, 130), TestWindow::blockAt(300, 130, 800, 600));
    }
    session.stop();
}
