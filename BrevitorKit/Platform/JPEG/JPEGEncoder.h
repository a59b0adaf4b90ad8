#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <optional>
#include <vector>

// JPEG files of pictures, with libturbojpeg. Holds no shared state: safe from any thread.
namespace BrevitorKit::JPEGEncoder {

// The sides a picture is brought to for a longest side of maxDimension: unchanged when it
// already fits (never enlarged), else round(maxDimension / L × side), halves away from zero,
// L being the longer side. Either side may come out 0 (no picture can be made).
PixelSize scaledSize(PixelSize size, std::int64_t maxDimension);

// The picture, scaled to scaledSize with a high-quality filter, as a baseline JPEG with 4:2:0
// colour at libjpeg quality round(quality × 100) clamped to 1 … 100. None when the limit is
// below 1, a side would be 0, or scaling or encoding fails.
std::optional<std::vector<std::uint8_t>> encode(const Image& picture, std::int64_t maxDimension, double quality);

} // namespace BrevitorKit::JPEGEncoder
