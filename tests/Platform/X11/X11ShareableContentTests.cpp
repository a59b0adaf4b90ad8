// The listing of what can be recorded, on an X server of the test's own with windows of another
// process: once bare, once with the test acting as the window manager.
#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Platform/X11/X11ShareableContent.h"
#include "support/HelperWindows.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using X11ShareableContent::Window;

namespace {

// The test's own connection, to make windows of this process and to write properties on any.
class Connection {
public:
    // xcb_connect hands back a connection object even when it fails, so only the error check tells
    // whether a server answered. The screen is the first one of the setup data.
    explicit Connection(const std::string& display)
        : c_(xcb_connect(display.c_str(), nullptr))
    {
        if (xcb_connection_has_error(c_)) throw std::runtime_error("no X server");
        // This points into the setup data that belongs to the connection, so it must not be freed
        // and is valid only until xcb_disconnect.
        screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    }
    ~Connection() { xcb_disconnect(c_); }

    xcb_window_t root() const { return screen_->root; }

    // A round trip to the server. The 0 is only_if_exists turned off, so a name the server has not
    // seen yet is interned instead of coming back as no atom. The reply is allocated by xcb and
    // freed here once the number is copied out.
    xcb_atom_t atom(const char* name)
    {
        auto* reply
            = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const auto atom = reply->atom;
        std::free(reply);
        return atom;
    }

    // The window starts unmapped and without properties: a test has to call map() for it to show.
    // It has no border, so the size given is its whole extent.
    xcb_window_t window(int x, int y, int width, int height, bool overrideRedirect = false)
    {
        const auto id = xcb_generate_id(c_);
        // The values must stand in the order of their mask bits, lowest first: the background
        // pixel, then override-redirect. Swapped, the server would read the colour as the flag.
        const std::uint32_t values[] = {0x808080, overrideRedirect ? 1u : 0u};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, root(), std::int16_t(x), std::int16_t(y), std::uint16_t(width),
            std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        return id;
    }
    // Like the other requests without a reply, this one is only queued; sync() makes sure that the
    // server has handled it.
    void map(xcb_window_t id) { xcb_map_window(c_, id); }
    void destroy(xcb_window_t id) { xcb_destroy_window(c_, id); }

    // Format 8, so the length counts bytes. It comes from size(), which lets the value hold NULs.
    void set(xcb_window_t id, const char* name, xcb_atom_t type, const std::string& bytes)
    {
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, id, atom(name), type, 8, std::uint32_t(bytes.size()), bytes.data());
    }
    // Format 32, so the length counts items and not bytes: a list of two windows is passed as 2,
    // though it fills 8 bytes.
    void set(xcb_window_t id, const char* name, xcb_atom_t type, const std::vector<std::uint32_t>& items)
    {
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, id, atom(name), type, 32, std::uint32_t(items.size()), items.data());
    }
    // WM_CLASS is two strings, each ended by a NUL. "menu" and "Menu" become the ten bytes menu,
    // NUL, Menu, NUL.
    void setClass(xcb_window_t id, const std::string& instance, const std::string& className)
    {
        set(id, "WM_CLASS", XCB_ATOM_STRING, instance + '\0' + className + '\0');
    }
    // Everything sent so far has reached the server.
    void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

private:
    xcb_connection_t* c_;
    xcb_screen_t* screen_;
};

// Null when the id is not listed. The pointer leads into the vector passed in, so the listing has
// to outlive it.
const Window* find(const std::vector<Window>& windows, std::uint32_t id)
{
    const auto found = std::ranges::find(windows, id, &Window::id);
    return found == windows.end() ? nullptr : &*found;
}

// Keeps the order and any repeats, so that one comparison checks both.
std::vector<std::uint32_t> windowIds(const std::vector<Window>& windows)
{
    std::vector<std::uint32_t> ids;
    for (const auto& window : windows)
        ids.push_back(window.id);
    return ids;
}

