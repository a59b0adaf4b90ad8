// The recording pill on real displays: two screens side by side (the RecordingPill@two-screens
// run), a display that openbox manages (the RecordingPill@wm run), and a picture of the test
// display taken while the pill is up, which must not hold it.
#include "Brevitor/Platform/OwnWindows/OwnWindowRegistration.h"
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "RecordingPillFixture.h"
#include "support/CaptureServices.h"
#include "support/HelperWindows.h"
#include "support/X11TestWindow.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::HelperWindows;
using TestWindow = BrevitorKit::Testing::X11TestWindow;

namespace {

// The system's screens and compositing, as the application has them.
class RecordingPillOnScreenTest : public RecordingPillTest {
protected:
    // Only the clock comes from the test. The other seams keep their defaults, which is what puts
    // these tests on the real display. The controller is held by the fixture, so the returned
    // reference is good until another one is made.
    RecordingPillController& makeReal()
    {
        RecordingPillController::Seams seams;
        seams.clock = ManualTicks::viewClock(ticks);
        controller = std::make_unique<RecordingPillController>(
            model, [] {}, std::move(seams));
        return *controller;
    }

    // The pointer is moved by the X server, not at once by Qt, so events are handled until Qt
    // reports the new place or five seconds are over. False means that it never got there, and the
    // caller decides whether that matters.
    static bool pointerAt(QPoint point)
    {
        QCursor::setPos(point);
        return handleEventsUntil([&] { return QCursor::pos() == point; }, 5000);
    }
};

class RecordingPillScreensTest : public RecordingPillOnScreenTest { };
class RecordingPillWindowManagerTest : public RecordingPillOnScreenTest { };
class RecordingPillCaptureTest : public RecordingPillOnScreenTest { };

// Null when Qt runs on a platform other than X11.
xcb_connection_t* x11()
{
    const auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return native ? native->connection() : nullptr;
}

// The zero lets the server create a name it does not know yet, so a hint nobody uses still gets an
// atom and is just not found in any list. A failed request gives XCB_ATOM_NONE. The length leaves
// out the closing null, as the protocol wants, and the reply is the caller's to free.
xcb_atom_t atom(const char* name)
{
    auto* c = x11();
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// A property of 32-bit values (atoms, cardinals, windows) as the server holds it now.
std::vector<std::uint32_t> property(xcb_window_t window, const char* name)
{
    // Asks for up to 1024 units of four bytes, of any type, and does not delete the property.
    // Every call is a round trip to the server, so calls in a polling loop see what the window
    // manager has changed since.
    auto* c = x11();
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::vector<std::uint32_t> values;
    // A property that is not set comes back with format 0, so it reads as an empty list, the same
    // as a failed request.
    if (reply && reply->format == 32) {
        const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
        // The length is in bytes: 12 of them are 3 values. The values are copied out before the
        // reply is freed.
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
}

// The root window of the display's first screen, where the window manager keeps its own hints.
xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(x11())).data->root; }

bool holds(const std::vector<std::uint32_t>& values, std::uint32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

TEST_F(RecordingPillScreensTest, OnTwoScreensThePillGoesToThePointersScreenElseThePrimary)
{
    const auto screens = QGuiApplication::screens();
    if (screens.size() < 2) {
        // The run that promises two screens sets this variable, so a broken setup fails there
        // instead of passing as a skip.
        if (std::getenv("BREVITOR_EXPECTS_TWO_SCREENS")) FAIL() << "the display has one screen";
        GTEST_SKIP() << "one screen here; the RecordingPill@two-screens run has two";
    }
    auto& pills = makeReal();
    // The panel is 400 wide, so half of that is taken from the middle of the screen's available
    // area: an area 1920 wide from 0 gives x 760. The top lies 6 below the area's top, which
    // leaves out room reserved for bars.
    const auto expected = [](const QScreen* screen) {
        const QRect area = screen->availableGeometry();
        return QPoint(area.left() + area.width() / 2 - 200, area.top() + 6);
    };
    // The second screen comes first and again last, so the pill is seen to leave a screen it was
    // already shown on, in both directions.
    for (auto* screen : {screens[1], screens[0], screens[1]}) {
        // The pointer has to have arrived before the show, because the place is chosen from it at
        // that moment.
        ASSERT_TRUE(pointerAt(screen->geometry().center()));
        pills.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pills.panel()));
        EXPECT_EQ(pills.panel()->pos(), expected(screen)) << screen->name().toStdString();
        EXPECT_EQ(pills.top(), expected(screen).y());
    }
    // Below the shorter screen, on no screen at all: the primary screen.
    const QRect second = screens[1]->geometry(), first = screens[0]->geometry();
    const QRect& shorter = second.height() < first.height() ? second : first;
    // With screens 1080 and 1024 high side by side from 0, the shorter one ends at 1023 and this
    // point lies at 1033, where only the taller has pixels, and those are further along.
    const QPoint outside(shorter.center().x(), shorter.bottom() + 10);
    // A layout with a screen at that point, or a server that keeps the pointer off it, cannot show
    // this case, so the check is left out there.
    if (!QGuiApplication::screenAt(outside) && pointerAt(outside)) {
        pills.show();
        EXPECT_EQ(pills.panel()->pos(), expected(QGuiApplication::primaryScreen()));
    }
}

