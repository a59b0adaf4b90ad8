/*
 * Opens connections to an X server and describes its displays and windows as content to capture.
 * displays and window each open a connection just for the call, while monitorRect works over the
 * caller's. displays and monitorRect share one walk over the RandR monitors, and both fall back to
 * the whole root under the name "screen" when that walk cannot be made.
 */
#include "BrevitorKit/Platform/X11/X11Content.h"

#include "BrevitorKit/Capture/CaptureError.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace BrevitorKit::X11Content {

namespace {

std::string atomName(xcb_connection_t* c, xcb_atom_t atom)
{
    auto* reply = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr);
    if (!reply) return {};
    // The name in the reply is not null-terminated, so its length has to be passed.
    std::string name(xcb_get_atom_name_name(reply), std::size_t(xcb_get_atom_name_name_length(reply)));
    std::free(reply);
    return name;
}

// False means that the monitors could not be listed, which is not the same as true without a
// visit: callers fall back to the root window only on false. The 1 in the request asks for active
// monitors only.
template <typename Visit>
bool forEachMonitor(xcb_connection_t* c, xcb_window_t root, Visit visit)
{
    const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
    if (!randr || !randr->present) return false;
    auto* reply = xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    if (!reply) return false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem; xcb_randr_monitor_info_next(&it))
        visit(atomName(c, it.data->name), Rect{double(it.data->x), double(it.data->y), double(it.data->width),
                                                double(it.data->height)});
    std::free(reply);
    return true;
}

} // namespace

xcb_connection_t* connect(const std::string& displayName, int* screen)
{
    xcb_connection_t* c = nullptr;
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected. After ten failures the eleventh try is returned as it is, so the caller must
    // check it.
    for (int attempt = 0; attempt < 10; ++attempt) {
        c = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), screen);
        if (!xcb_connection_has_error(c)) return c;
        xcb_disconnect(c);
    }
    return xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), screen);
}

Connection::Connection(const std::string& displayName)
{
    int screen = 0;
    c = connect(displayName, &screen);
    // A constructor that throws does not run its own destructor, so each failure here disconnects
    // first.
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        throw CaptureError(CaptureError::Code::other, "No X server could be reached.");
    }
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(c);
        throw CaptureError(CaptureError::Code::other, "The X server has no such screen.");
    }
    root = screens.data->root;
    rootWidth = screens.data->width_in_pixels;
    rootHeight = screens.data->height_in_pixels;
    rootDepth = screens.data->root_depth;
}

Connection::~Connection() { xcb_disconnect(c); }

std::vector<CaptureContent> displays(const std::string& displayName)
{
    Connection x(displayName);
    std::vector<CaptureContent> found;
    const bool listed = forEachMonitor(x.c, x.root, [&](std::string name, Rect rect) {
        found.push_back(CaptureContent::forDisplay(std::move(name), rect));
    });
    if (!listed)
        found.push_back(CaptureContent::forDisplay("screen", Rect {0, 0, double(x.rootWidth), double(x.rootHeight)}));
    return found;
}

CaptureContent window(std::uint32_t window, const std::string& displayName)
{
    Connection x(displayName);
    auto* geometry = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, window), nullptr);
    // Window 0 is X11's None and never a window. Freeing a null geometry does nothing.
    if (!geometry || window == 0) {
        std::free(geometry);
        throw CaptureError(CaptureError::Code::nothingToRecord, "The window is gone.");
    }
    auto content = CaptureContent::forWindow(window, Size{double(geometry->width), double(geometry->height)});
    std::free(geometry);
    return content;
}

std::optional<Rect> monitorRect(xcb_connection_t* connection, std::uint32_t root, const std::string& name)
{
    std::optional<Rect> found;
    const bool listed = forEachMonitor(connection, root, [&](const std::string& monitor, Rect rect) {
        // Should two monitors share a name, the first one listed wins.
        if (monitor == name && !found) found = rect;
    });
    if (!listed && name == "screen") {
        // The size is asked for afresh, as the root may have been resized since the connection was
        // set up.
        auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, root), nullptr);
        if (geometry) found = Rect{0, 0, double(geometry->width), double(geometry->height)};
        std::free(geometry);
    }
    return found;
}

} // namespace BrevitorKit::X11Content
