/*
 * Turns a picture into JPEG bytes in memory: encode() works out the target size, resamples into a
 * temporary buffer only when that size differs from the picture's own, and hands the rows to
 * libturbojpeg. Each call makes and frees its own scaling context and compressor. Sizes and
 * strides are checked before they are narrowed to the int both libraries take, and a failed
 * library call gives an empty optional.
 */
#include "BrevitorKit/Platform/JPEG/JPEGEncoder.h"

extern "C" {
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}
#include <turbojpeg.h>

#include <climits>
#include <cmath>
#include <memory>
#include <mutex>

namespace BrevitorKit::JPEGEncoder {

namespace {

// The largest side libjpeg writes.
constexpr std::int64_t largestSide = 65500;

int libjpegQuality(double quality)
{
    // Clamped while still a double, since casting one beyond int's range is undefined: 0.854 gives
    // 85, 1.7 gives 100.
    const double value = std::round(quality * 100);
    if (!(value >= 1)) return 1; // not a number counts as the lowest
    if (value > 100) return 100;
    return int(value);
}

// A scaled copy made with a context of its own, so that any thread may encode.
std::optional<std::vector<std::uint8_t>> scaledPixels(const Image& picture, int width, int height)
{
    if (picture.bytesPerRow() > std::size_t(INT_MAX) || std::size_t(width) * 4 > std::size_t(INT_MAX)) return std::nullopt;
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    const std::unique_ptr<SwsContext, decltype(&sws_freeContext)> context(
        sws_getContext(picture.width(), picture.height(), AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_BGRA,
                       SWS_LANCZOS | SWS_ACCURATE_RND, nullptr, nullptr, nullptr),
        &sws_freeContext);
    if (!context) return std::nullopt;
    std::vector<std::uint8_t> pixels(std::size_t(width) * 4 * std::size_t(height));
    const std::uint8_t* sourcePlanes[4] = {picture.row(0), nullptr, nullptr, nullptr};
    const int sourceStrides[4] = {int(picture.bytesPerRow()), 0, 0, 0};
    std::uint8_t* planes[4] = {pixels.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {width * 4, 0, 0, 0};
    // The whole picture goes in as one slice, so any row count other than height means the scaling
    // failed.
    if (sws_scale(context.get(), sourcePlanes, sourceStrides, 0, picture.height(), planes, strides) != height)
        return std::nullopt;
    return pixels;
}

} // namespace

PixelSize scaledSize(PixelSize size, std::int64_t maxDimension)
{
    const auto longest = std::max(size.width, size.height);
    if (longest <= maxDimension) return size;
    // 4000 × 3000 with a limit of 1000 gives s = 0.25 and 1000 × 750; 5000 × 2 gives 1000 × 0,
    // which encode() turns down.
    const double s = double(maxDimension) / double(longest);
    return {std::int64_t(std::round(s * double(size.width))), std::int64_t(std::round(s * double(size.height)))};
}

std::optional<std::vector<std::uint8_t>> encode(const Image& picture, std::int64_t maxDimension, double quality)
{
    if (maxDimension < 1) return std::nullopt;
    const auto size = scaledSize(picture.size(), maxDimension);
    if (size.width < 1 || size.height < 1 || size.width > largestSide || size.height > largestSide) return std::nullopt;
    const int width = int(size.width), height = int(size.height);

    // Declared outside the branch because pixels may point into it until compression is done.
    std::optional<std::vector<std::uint8_t>> scaled;
    const std::uint8_t* pixels = picture.row(0);
    std::size_t pitch = picture.bytesPerRow();
    if (size != picture.size()) {
        scaled = scaledPixels(picture, width, height);
        if (!scaled) return std::nullopt;
        pixels = scaled->data();
        pitch = std::size_t(width) * 4;
    }
    if (pitch > std::size_t(INT_MAX)) return std::nullopt;

    const std::unique_ptr<void, decltype(&tjDestroy)> compressor(tjInitCompress(), &tjDestroy);
    if (!compressor) return std::nullopt;
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // BGRX skips the fourth byte, so alpha is dropped, not blended. With output null, libturbojpeg
    // allocates the buffer itself.
    const int failed = tjCompress2(compressor.get(), pixels, width, int(pitch), height, TJPF_BGRX, &output,
                                   &outputSize, TJSAMP_420, libjpegQuality(quality), 0);
    // Owned before the result is checked, so the early return frees it too; libturbojpeg's memory
    // has to go back through tjFree.
    const std::unique_ptr<unsigned char, decltype(&tjFree)> owned(output, &tjFree);
    if (failed != 0 || !output || outputSize == 0) return std::nullopt;
    return std::vector<std::uint8_t>(output, output + outputSize);
}

} // namespace BrevitorKit::JPEGEncoder
