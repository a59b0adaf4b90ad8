#pragma once

#include "BrevitorKit/Common/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace BrevitorKit {

// A picture in BGRA8, rows top to bottom. Pictures the kit makes are opaque (alpha 255).
// The pixels are shared and never change once made, so copies and crops are cheap and safe
// to hand between threads: a crop keeps the whole buffer and starts at an offset into it.
class Image {
public:
    using Pixels = std::shared_ptr<const std::vector<std::uint8_t>>;

    // Throws std::invalid_argument unless the sides are positive, a row holds at least
    // width × 4 bytes and the buffer holds every row from the offset on.
    Image(int width, int height, std::size_t bytesPerRow, Pixels pixels, std::size_t offset = 0);
    // Takes over a buffer the caller owns; the same checks.
    Image(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t>&& bytes);

    // A tightly packed copy of a caller's BGRA or BGRX rows (bytesPerRow apart), made opaque:
    // the fourth byte of every pixel becomes 255. Throws std::invalid_argument unless the sides
    // are positive, a row holds width × 4 bytes and bytes is not null.
    static Image copying(int width, int height, std::size_t bytesPerRow, const std::uint8_t* bytes);

    // A picture of one colour, tightly packed.
    static Image filled(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red,
                        std::uint8_t alpha = 255);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    PixelSize size() const { return {width_, height_}; }

    // The first byte of row y (0 ≤ y < height); each row holds width × 4 bytes of pixels.
    const std::uint8_t* row(int y) const { return pixels_->data() + offset_ + bytesPerRow_ * std::size_t(y); }
    const Pixels& pixels() const { return pixels_; }
    std::size_t offset() const { return offset_; }

    // The part x, y, width, height of this picture, sharing its pixels; none when the part
    // is empty or not wholly inside.
    std::optional<Image> cropped(int x, int y, int width, int height) const;

    // Same size and the same pixel values (padding at the row ends is not compared).
    friend bool operator==(const Image& a, const Image& b);

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    Pixels pixels_;
    std::size_t offset_;
};

} // namespace BrevitorKit
