#pragma once

#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>
#include <string>

namespace BrevitorKit {

// What a capture records: one window (an X window id) or one display (a RandR monitor, by
// name, with its rectangle on the root window). Sizes are in pixels: X has one pixel per point.
struct CaptureContent {
    enum class Kind { window, display };

    Kind kind = Kind::window;
    std::uint32_t window = 0; // the window's id
    std::string monitor;      // the monitor's name
    Rect rect;                // a window's size when it was chosen; a monitor's rectangle on the root window
    double pointPixelScale = 1;

    static CaptureContent forWindow(std::uint32_t window, Size size)
    {
        return {Kind::window, window, {}, Rect{0, 0, size.width, size.height}, 1};
    }
    static CaptureContent forDisplay(std::string monitor, Rect rect) { return {Kind::display, 0, std::move(monitor), rect, 1}; }

    Size size() const { return {rect.maxX() - rect.minX(), rect.maxY() - rect.minY()}; }

    bool operator==(const CaptureContent&) const = default;
};

} // namespace BrevitorKit
