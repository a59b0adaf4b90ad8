#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the X server offers for recording: its windows and its displays, each of which can be
// made into the filter of a pick.
namespace BrevitorKit::X11ShareableContent {

// One window that can be recorded.
struct Window {
    std::uint32_t id = 0;
    std::optional<std::string> title; // _NET_WM_NAME as UTF-8, else WM_NAME
    std::optional<std::string> instance; // WM_CLASS, its first half
    std::optional<std::string> className; // WM_CLASS, its second half: the owning application
    std::optional<std::int64_t> processID; // _NET_WM_PID
    Rect frame; // on the root window, in pixels

    bool operator==(const Window&) const = default;
};

struct Listing {
    std::vector<Window> windows;
    std::vector<CaptureContent> displays;
    // Whether the windows came from a window manager's client list rather than the root's
    // children.
    bool fromWindowManager = false;
};

// The windows and displays of the X server named as for xcb_connect (empty: $DISPLAY).
//
// Windows: with a window manager (its _NET_SUPPORTING_WM_CHECK window names itself) the ones in
// its _NET_CLIENT_LIST, in that order; without one (a bare server), the mapped children of the
// root that carry WM_CLASS and are not override-redirect (menus, tips), from bottom to top.
// Only viewable windows are listed, never docks or the desktop; a window that is gone by the
// time it is asked about, or that answers any question with an X error, is left out.
// Displays: X11Content::displays().
//
// Throws CaptureError (other) when the server cannot be reached.
Listing list(const std::string& displayName = {});

// The pick of one window: style window, the window's content at its size, and the window as
// the one window included (frame, title, class as the owning application, process id).
std::shared_ptr<const ContentFilter> filter(const Window& window);
// The pick of one display: style display over the monitor.
std::shared_ptr<const ContentFilter> filter(const CaptureContent& display);

} // namespace BrevitorKit::X11ShareableContent