// The members are built in the order they stand: the server first, since the connection and the
// helper windows need its name. They go in reverse, so both clients are gone before the server
// stops. Each test gets a fresh set.
class X11ShareableContentTest : public ::testing::Test {
protected:
    PrivateXServer server;
    Connection x {server.name()};
    // The position in this list is the index into helpers.ids(): 0 is the notes window, 3 the one
    // the tests use as having no class.
    HelperWindows helpers {
        {{"Notes \xE2\x80\x94 caf\xC3\xA9", "helper-notes", "Helper-notes", 30, 40, 320, 200},
            {"-", "helper-plain", "Helper-plain", 400, 50, 160, 120},
            {"Other", "helper-other", "Helper-other", 10, 10, 50, 50}, {"No class", "-", "-", 500, 300, 100, 100}},
        server.name()};
};

TEST_F(X11ShareableContentTest, BareServerListsMappedClassedWindowsWithTheirProperties)
{
    const auto notes = helpers.ids()[0], plain = helpers.ids()[1], noClass = helpers.ids()[3];
    const auto pid = helpers.processID();

    // This process's own window, a menu (override-redirect), an unmapped window, a dock.
    const auto own = x.window(600, 500, 90, 60);
    x.setClass(own, "brevitor", "BrevitorKitTests");
    x.set(own, "_NET_WM_PID", XCB_ATOM_CARDINAL, std::vector<std::uint32_t> {std::uint32_t(::getpid())});
    x.map(own);
    const auto menu = x.window(5, 5, 40, 40, true);
    x.setClass(menu, "menu", "Menu");
    x.map(menu);
    // Never mapped. It has a class and is not override-redirect, so being unmapped is what keeps
    // it out of the listing.
    const auto unmapped = x.window(5, 5, 40, 40);
    x.setClass(unmapped, "unmapped", "Unmapped");
    const auto dock = x.window(0, 740, 1024, 28);
    x.setClass(dock, "panel", "Panel");
    // The dock is mapped and has a class, so only this type can exclude it.
    x.set(dock, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM, std::vector<std::uint32_t> {x.atom("_NET_WM_WINDOW_TYPE_DOCK")});
    x.map(dock);
    // A title of a megabyte in Latin-1 and a bogus process id on the helper's second window.
    x.set(plain, "WM_NAME", XCB_ATOM_STRING, std::string(1 << 20, '\xE9'));
    x.set(plain, "_NET_WM_PID", XCB_ATOM_CARDINAL, std::vector<std::uint32_t> {0});
    // The listing opens a connection of its own, and the server keeps no order between two
    // clients. Without this wait it could read the windows before the properties above are set.
    x.sync();

    const auto listing = X11ShareableContent::list(server.name());
    // Nothing has set _NET_SUPPORTING_WM_CHECK on this root, so the windows come from the root's
    // children.
    EXPECT_FALSE(listing.fromWindowManager);

    const auto* found = find(listing.windows, notes);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->title, "Notes \xE2\x80\x94 caf\xC3\xA9");
    EXPECT_EQ(found->instance, "helper-notes");
    EXPECT_EQ(found->className, "Helper-notes");
    EXPECT_EQ(found->processID, pid);
    EXPECT_EQ(found->frame, (Rect {30, 40, 320, 200}));

    const auto* plainFound = find(listing.windows, plain);
    ASSERT_NE(plainFound, nullptr);
    ASSERT_TRUE(plainFound->title);
    // Each Latin-1 byte E9 turns into two bytes of UTF-8, so the 1,048,576 bytes written would be
    // twice that. The 4096 kept are 2048 whole characters.
    EXPECT_EQ(plainFound->title->size(), 4096u) << "cut, in UTF-8";
    // The id 0 written above counts as no id, not as process 0.
    EXPECT_EQ(plainFound->processID, std::nullopt);

    const auto* ownFound = find(listing.windows, own);
    ASSERT_NE(ownFound, nullptr) << "the listing keeps them; the picker leaves them out";
    EXPECT_EQ(ownFound->processID, ::getpid());
    // No title was ever set on this window, which reads as none and not as an empty string.
    EXPECT_EQ(ownFound->title, std::nullopt);

    for (const auto left : {noClass, menu, unmapped, dock})
        EXPECT_EQ(find(listing.windows, left), nullptr) << left;

    // Has to stop the test here, as front() of an empty list is undefined.
    ASSERT_FALSE(listing.displays.empty());
    EXPECT_EQ(listing.displays.front().kind, CaptureContent::Kind::display);
    EXPECT_EQ(listing.displays.front().rect, (Rect {0, 0, 1024, 768}));
}

