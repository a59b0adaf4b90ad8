#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// What the user picked to record, as the picker hands it over: how it was chosen, the content a
// capture records, and the windows it covers. Made once per pick and shared as
// std::shared_ptr<const ContentFilter>; two picks are told apart by that pointer alone, never by
// their fields, so picking the same window again counts as a new pick.
struct ContentFilter {
    enum class Style {
        none, // nothing in particular
        window, // one window
        display, // a whole display
        application, // the windows of one application
    };

    // One window the pick includes.
    struct Window {
        Rect frame; // on the root window, in pixels
        std::optional<std::string> title; // the window's name, when it has one
        std::optional<std::string> owningApplicationID; // the class half of its WM_CLASS
        std::optional<std::int64_t> processID; // its _NET_WM_PID, when it sets one
    };

    Style style = Style::none;
    CaptureContent content;
    std::vector<Window> includedWindows; // the picked window first
};

} // namespace BrevitorKit
