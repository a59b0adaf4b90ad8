#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace BrevitorKit::X11Content {

// The displays of the X server: its active RandR monitors with their rectangles on the root
// window, or the whole root window as one display named "screen" without RandR. The display
// name is as for xcb_connect; empty means $DISPLAY. Throws CaptureError (other) without a
// server.
std::vector<CaptureContent> displays(const std::string& displayName = {});

// The content of a window at its current size. Throws CaptureError: nothingToRecord when the
// window does not exist, other without a server.
CaptureContent window(std::uint32_t window, const std::string& displayName = {});

// A connection to the X server (check it with xcb_connection_has_error). A busy server now and
// then drops a connection before it is set up, so a failed one is tried again a few times.
xcb_connection_t* connect(const std::string& displayName, int* screen);

// An open connection and the root window of the screen the display name picks, closed when it
// goes. Throws CaptureError (other) without a server or without that screen.
struct Connection {
    xcb_connection_t* c = nullptr;
    std::uint32_t root = 0;
    std::uint16_t rootWidth = 0, rootHeight = 0;
    std::uint8_t rootDepth = 0;

    explicit Connection(const std::string& displayName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

// The rectangle of the named active monitor; none when there is no such monitor.
std::optional<Rect> monitorRect(xcb_connection_t* connection, std::uint32_t root, const std::string& name);

} // namespace BrevitorKit::X11Content
