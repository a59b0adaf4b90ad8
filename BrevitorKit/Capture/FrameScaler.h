#pragma once

#include "BrevitorKit/Capture/FrameScalerArea.h"
#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Capture/PixelBufferPool.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Platform/Imaging/ImageScaler.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace BrevitorKit {

// Makes what a capture hands out from a full-resolution frame: the scaled frame, the frame
// cut to the video area, the full frame (or its area) for keeping, and the grey thumbnail the
// video area finder reads. Crops are views into the frame's pixels; shrinking is area
// averaging of our own, growing libswscale. Neither is thread-safe, so a scaler is used by
// its capture's one thread.
class FrameScaler {
public:
    struct PixelBuffer {
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
        std::vector<std::uint8_t> bytes;
    };

    // The size of scaled frames when no area is given.
    FrameScaler(std::int64_t width, std::int64_t height);

    std::int64_t width() const { return width_; }
    std::int64_t height() const { return height_; }

    // The grey thumbnail of a frame, longestSide pixels on its longer side.
    std::optional<LumaThumbnail> thumbnail(const Image& frame, std::int64_t longestSide) const;

    // Without an area, the whole frame at width × height. With one, its pixel rectangle cut and
    // scaled to the frame-size rule of that rectangle and maxDimension.
    std::optional<Image> scaled(const Image& frame, std::optional<Rect> area, std::int64_t maxDimension);

    // At full resolution: without an area the frame itself (its pixels never change), with
    // one the view of its pixel rectangle.
    std::optional<Image> copied(const Image& frame, std::optional<Rect> area);

    // The pixels of an area of the unit square in a picture of that size: each side starts on
    // an even pixel and spans an even length; a span shorter than 2 pixels, or of an area
    // that is not a number, becomes the whole side.
    static PixelRect pixelRect(Rect area, PixelSize size);

    // The rectangle of the frame at width × height; none when it does not lie inside.
    std::optional<Image> cropped(const Image& frame, PixelRect rectangle, std::int64_t width, std::int64_t height);

    // A new BGRA buffer with rows aligned for the scaler; none for sides below 1 or
    // beyond what a capture could deliver.
    static std::optional<PixelBuffer> buffer(std::int64_t width, std::int64_t height);
    // The row length of such a buffer; none where buffer() gives none.
    static std::optional<std::size_t> alignedRow(std::int64_t width, std::int64_t height);

private:
    std::optional<Image> transfer(const Image& source, std::int64_t width, std::int64_t height);

    AreaShrinker shrinker_; // every shrink
    ImageScaler session_;   // anything that grows
    PixelBufferPool buffers_{4}; // the frames handed out; a consumer that keeps more gets new ones
    std::int64_t width_;
    std::int64_t height_;
};

} // namespace BrevitorKit
