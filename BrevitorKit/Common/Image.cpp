/*
 * Builds pictures over shared, immutable pixel buffers and compares them. Every path that makes a
 * picture ends in the first constructor, which proves that each row lies inside the buffer, so
 * later row reads need no bounds checks of their own. Copying and filling allocate a packed
 * buffer, while cropping only moves the offset and keeps the parent's row stride.
 */
#include "BrevitorKit/Common/Image.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace BrevitorKit {

Image::Image(int width, int height, std::size_t bytesPerRow, Pixels pixels, std::size_t offset)
    : width_(width)
    , height_(height)
    , bytesPerRow_(bytesPerRow)
    , pixels_(std::move(pixels))
    , offset_(offset)
{
    // Tests the member, because the parameter has already been moved from.
    if (width <= 0 || height <= 0 || !pixels_)
        throw std::invalid_argument("Image: the sides must be positive and the pixels present");
    const auto rowBytes = std::size_t(width) * 4;
    if (bytesPerRow < rowBytes)
        throw std::invalid_argument("Image: a row is shorter than its pixels");
    // Bounds the stride by division so that the sum below cannot wrap; a single row skips this, as
    // it would divide by zero.
    if (height > 1 && bytesPerRow > (std::numeric_limits<std::size_t>::max() - rowBytes) / std::size_t(height - 1))
        throw std::invalid_argument("Image: the buffer is smaller than the picture");
    // The last row needs no padding: width 2, height 3 and stride 12 need 12 * 2 + 8 = 32 bytes,
    // not 36. Crops rely on this, since their last row may end the buffer.
    const auto needed = bytesPerRow * std::size_t(height - 1) + rowBytes;
    // The offset is compared first so that the unsigned subtraction cannot wrap.
    if (offset > pixels_->size() || pixels_->size() - offset < needed)
        throw std::invalid_argument("Image: the buffer is smaller than the picture");
}

Image::Image(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t>&& bytes)
    : Image(width, height, bytesPerRow, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)))
{
}

Image Image::copying(int width, int height, std::size_t bytesPerRow, const std::uint8_t* bytes)
{
    if (width <= 0 || height <= 0 || !bytes)
        throw std::invalid_argument("Image: the sides must be positive and the bytes present");
    const auto rowBytes = std::size_t(width) * 4;
    if (bytesPerRow < rowBytes)
        throw std::invalid_argument("Image: a row is shorter than its pixels");
    if (std::size_t(height) > std::numeric_limits<std::size_t>::max() / rowBytes)
        throw std::invalid_argument("Image: the picture is too large");
    std::vector<std::uint8_t> copy(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        auto* to = copy.data() + rowBytes * std::size_t(y);
        std::memcpy(to, bytes + bytesPerRow * std::size_t(y), rowBytes);
        for (std::size_t i = 3; i < rowBytes; i += 4)
            to[i] = 255;
    }
    return Image(width, height, rowBytes, std::move(copy));
}

Image Image::filled(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red,
                    std::uint8_t alpha)
{
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("Image: the sides must be positive");
    std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        bytes[i] = blue;
        bytes[i + 1] = green;
        bytes[i + 2] = red;
        bytes[i + 3] = alpha;
    }
    return Image(width, height, std::size_t(width) * 4,
                 std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

std::optional<Image> Image::cropped(int x, int y, int width, int height) const
{
    // Subtracting from the picture's sides avoids overflow in x + width; a part wider than the
    // picture gives a negative limit, which any x of 0 or more exceeds.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > width_ - width || y > height_ - height)
        return std::nullopt;
    // Starting from the current offset lets crops nest: with offset 0 and stride 40, a crop at x
    // 2, y 3 starts at byte 128.
    return Image(width, height, bytesPerRow_, pixels_,
                 offset_ + bytesPerRow_ * std::size_t(y) + std::size_t(x) * 4);
}

bool operator==(const Image& a, const Image& b)
{
    if (a.width_ != b.width_ || a.height_ != b.height_)
        return false;
    const auto rowBytes = std::size_t(a.width_) * 4;
    // Goes row by row because equal pictures may have different strides and offsets.
    for (int y = 0; y < a.height_; ++y)
        if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0)
            return false;
    return true;
}

} // namespace BrevitorKit
