#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace BrevitorKit {

// A small grey picture: one 8-bit luma value per pixel, row by row from the top, each row
// from the left. Change, video areas and changed regions are judged on it.
class LumaThumbnail {
public:
    // Throws std::invalid_argument unless both sides are positive and there are exactly
    // width × height pixels.
    LumaThumbnail(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }
    const std::vector<std::uint8_t>& pixels() const { return pixels_; }

    // The area-averaged grey copy of a picture, longestSide pixels on its longer side:
    // width = max(1, round(s × w)) and height likewise, s = longestSide / max(w, h), halves
    // away from zero; each pixel is (77 R + 150 G + 29 B) >> 8 of its area's mean colour. None
    // when a side would exceed 16384 pixels.
    static std::optional<LumaThumbnail> make(const Image& picture, std::int64_t longestSide);

    // The area-averaged grey copy of a picture at exactly width × height pixels, whatever its
    // aspect; none unless both sides are 1 to 16384.
    static std::optional<LumaThumbnail> averaged(const Image& picture, std::int64_t width, std::int64_t height);

    bool operator==(const LumaThumbnail&) const = default;

private:
    std::int64_t width_;
    std::int64_t height_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace BrevitorKit