TEST_F(X11ShareableContentTest, WindowManagerClientListIsListedInItsOrder)
{
    const auto notes = helpers.ids()[0], plain = helpers.ids()[1], noClass = helpers.ids()[3];
    // The manager's check window names itself; the root names it.
    const auto check = x.window(-10, -10, 1, 1);
    x.set(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, std::vector<std::uint32_t> {check});
    x.set(x.root(), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, std::vector<std::uint32_t> {check});
    const auto gone = x.window(0, 0, 10, 10);
    // The id was valid once, but asking for its properties now gives an X error, which must cost
    // the listing this one entry and no more.
    x.destroy(gone);
    const auto unmapped = x.window(5, 5, 40, 40);
    // A destroyed window, garbage, a repeat and an unmapped one among the clients; a window
    // without WM_CLASS counts when the manager lists it.
    x.set(x.root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW,
        std::vector<std::uint32_t> {plain, gone, 0xDEADBEEF, notes, plain, unmapped, noClass, 0});
    // Both the client list and the destruction must have reached the server before the listing's
    // own connection asks.
    x.sync();

    const auto listing = X11ShareableContent::list(server.name());
    EXPECT_TRUE(listing.fromWindowManager);
    // Of the eight entries, the destroyed window, 0xDEADBEEF, the second "plain", the unmapped
    // window and 0 drop out. The other three keep the manager's order.
    EXPECT_EQ(windowIds(listing.windows), (std::vector<std::uint32_t> {plain, notes, noClass}));

    // A check left by a manager that has gone: the root's children again.
    x.set(check, "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW, std::vector<std::uint32_t> {x.root()});
    x.sync();
    const auto bare = X11ShareableContent::list(server.name());
    // The check window now names the root instead of itself, so the client list is ignored
    // although it is still set on the root.
    EXPECT_FALSE(bare.fromWindowManager);
    // This window was never in the client list, so finding it shows that the root's children were
    // read. The window without a class is dropped again, as on a bare server.
    EXPECT_NE(find(bare.windows, helpers.ids()[2]), nullptr);
    EXPECT_EQ(find(bare.windows, noClass), nullptr);
}

TEST_F(X11ShareableContentTest, FiltersOfAWindowAndADisplay)
{
    const auto listing = X11ShareableContent::list(server.name());
    const auto* notes = find(listing.windows, helpers.ids()[0]);
    ASSERT_NE(notes, nullptr);
    const auto window = X11ShareableContent::filter(*notes);
    EXPECT_EQ(window->style, ContentFilter::Style::window);
    // The content takes the id and the size only; the position 30, 40 stays in the frame of the
    // included window.
    EXPECT_EQ(window->content, CaptureContent::forWindow(notes->id, {320, 200}));
    ASSERT_EQ(window->includedWindows.size(), 1u);
    EXPECT_EQ(window->includedWindows[0].frame, notes->frame);
    EXPECT_EQ(window->includedWindows[0].title, notes->title);
    // The application id is the class part of WM_CLASS, not the instance "helper-notes".
    EXPECT_EQ(window->includedWindows[0].owningApplicationID, "Helper-notes");
    EXPECT_EQ(window->includedWindows[0].processID, helpers.processID());

    const auto display = X11ShareableContent::filter(listing.displays.front());
    EXPECT_EQ(display->style, ContentFilter::Style::display);
    EXPECT_EQ(display->content, listing.displays.front());
    EXPECT_TRUE(display->includedWindows.empty());
}

TEST(X11ShareableContent, NoServerFailsWithACaptureError)
{
    try {
        X11ShareableContent::list(":4711");
        // FAIL records the failure and returns without throwing, so the handler below cannot
        // swallow it.
        FAIL() << "listed without a server";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::other);
    }
}

} // namespace
