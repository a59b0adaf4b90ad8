#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace BrevitorKit {

// A rectangle of doubles, origin at the top-left corner, y growing downwards. Areas of a
// picture are given in the unit square (1 is the picture's full width or height). A negative
// width or height counts from the other edge, so min and max are always in order.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return std::min(x, x + width); }
    double minY() const { return std::min(y, y + height); }
    double maxX() const { return std::max(x, x + width); }
    double maxY() const { return std::max(y, y + height); }
    double midX() const { return (minX() + maxX()) * 0.5; }
    double midY() const { return (minY() + maxY()) * 0.5; }

    // The common part; none when the two do not meet. Rectangles that only touch meet in a
    // part without width or without height. A side that is not a number meets nothing.
    std::optional<Rect> intersection(const Rect& other) const
    {
        if (std::isnan(x + y + width + height) || std::isnan(other.x + other.y + other.width + other.height))
            return std::nullopt;
        const auto left = std::max(minX(), other.minX());
        const auto top = std::max(minY(), other.minY());
        const auto right = std::min(maxX(), other.maxX());
        const auto bottom = std::min(maxY(), other.maxY());
        if (!(left <= right && top <= bottom)) return std::nullopt;
        return Rect{left, top, right - left, bottom - top};
    }

    // Whether other lies wholly inside this rectangle (edges may coincide).
    bool contains(const Rect& other) const
    {
        return other.minX() >= minX() && other.maxX() <= maxX() && other.minY() >= minY() && other.maxY() <= maxY();
    }

    // This rectangle moved inwards by dx and dy on each side (outwards when negative).
    Rect insetBy(double dx, double dy) const
    {
        return {minX() + dx, minY() + dy, (maxX() - minX()) - 2 * dx, (maxY() - minY()) - 2 * dy};
    }

    bool operator==(const Rect&) const = default;
};

// A size of doubles: content sizes before they become pixels.
struct Size {
    double width = 0;
    double height = 0;

    bool operator==(const Size&) const = default;
};

// A size in whole pixels.
struct PixelSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PixelSize&) const = default;
};

// A rectangle of whole pixels, x and y counted from the top-left pixel.
struct PixelRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool operator==(const PixelRect&) const = default;
};

} // namespace BrevitorKit
