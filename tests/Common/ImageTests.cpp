/*
 * Exercises pictures of four bytes per pixel, held as a size, a row stride and an offset into a
 * shared buffer. Cropping gives a view into the same buffer, while copying makes a tight, opaque
 * picture of its own. The constructors refuse a buffer too small for the stated size. Equality
 * looks at the visible pixels, so pictures with different strides can be equal.
 */
#include "BrevitorKit/Common/Image.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <stdexcept>

using namespace BrevitorKit;

namespace {

// A 4 × 3 picture whose pixel (x, y) is (x, y, 7, 255), rows padded to 20 bytes.
Image gradient()
{
    // The filler 0xEE stays in the last 4 bytes of each row, so a read that strays into the
    // padding gives a value no pixel has.
    std::vector<std::uint8_t> bytes(20 * 3, 0xEE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            auto* p = bytes.data() + 20 * y + 4 * x;
            p[0] = std::uint8_t(x);
            p[1] = std::uint8_t(y);
            p[2] = 7;
            p[3] = 255;
        }
    return Image(4, 3, 20, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
}

} // namespace

TEST(Image, CropSharesPixelsAndStartsAtItsCorner)
{
    const auto image = gradient();
    const auto part = image.cropped(1, 2, 3, 1);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->width(), 3);
    EXPECT_EQ(part->height(), 1);
    EXPECT_EQ(part->pixels(), image.pixels());
    // The part's first pixel is (1, 2) of the source, at byte 20 * 2 + 4 * 1 = 44, so its first
    // two bytes are 1 and 2.
    EXPECT_EQ(part->row(0)[0], 1);
    EXPECT_EQ(part->row(0)[1], 2);
    EXPECT_EQ(part->cropped(0, 0, 3, 1), part);
}

TEST(Image, CropOutsideOrEmptyGivesNone)
{
    const auto image = gradient();
    // In order: no width, wider than the picture, a negative corner, a right edge at 3 + 2 = 5
    // beyond 4, and a start below the last row.
    for (auto [x, y, w, h] : {std::array{0, 0, 0, 1}, {0, 0, 5, 1}, {-1, 0, 2, 2}, {3, 2, 2, 1}, {0, 3, 1, 1}})
        EXPECT_FALSE(image.cropped(x, y, w, h)) << x << "," << y << " " << w << "×" << h;
}

TEST(Image, RefusesBuffersThatDoNotHoldThePicture)
{
    // 31 bytes, one less than two rows of 16 need.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(4 * 4 * 2 - 1);
    EXPECT_THROW(Image(4, 2, 16, bytes), std::invalid_argument);
    // 64 bytes would be plenty, but a stride of 15 cannot hold four pixels of 4 bytes.
    EXPECT_THROW(Image(4, 2, 15, std::make_shared<const std::vector<std::uint8_t>>(64)), std::invalid_argument);
    EXPECT_THROW(Image(0, 2, 16, bytes), std::invalid_argument);
    EXPECT_NO_THROW(Image(4, 2, 16, std::make_shared<const std::vector<std::uint8_t>>(32)));
}

TEST(Image, EqualityComparesPixelsNotPadding)
{
    EXPECT_EQ(Image::filled(2, 2, 1, 2, 3), Image::filled(2, 2, 1, 2, 3));
    EXPECT_NE(Image::filled(2, 2, 1, 2, 3), Image::filled(2, 2, 1, 2, 4));
    EXPECT_NE(Image::filled(2, 2, 1, 2, 3), Image::filled(2, 1, 1, 2, 3));
    const auto padded = gradient();
    std::vector<std::uint8_t> tight(4 * 4 * 3);
    // Copies the 16 visible bytes of each row and leaves its 4 padding bytes behind, so the two
    // pictures differ in stride but not in pixels.
    for (int y = 0; y < 3; ++y)
        std::copy(padded.row(y), padded.row(y) + 16, tight.begin() + 16 * y);
    EXPECT_EQ(padded, Image(4, 3, 16, std::make_shared<const std::vector<std::uint8_t>>(tight)));
}

TEST(Image, CopyingStrideRowsMakesATightOpaqueCopy)
{
    // Two BGRX rows of 2 pixels, 12 bytes apart, with junk in the X bytes and the padding.
    std::vector<std::uint8_t> rows = {1, 2, 3, 0, 4, 5, 6, 9, 0xAA, 0xAA, 0xAA, 0xAA,
                                      7, 8, 9, 17, 10, 11, 12, 0, 0xAA, 0xAA, 0xAA, 0xAA};
    const auto image = Image::copying(2, 2, 12, rows.data());
    rows[0] = 99; // copied once: later changes of the caller's bytes do not show
    EXPECT_EQ(image.bytesPerRow(), 8u);
    // The fourth bytes 0, 9, 17 and 0 have become 255, and the stride has shrunk from 12 to 2 * 4
    // = 8.
    EXPECT_EQ(image, Image(2, 2, 8, std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255}));
    // A row of two pixels needs 8 bytes, so a stride of 7 would make rows overlap.
    EXPECT_THROW(Image::copying(2, 2, 7, rows.data()), std::invalid_argument);
    EXPECT_THROW(Image::copying(2, 2, 12, nullptr), std::invalid_argument);
    EXPECT_THROW(Image::copying(0, 2, 12, rows.data()), std::invalid_argument);
}

TEST(Image, TakingOverABufferChecksItAndAHugeStrideIsRefused)
{
    std::vector<std::uint8_t> bytes(16, 255);
    // Taken before the move: a moved vector keeps its storage, so finding the same address in
    // row(0) shows that the bytes were not copied.
    const auto* data = bytes.data();
    const Image image(2, 2, 8, std::move(bytes));
    EXPECT_EQ(image.row(0), data);
    EXPECT_THROW(Image(2, 2, 8, std::vector<std::uint8_t>(15)), std::invalid_argument);
    // With a 64-bit size_t, two strides plus the last row's 8 bytes make 2^64 + 6. A wrapped sum
    // would be 6 and seem to fit into 64 bytes.
    EXPECT_THROW(Image(2, 3, std::numeric_limits<std::size_t>::max() / 2, std::make_shared<const std::vector<std::uint8_t>>(64)),
                 std::invalid_argument);
}

TEST(Image, ACropLeavesItsSourceUntouched)
{
    const auto image = gradient();
    const auto before = image;
    const auto part = image.cropped(1, 1, 2, 2);
    ASSERT_TRUE(part);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.offset(), 0u);
    EXPECT_EQ(image, before);
    EXPECT_EQ(part->pixels().get(), image.pixels().get());
}
