#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

// Several grey thumbnails of one picture made in one pass over its pixels, for checks that
// each need their own size of the same frame.
namespace BrevitorKit::LumaThumbnails {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The size LumaThumbnail::make gives the picture for that longest side; none where it gives none.
std::optional<Size> sizeFor(const Image& picture, std::int64_t longestSide);

// LumaThumbnail::averaged of the picture at each size, in the same order and with the same
// pixels, while reading the picture once.
std::vector<std::optional<LumaThumbnail>> averaged(const Image& picture, const std::vector<Size>& sizes);

} // namespace BrevitorKit::LumaThumbnails