TEST_F(RecordingPillWindowManagerTest, TheHintsReadBackAndThePillStaysAboveAWindowRaisedAfterIt)
{
    // A window manager that follows the EWMH standard sets this property on the root window, so an
    // empty one means there is none, or none yet.
    const bool managed = !property(root(), "_NET_SUPPORTING_WM_CHECK").empty();
    if (!managed && !std::getenv("BREVITOR_EXPECTS_WINDOW_MANAGER"))
        GTEST_SKIP() << "no window manager here; the RecordingPill@wm run has openbox";
    // In the run that expects a window manager it may still be starting, so the property is waited
    // for before anything is shown.
    ASSERT_TRUE(handleEventsUntil([] { return !property(root(), "_NET_SUPPORTING_WM_CHECK").empty(); }))
        << "openbox does not manage the display";
    // The ready phase gives the pill its ready bar, which holds the microphone button clicked
    // further down.
    ready();
    auto& pills = makeReal();
    pills.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pills.panel()));
    const auto window = xcb_window_t(pills.panel()->winId());
    // Every state asked for that the window manager says it supports (openbox keeps a window on
    // all desktops through _NET_WM_DESKTOP alone, without the sticky state).
    const auto supported = property(root(), "_NET_SUPPORTED");
    std::vector<const char*> states;
    for (const char* name :
        {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"})
        if (holds(supported, atom(name))) states.push_back(name);
    // Three of the four are enough, which leaves room for the sticky state. Without this floor an
    // empty list would make the check below pass with nothing compared.
    EXPECT_GE(states.size(), 3u) << "the window manager supports few of the states";
    // The window manager writes the state in its own time, so it is read from the server again on
    // each round until all the names are there.
    EXPECT_TRUE(handleEventsUntil([&] {
        const auto state = property(window, "_NET_WM_STATE");
        return std::all_of(states.begin(), states.end(), [&](const char* name) { return holds(state, atom(name)); });
    })) << "the window manager did not take the state: "
        << [&] {
               // Runs only when the wait has failed, as googletest evaluates the message just
               // then. It reads the state once more to name what is absent.
               std::string missing;
               const auto state = property(window, "_NET_WM_STATE");
               for (const char* name : states)
                   if (!holds(state, atom(name))) missing += std::string(" ") + name;
               return missing;
           }();
    // All bits set is the EWMH value for a window on all desktops. Comparing whole lists also
    // rejects a property that is not set.
    EXPECT_TRUE(handleEventsUntil(
        [&] { return property(window, "_NET_WM_DESKTOP") == std::vector<std::uint32_t> {0xffffffffu}; }));
    // A window may list several types in order of preference, so the type is looked for among
    // them.
    EXPECT_TRUE(holds(property(window, "_NET_WM_WINDOW_TYPE"), atom("_NET_WM_WINDOW_TYPE_UTILITY")));

    // A click on the pill leaves the window the user works in active.
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    editor.setGeometry(200, 300, 400, 200);
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    QTest::mouseClick(pills.pill()->microphoneButton(), Qt::LeftButton);
    EXPECT_TRUE(model.includesMicrophone());
    // An activation caused by the click would arrive late, through the window manager. Checking at
    // once could pass before it had acted.
    handleEventsFor(300);
    // Qt's idea of the active window and the window manager's are checked apart, since each is
    // kept by its own side.
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    EXPECT_EQ(property(root(), "_NET_ACTIVE_WINDOW"), std::vector<std::uint32_t> {std::uint32_t(editor.winId())});

    // Another program's ordinary window, mapped (and so raised) after the pill, stays under it.
    HelperWindows helpers({{"Helper notes", "helper-notes", "Helper-notes", 300, 0, 600, 400}});
    const auto other = helpers.ids().front();
    // The window is in this list only once the window manager has taken it on, and before that
    // there is no order to compare.
    ASSERT_TRUE(handleEventsUntil([&] { return holds(property(root(), "_NET_CLIENT_LIST_STACKING"), other); }));
    // Both places are looked up in one copy of the list, as only iterators into the same vector
    // can be compared.
    const auto stacking = property(root(), "_NET_CLIENT_LIST_STACKING");
    const auto pill = std::find(stacking.begin(), stacking.end(), window);
    const auto theirs = std::find(stacking.begin(), stacking.end(), other);
    // This has to stop the test: the end of the list would count as above the other window in the
    // next check.
    ASSERT_NE(pill, stacking.end()) << "the pill is not a managed client";
    EXPECT_GT(pill, theirs) << "bottom to top: the pill is above";
    // The panel was not moved by the window manager's placement.
    EXPECT_NEAR(pills.panel()->geometry().top(), *pills.top(), 0.5);
}

TEST_F(RecordingPillCaptureTest, APictureOfTheDisplayHoldsBlackWhereThePillIsAndOnlyThere)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    // Made before the pill is shown and kept until both capture sessions have stopped.
    const OwnWindowRegistration ownWindows;
    const auto displays = BrevitorKit::X11Content::displays();
    ASSERT_FALSE(displays.empty());
    const auto display = displays.front();
    // Another program's window where the pill will be, and the pill over it.
    const int left = int(display.rect.midX()) - 400;
    // Centred like the pill and twice as wide, so their pattern is seen on both sides of it. On a
    // display 1920 wide from 0 this window covers 560 to 1360 and the pill 760 to 1160.
    TestWindow theirs(left, int(display.rect.minY()), 800, 400);
    ready();
    auto& pills = makeReal();
    pills.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pills.panel()));
    // A picture of the display counts from the display's corner, not from the desktop's: on a
    // display that starts at x 1920, global 2000 is column 80.
    const auto at = [&](QPoint global) { return global - QPoint(int(display.rect.minX()), int(display.rect.minY())); };
    // The colour their window has at a global point, taken from its own pattern and so independent
    // of the picture under test.
    const auto inTheirs = [&](QPoint global) {
        return TestWindow::blockAt(global.x() - left, global.y() - int(display.rect.minY()), 800, 400);
    };

    BrevitorKit::CaptureSession session(
        display, BrevitorKit::CaptureSettings(20, 8192, false, false, 16000, false, false));
    session.start({});
    // Pictures taken before the pill was drawn or moved may still be queued, so up to 200 are
    // looked through for one that fits. Events are handled in between because the pill paints and
    // moves in this same thread. If none fits, the exception fails the test.
    const auto frame = [&](const std::function<bool(const BrevitorKit::Image&)>& condition) {
        for (int i = 0; i < 200; ++i) {
            const auto next = BrevitorKit::Testing::next<BrevitorKit::CaptureEvent::Frame>(session.events());
            if (!next) break;
            if (condition(next->frame.image)) return next->frame.image;
            QCoreApplication::processEvents();
        }
        throw std::runtime_error("no picture came as expected");
    };
    const auto black = [&](const QRect& box) {
        // The box is copied into the condition, which so keeps the rectangle it was made for when
        // pill is given a new one later.
        return [&, box](const BrevitorKit::Image& image) {
            for (const QPoint p : {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight(), box.center()})
                if (BrevitorKit::Testing::colourAt(image, at(p).x(), at(p).y()) != 0) return false;
            return true;
        };
    };
    QRect pill = pills.panel()->geometry();
    // The corners of the panel's whole rectangle must be black as well, though the pill does not
    // draw up to them.
    auto image = frame(black(pill));
    for (const QPoint p :
        {pill.topLeft() + QPoint(-5, 0), pill.bottomRight() + QPoint(5, 5), pill.bottomLeft() + QPoint(0, 5)})
        EXPECT_EQ(BrevitorKit::Testing::colourAt(image, at(p).x(), at(p).y()), inTheirs(p)) << "beside the pill";

    // Moved by a drag: black at its new place, their window again at the old one.
    const QRect before = pill;
    // The new place is still inside their window: with the numbers above the panel moves from x
    // 760 to 910 and ends at 1310 of 1360. It is low enough to uncover the old place.
    pills.panel()->move(pill.topLeft() + QPoint(150, 200));
    ASSERT_TRUE(
        handleEventsUntil([&] { return pills.panel()->geometry().topLeft() == before.topLeft() + QPoint(150, 200); }));
    pill = pills.panel()->geometry();
    image = frame(black(pill));
    const QPoint old = before.topLeft() + QPoint(20, 10);
    // If the panel still covered this point, black would be right there and the next check would
    // mean nothing.
    ASSERT_FALSE(pill.contains(old));
    EXPECT_EQ(BrevitorKit::Testing::colourAt(image, at(old).x(), at(old).y()), inTheirs(old));
    session.stop();

    // A picture of their window is their window, whatever floats over it.
    BrevitorKit::CaptureSession window(BrevitorKit::X11Content::window(theirs.id()),
        BrevitorKit::CaptureSettings(20, 8192, false, false, 16000, false, false));
    window.start({});
    const auto own = BrevitorKit::Testing::next<BrevitorKit::CaptureEvent::Frame>(window.events());
    ASSERT_TRUE(own);
    // A picture of one window counts from that window's corner, so its left edge is taken off here
    // and not the display's.
    const QPoint under = pill.center() - QPoint(left, int(display.rect.minY()));
    EXPECT_EQ(BrevitorKit::Testing::colourAt(own->frame.image, under.x(), under.y()),
        TestWindow::blockAt(under.x(), under.y(), 800, 400));
    window.stop();
}
