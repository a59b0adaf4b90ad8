/*
 * Turns an area of the unit square into an even-aligned pixel rectangle, cuts it out of a frame
 * and resizes the cut into a pooled buffer. With an area, scaled() and copied() both pass through
 * pixelRect() and cropped(), and every resize ends in transfer(), which picks between the two
 * scalers. Failure comes back as an empty optional: a rectangle outside the frame, a size
 * alignedRow() refuses, or a scaler that reports false.
 */
#include "BrevitorKit/Capture/FrameScaler.h"

#include "BrevitorKit/Capture/CaptureSettings.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace BrevitorKit {

namespace {

// Larger than any display, small enough that a buffer stays far below the size limits.
constexpr std::int64_t largestBufferSide = 1 << 15;
// At four bytes a pixel this is 1 GiB; 32768 × 32768 passes the side limit but is refused by this
// one.
constexpr std::int64_t largestBufferPixels = std::int64_t(1) << 28;

// One axis of pixelRect: start and end in 0 … n.
std::pair<std::int64_t, std::int64_t> span(double lo, double hi, std::int64_t n)
{
    const auto size = static_cast<double>(n);
    const auto a = lo * size;
    const auto b = hi * size;
    // Clamping lets NaN through, and converting NaN to an integer is undefined, so it has to leave
    // here.
    if (n < 1 || !std::isfinite(a) || !std::isfinite(b)) return {0, n};
    // Clamped before converting; the bounds keep every comparison with n as it was.
    auto start = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(std::clamp(a, -2.0, size + 2))), 0);
    start -= start % 2;
    const auto rawEnd = static_cast<std::int64_t>(std::ceil(std::clamp(b, -2.0, size + 2)));
    auto end = std::min(rawEnd, n);
    // An odd length grows by a pixel where one is left, otherwise shrinks: with n = 101, 0.1 to
    // 0.5 gives 10 … 51 and becomes 10 … 52, while 0 to 1 becomes 0 … 100.
    if ((end - start) % 2 != 0) end += rawEnd < n ? 1 : -1;
    // Reversed areas and those wholly outside the picture also end here, their length being zero
    // or negative.
    if (end - start < 2) return {0, n};
    return {start, end};
}

} // namespace

FrameScaler::FrameScaler(std::int64_t width, std::int64_t height) : width_(width), height_(height) {}

std::optional<LumaThumbnail> FrameScaler::thumbnail(const Image& frame, std::int64_t longestSide) const
{
    return LumaThumbnail::make(frame, longestSide);
}

std::optional<Image> FrameScaler::scaled(const Image& frame, std::optional<Rect> area, std::int64_t maxDimension)
{
    if (!area) return transfer(frame, width_, height_);
    const auto rectangle = pixelRect(*area, frame.size());
    const auto size = CaptureSettings::fitted(static_cast<double>(rectangle.width),
                                              static_cast<double>(rectangle.height), maxDimension);
    return cropped(frame, rectangle, size.width, size.height);
}

std::optional<Image> FrameScaler::copied(const Image& frame, std::optional<Rect> area)
{
    if (!area) return frame;
    const auto rectangle = pixelRect(*area, frame.size());
    return cropped(frame, rectangle, rectangle.width, rectangle.height);
}

PixelRect FrameScaler::pixelRect(Rect area, PixelSize size)
{
    const auto [x0, x1] = span(area.minX(), area.maxX(), size.width);
    const auto [y0, y1] = span(area.minY(), area.maxY(), size.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

std::optional<Image> FrameScaler::cropped(const Image& frame, PixelRect rectangle, std::int64_t width,
                                          std::int64_t height)
{
    // Subtracting from the frame's side, rather than adding x and width, keeps a huge rectangle
    // from overflowing.
    if (rectangle.x < 0 || rectangle.y < 0 || rectangle.width < 1 || rectangle.height < 1
        || rectangle.x > frame.width() - rectangle.width || rectangle.y > frame.height() - rectangle.height)
        return std::nullopt;
    const auto view = frame.cropped(int(rectangle.x), int(rectangle.y), int(rectangle.width), int(rectangle.height));
    if (!view) return std::nullopt;
    return transfer(*view, width, height);
}

std::optional<std::size_t> FrameScaler::alignedRow(std::int64_t width, std::int64_t height)
{
    if (width < 1 || height < 1 || width > largestBufferSide || height > largestBufferSide
        || width * height > largestBufferPixels)
        return std::nullopt;
    // Rounds the row up to a multiple of 64 bytes: width 1270 needs 5080 and gets 5120.
    return (std::size_t(width) * 4 + 63) & ~std::size_t(63);
}

std::optional<FrameScaler::PixelBuffer> FrameScaler::buffer(std::int64_t width, std::int64_t height)
{
    const auto bytesPerRow = alignedRow(width, height);
    if (!bytesPerRow) return std::nullopt;
    return PixelBuffer{int(width), int(height), *bytesPerRow, std::vector<std::uint8_t>(*bytesPerRow * std::size_t(height))};
}

std::optional<Image> FrameScaler::transfer(const Image& source, std::int64_t width, std::int64_t height)
{
    // A frame already at the wanted size skips the size limits and takes no buffer.
    if (width == source.width() && height == source.height()) return source;
    const auto bytesPerRow = alignedRow(width, height);
    if (!bytesPerRow) return std::nullopt;
    auto bytes = buffers_.take(*bytesPerRow * std::size_t(height));
    const int w = int(width), h = int(height);
    // Growing on one side is enough to need session_: 1920 × 1080 to 1280 × 1200 goes there.
    const bool made = AreaShrinker::handles(source.width(), source.height(), w, h)
        ? shrinker_.shrink(source, bytes->data(), w, h, *bytesPerRow)
        : session_.scale(source, bytes->data(), w, h, *bytesPerRow);
    if (!made) return std::nullopt;
    return Image(w, h, *bytesPerRow, Image::Pixels(std::move(bytes)));
}

} // namespace BrevitorKit
