/*
 * Checks frames reduced to luma thumbnails, cut to pixel rectangles, cropped and scaled, using
 * pictures built in memory whose results can be worked out by arithmetic. Thumbnails are held
 * against hand-worked values, then a slow reference, and then batch and streamed results against
 * single ones. Area rectangles are checked by themselves before the scaling tests use them to
 * predict sizes. At the end come the shrinker's weights and then the pixels they produce, on its
 * vector and plain paths, whole and in parts.
 */
#include "BrevitorKit/Capture/CaptureSettings.h"
#include "BrevitorKit/Capture/FrameScaler.h"
#include "BrevitorKit/Capture/LumaThumbnailGrids.h"
#include "support/NonFinite.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace BrevitorKit;
using Testing::notANumber;

namespace {

// A frame whose left half is red and right half blue, rows padded to show strides count.
Image halves(int width, int height)
{
    // The 12 spare bytes stay 0 and belong to no pixel: a 40-pixel row has 160 bytes of colour and
    // a stride of 172, so code that steps by width × 4 drifts into the wrong columns.
    const std::size_t stride = std::size_t(width) * 4 + 12;
    std::vector<std::uint8_t> bytes(stride * std::size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = bytes.data() + stride * std::size_t(y) + 4 * std::size_t(x);
            // Bytes run blue, green, red, alpha. With an odd width the middle column is blue,
            // since width / 2 rounds down.
            p[0] = x < width / 2 ? 0 : 255;
            p[1] = 0;
            p[2] = x < width / 2 ? 255 : 0;
            p[3] = 255;
        }
    return Image(width, height, stride, std::move(bytes));
}

} // namespace

TEST(LumaThumbnail, RefusesBrokenSizes)
{
    EXPECT_NO_THROW(LumaThumbnail(2, 3, std::vector<std::uint8_t>(6)));
    // The pair of -1 has a product of 1, which matches its one byte, so a check of the product
    // alone would let it through.
    for (auto [w, h, n] : {std::tuple{0, 1, 0}, {1, 0, 0}, {-1, -1, 1}, {2, 3, 5}, {2, 3, 7}, {1, 1, 0}})
        EXPECT_THROW(LumaThumbnail(w, h, std::vector<std::uint8_t>(std::size_t(n))), std::invalid_argument)
            << w << "×" << h << " with " << n;
    // 2^32 × 2^32 is 2^64, which is 0 in 64 bits and would match the empty vector, so comparing
    // the product with the byte count is not enough.
    EXPECT_THROW(LumaThumbnail(std::int64_t(1) << 32, std::int64_t(1) << 32, {}), std::invalid_argument);
    EXPECT_EQ(LumaThumbnail(1, 2, {3, 4}), LumaThumbnail(1, 2, {3, 4}));
    EXPECT_NE(LumaThumbnail(1, 2, {3, 4}), LumaThumbnail(2, 1, {3, 4}));
}

TEST(FrameScaler, ThumbnailSizesFollowTheLongestSide)
{
    struct Case {
        int width, height;
        std::int64_t longestSide;
        std::int64_t expectedWidth, expectedHeight;
    };
    // The longer side becomes longestSide and the other follows in proportion, never below 1: 600
    // × 191 / 1001 is 114.49, kept as 114, and 3 × 160 / 3000 is 0.16, raised to 1. A longestSide
    // of 0 or less gives 1 × 1.
    const Case cases[] = {
        {1920, 1080, 192, 192, 108}, {1080, 1920, 192, 108, 192}, {3000, 3, 160, 160, 1}, {3, 3000, 192, 1, 192},
        {1, 1, 192, 192, 192},       {100, 50, 0, 1, 1},          {100, 50, -5, 1, 1},    {1001, 600, 191, 191, 114},
    };
    const FrameScaler scaler(1024, 576);
    for (const auto& c : cases) {
        const auto thumbnail = scaler.thumbnail(Image::filled(c.width, c.height, 0, 0, 0), c.longestSide);
        ASSERT_TRUE(thumbnail) << c.width << "×" << c.height;
        EXPECT_EQ(thumbnail->width(), c.expectedWidth) << c.width << "×" << c.height;
        EXPECT_EQ(thumbnail->height(), c.expectedHeight) << c.width << "×" << c.height;
    }
    EXPECT_FALSE(scaler.thumbnail(Image::filled(2, 2, 0, 0, 0), std::numeric_limits<std::int64_t>::max()));
    EXPECT_FALSE(scaler.thumbnail(Image::filled(2, 1, 0, 0, 0), 40000));
}

TEST(FrameScaler, ThumbnailLumaOfKnownColours)
{
    struct Case {
        std::uint8_t blue, green, red, luma;
    };
    // Luma is (77 × red + 150 × green + 29 × blue) >> 8, cut off rather than rounded: pure red
    // gives 19635 >> 8, which is 76, though 76.7 would round to 77. The weights add up to 256, so
    // white stays 255.
    for (const auto& c : {Case{0, 0, 0, 0}, Case{255, 255, 255, 255}, Case{0, 0, 255, 76}, Case{0, 255, 0, 149},
                          Case{255, 0, 0, 28}, Case{128, 128, 128, 128}}) {
        const auto thumbnail = LumaThumbnail::make(Image::filled(64, 36, c.blue, c.green, c.red), 16);
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(thumbnail->pixels(), std::vector<std::uint8_t>(16 * 9, c.luma))
            << int(c.blue) << "," << int(c.green) << "," << int(c.red);
    }
    // Boxes taller than the 16-bit sums can hold in one go.
    const auto tall = LumaThumbnail::make(Image::filled(4, 600, 0, 0, 255), 2);
    ASSERT_TRUE(tall);
    // The picture comes down to 1 × 2, each box 300 rows tall. A column of full red then adds up
    // to 300 × 255 = 76500, beyond the 65535 that 16 bits hold, and a wrapped sum would show as a
    // darker value.
    EXPECT_EQ(*tall, LumaThumbnail(1, 2, {76, 76}));
    // Area averaging: the left half red, the right blue, and a column that straddles both.
    const auto thumbnail = LumaThumbnail::make(halves(40, 4), 4);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixels(), (std::vector<std::uint8_t>{76, 76, 28, 28}));
    const auto mixed = LumaThumbnail::make(halves(30, 3), 3);
    ASSERT_TRUE(mixed);
    // The middle box holds columns 10 to 19, five red and five blue, so both channels average
    // 127.5 and round to 128. That gives 13568 >> 8 = 53; averaging the finished lumas 76 and 28
    // would give 52.
    EXPECT_EQ(mixed->pixels()[1], (77 * 128 + 29 * 128) >> 8);
}

TEST(FrameScaler, ThumbnailsAreTheLumaOfEachAreasMeanColour)
{
    // Against a plain reference: the rounded mean colour of every box, then the formula. The
    // fast sums may differ from exact rounding by one level of a channel at most.
    for (auto [width, height, side] : {std::tuple{37, 23, 11}, {1024, 576, 160}, {640, 3, 64}, {5, 700, 70}}) {
        std::vector<std::uint8_t> bytes(std::size_t(width * height * 4));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t((i * 2654435761u) >> 23);
        const Image picture(width, height, std::size_t(width) * 4, std::move(bytes));
        const auto thumbnail = LumaThumbnail::make(picture, side);
        ASSERT_TRUE(thumbnail);
        const auto tw = thumbnail->width(), th = thumbnail->height();
        for (std::int64_t j = 0; j < th; ++j)
            for (std::int64_t i = 0; i < tw; ++i) {
                // Each box ends where the next begins, so no pixel is missed or counted twice. For
                // 37 columns into 11, the first box is 0 to 3, the second 3 to 6 and the last 33
                // to 37, ends excluded.
                const auto x0 = i * width / tw, x1 = std::max((i + 1) * width / tw, x0 + 1);
                const auto y0 = j * height / th, y1 = std::max((j + 1) * height / th, y0 + 1);
                std::uint64_t sum[3] = {};
                for (auto y = y0; y < y1; ++y)
                    for (auto x = x0; x < x1; ++x)
                        for (int c = 0; c < 3; ++c)
                            sum[c] += picture.row(int(y))[x * 4 + c];
                const auto n = std::uint64_t((x1 - x0) * (y1 - y0));
                const auto mean = [&](int c) { return (sum[c] + n / 2) / n; };
                const int expected = int((77 * mean(2) + 150 * mean(1) + 29 * mean(0)) >> 8);
                // The three weights add up to 256, so even all channels being one level off moves
                // the luma by one at most.
                EXPECT_NEAR(int(thumbnail->pixels()[std::size_t(j * tw + i)]), expected, 1)
                    << width << "×" << height << " at " << i << "," << j;
            }
    }
}

TEST(FrameScaler, ThumbnailsMadeInOnePassAreThoseMadeAlone)
{
    // Several sizes from one pass over a picture: rows of boxes that end at different rows,
    // boxes over 257 rows (sums flushed to 32 bits), enlarging (repeated rows and columns) and
    // sizes that are refused, on pictures with padded rows and on a crop.
    struct Case {
        int width, height;
        std::vector<LumaThumbnails::Size> sizes;
    };
    const Case cases[] = {
        {1024, 576, {{32, 32}, {160, 90}}},
        {37, 23, {{11, 7}, {5, 9}, {37, 23}}},
        {5, 700, {{1, 1}, {3, 2}, {5, 700}}},
        {3, 40, {{7, 90}, {2, 3}}},
        {1, 1, {{32, 32}, {1, 1}}},
        {1, 600, {{32, 32}, {0, 5}, {1, 16385}, {1, 599}}},
    };
    for (const auto& c : cases) {
        const std::size_t stride = std::size_t(c.width) * 4 + 8;
        // One row more above and below the part that is used, filled with noise like the rest, so
        // that reading outside the crop would change the result.
        std::vector<std::uint8_t> bytes(stride * std::size_t(c.height + 2));
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = std::uint8_t((i * 2654435761u) >> 23);
        const Image whole(c.width, c.height + 2, stride, std::move(bytes));
        const auto picture = *whole.cropped(0, 1, c.width, c.height);
        const auto together = LumaThumbnails::averaged(picture, c.sizes);
        ASSERT_EQ(together.size(), c.sizes.size());
        for (std::size_t k = 0; k < c.sizes.size(); ++k)
            EXPECT_EQ(together[k], LumaThumbnail::averaged(picture, c.sizes[k].width, c.sizes[k].height))
                << c.width << "×" << c.height << " to " << c.sizes[k].width << "×" << c.sizes[k].height;
        // The same from rows handed over in runs that end anywhere in a row of boxes; nothing
        // until the last row is in.
        for (const int run : {1, 3, 8, 300}) {
            LumaThumbnails::Rows rows(c.width, c.height, c.sizes);
            for (int y = 0; y < c.height; y += run) {
                // Some rows are in and at least one more run follows this one, so the first size
                // must still be empty. The same object then goes on taking rows, so asking early
                // must not upset its sums. With 23 rows in runs of 8, this is asked only at row 8.
                if (y > 0 && y + run < c.height) {
                    EXPECT_FALSE(rows.take().front().has_value());
                }
                rows.add(picture.row(y), picture.bytesPerRow(), std::min(run, c.height - y));
            }
            EXPECT_EQ(rows.take(), together) << c.width << "×" << c.height << " in runs of " << run;
        }
    }
    const auto frame = Image::filled(1920, 1080, 0, 0, 0);
    const auto size = LumaThumbnails::sizeFor(frame, 192);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 192);
    EXPECT_EQ(size->height, 108);
    EXPECT_FALSE(LumaThumbnails::sizeFor(frame, 40000));
}

// Each axis is worked out by itself. A span that is empty, not finite or wholly outside the
// picture becomes the full axis; others are clipped to the picture. A negative size reaches back
// from the origin: 0.75 with -0.5 covers 0.25 to 0.75.
TEST(FrameScaler, PixelRectangleSpans)
{
    struct Case {
        Rect area;
        PixelSize size;
        PixelRect expected;
    };
    // Starts go down to an even pixel, ends up to a whole one, and an odd length grows by one. On
    // 600 rows, 0.125 to 0.625 is 75 to 375: the start becomes 74, the length 301 and then 302.
    const Case cases[] = {
        {{0.25, 0.1, 0.5, 0.5}, {1001, 600}, {250, 60, 502, 300}},
        {{0, 0, 1, 1}, {1001, 601}, {0, 0, 1000, 600}},
        {{0.5, 0.5, 0.5, 0.5}, {1001, 601}, {500, 300, 500, 300}}, // an odd span ending on the edge moves in
        {{0.3, 0.3, 0.0001, 0.0001}, {1000, 600}, {300, 180, 2, 2}},
        {{0.3, 0.3, 0, 0}, {1000, 600}, {0, 0, 1000, 600}},
        {{0.401, 0.0, 0.001, 1}, {1000, 600}, {400, 0, 2, 600}},
        {{1.5, 0.2, 0.5, 0.5}, {1000, 600}, {0, 120, 1000, 300}},
        {{-1, -1, 0.5, 0.5}, {1000, 600}, {0, 0, 1000, 600}},
        {{-0.2, 0.5, 0.5, 2}, {1000, 600}, {0, 300, 300, 300}},
        {{0.75, 0.625, -0.5, -0.5}, {1000, 600}, {250, 74, 500, 302}},
        {{notANumber, 0.1, 0.5, 0.5}, {1000, 600}, {0, 60, 1000, 300}},
        {{0.1, 0.1, 1e300, -1e300}, {1000, 600}, {100, 0, 900, 60}},
        {{0.1, 0.1, std::numeric_limits<double>::infinity(), 0.5}, {1000, 600}, {0, 60, 1000, 300}},
    };
    for (const auto& c : cases) {
        const auto found = FrameScaler::pixelRect(c.area, c.size);
        EXPECT_EQ(found, c.expected) << c.area.x << "," << c.area.y << " " << c.area.width << "×" << c.area.height
                                     << " gave " << found.x << "," << found.y << " " << found.width << "×"
                                     << found.height;
    }
}

TEST(FrameScaler, ScaledFramesFollowTheFrameSizeRule)
{
    FrameScaler scaler(1024, 576);
    const auto frame = halves(1920, 1080);
    const auto whole = scaler.scaled(frame, std::nullopt, 1024);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), (PixelSize{1024, 576}));
    // Colours survive: red on the left, blue on the right, opaque.
    EXPECT_EQ(whole->row(300)[4 * 10 + 2], 255);
    EXPECT_EQ(whole->row(300)[4 * 1000], 255);
    EXPECT_EQ(whole->row(300)[4 * 1000 + 3], 255);

    struct Case {
        Rect area;
        std::int64_t maxDimension;
        PixelSize expected;
    };
    // The rectangle is fixed first and then fitted: the middle half of the frame is 960 × 540,
    // already within 1024, and is not enlarged. A height of 0.0001 is a tenth of a pixel, widened
    // to 2 rows, and a limit of 0 still gives 2 × 2.
    for (const auto& c : {Case{{0.25, 0.25, 0.5, 0.5}, 1024, {960, 540}}, Case{{0, 0, 1, 1}, 1024, {1024, 576}},
                          Case{{0.1, 0.1, 0.333, 0.2}, 256, {256, 88}}, Case{{0, 0, 1, 0.0001}, 1024, {1024, 2}},
                          Case{{0, 0.5, 1, 0}, 1024, {1024, 576}},
                          Case{{0.2, 0.2, 0.2, 0.2}, 0, {2, 2}}}) {
        const auto cut = scaler.scaled(frame, c.area, c.maxDimension);
        ASSERT_TRUE(cut);
        const auto rectangle = FrameScaler::pixelRect(c.area, frame.size());
        EXPECT_EQ(cut->size(), CaptureSettings::fitted(double(rectangle.width), double(rectangle.height), c.maxDimension));
        EXPECT_EQ(cut->size(), c.expected);
    }
    // The constructor takes both of these sizes; the refusal shows only as an empty result from
    // scaled(). 2^20 on each side would be 2^40 pixels.
    EXPECT_FALSE(FrameScaler(0, 576).scaled(frame, std::nullopt, 1024));
    EXPECT_FALSE(FrameScaler(1 << 20, 1 << 20).scaled(frame, std::nullopt, 1024));
}

TEST(FrameScaler, CopiesAndCropsShareThePixels)
{
    FrameScaler scaler(640, 360);
    const auto frame = halves(1280, 720);
    const auto before = frame;
    const auto copy = scaler.copied(frame, std::nullopt);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->pixels().get(), frame.pixels().get());

    const auto area = scaler.copied(frame, Rect{0.5, 0.25, 0.25, 0.5});
    ASSERT_TRUE(area);
    EXPECT_EQ(area->size(), (PixelSize{320, 360}));
    EXPECT_EQ(area->pixels().get(), frame.pixels().get());
    EXPECT_EQ(area->row(0), frame.row(180) + 640 * 4);
    EXPECT_EQ(frame, before);

    // A thin area is widened to the whole axis, so a crop is never empty.
    const auto thin = scaler.copied(frame, Rect{0.3, 0.1, 0, 0.5});
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->width(), 1280);

    // Unlike an area, a pixel rectangle is not clipped or widened: 1200 + 100 passes the width of
    // 1280, so there is no result.
    EXPECT_FALSE(scaler.cropped(frame, {1200, 0, 100, 10}, 10, 10));
    EXPECT_FALSE(scaler.cropped(frame, {-2, 0, 100, 10}, 10, 10));
    EXPECT_FALSE(scaler.cropped(frame, {0, 0, 0, 10}, 10, 10));
    // 80 pixels into 8 makes blocks of 10, and the frame turns blue at column 640, which is 40
    // into the cut, so outputs 0 to 3 are red and 4 to 7 blue.
    const auto scaledCrop = scaler.cropped(frame, {600, 0, 80, 80}, 8, 8);
    ASSERT_TRUE(scaledCrop);
    EXPECT_EQ(scaledCrop->row(4)[2], 255);  // red on the left of the cut
    EXPECT_EQ(scaledCrop->row(4)[4 * 7], 255); // blue on its right
}

TEST(FrameScaler, BuffersRefuseImpossibleSizes)
{
    const auto buffer = FrameScaler::buffer(3, 2);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->bytesPerRow % 16, 0u);
    EXPECT_GE(buffer->bytes.size(), buffer->bytesPerRow * 2);
    // A long side is refused even when the area is small: 65536 × 2 is only half a megabyte, while
    // 30000 × 30000 would take 3.6 GB.
    for (auto [w, h] : {std::pair<std::int64_t, std::int64_t>{0, 2}, {2, -1}, {1 << 16, 2}, {30000, 30000}})
        EXPECT_FALSE(FrameScaler::buffer(w, h)) << w << "×" << h;
}

TEST(AreaShrinker, WeightsFollowTheCoverageAndAddUp)
{
    // 1920 → 1024: the first output covers pixel 0 wholly and 0.875 of pixel 1.
    const auto across = AreaShrinker::axis(1920, 1024, 256);
    EXPECT_EQ(across.first[0], 0);
    // Pixel 0 is 1 of the 1.875 covered: 256 / 1.875 = 136.5 goes up to 137. The other 0.875 takes
    // the 119 that is left.
    EXPECT_EQ(across.weights[0], 137);
    EXPECT_EQ(across.weights[1], 119);
    for (const auto& [n, m] : {std::pair{1920, 1024}, {1080, 576}, {7, 7}, {1000, 3}, {3, 2}, {32768, 2}}) {
        const auto axis = AreaShrinker::axis(n, m, 128);
        for (int i = 0; i < m; ++i) {
            int total = 0;
            double centre = 0;
            for (int t = 0; t < axis.taps; ++t) {
                // Weights lie flat, taps to an output; entry t of output i belongs to source pixel
                // first[i] + t.
                const auto w = axis.weights[std::size_t(i * axis.taps + t)];
                EXPECT_GE(w, 0);
                total += w;
                centre += w * (axis.first[std::size_t(i)] + t + 0.5);
            }
            // One unit short would darken flat areas: 255 × 127 / 128 is 253.
            ASSERT_EQ(total, 128) << n << " → " << m << " output " << i;
            EXPECT_NEAR(centre / 128, (i + 0.5) * n / m, 0.5 + double(n) / m / 128) << n << " → " << m;
            EXPECT_LE(axis.first[std::size_t(i)] + axis.taps, n + axis.taps);
        }
    }
}

TEST(AreaShrinker, EachPixelIsItsAreasMeanOnEveryPath)
{
    // Noise, so that every weight shows; the vector path and the plain one agree byte for byte.
    auto noise = [](int width, int height) {
        std::vector<std::uint8_t> bytes(std::size_t(width) * std::size_t(height) * 4);
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            bytes[i] = i % 4 == 3 ? 255 : std::uint8_t(state >> 24);
        }
        return Image(width, height, std::size_t(width) * 4, std::move(bytes));
    };
    struct Case {
        int sourceWidth, sourceHeight, width, height;
    };
    for (const auto& c : {Case{1920, 1080, 1024, 576}, Case{640, 360, 320, 180}, Case{37, 23, 5, 3},
                         Case{1000, 1, 3, 1}, Case{9, 9, 9, 9}, Case{301, 7, 300, 2}}) {
        const auto source = noise(c.sourceWidth, c.sourceHeight);
        const auto stride = std::size_t(c.width) * 4 + 8;
        std::vector<std::uint8_t> wide(stride * std::size_t(c.height)), plain(wide.size());
        AreaShrinker shrinker;
        ASSERT_TRUE(shrinker.shrink(source, wide.data(), c.width, c.height, stride, true));
        ASSERT_TRUE(shrinker.shrink(source, plain.data(), c.width, c.height, stride, false));
        EXPECT_EQ(wide, plain) << c.sourceWidth << "×" << c.sourceHeight << " → " << c.width << "×" << c.height;
        // In parts, as the source's rows come in, on both paths: the same bytes.
        for (const bool vector : {true, false})
            for (const int run : {1, 7, 64}) {
                std::vector<std::uint8_t> parts(wide.size());
                AreaShrinker streaming;
                ASSERT_TRUE(streaming.begin(source, parts.data(), c.width, c.height, stride, vector));
                // The second argument counts the rows ready from the top, not those new since the
                // last call. The loop stops below the height, so the call after it brings in the
                // last rows: 360 rows by 64 go 0, 64 and so on up to 320, then 360.
                for (int available = 0; available < c.sourceHeight; available += run)
                    streaming.rows(source, available);
                streaming.rows(source, c.sourceHeight);
                EXPECT_EQ(parts, wide) << c.sourceWidth << "×" << c.sourceHeight << " in runs of " << run;
            }
        // An integer ratio: the exact mean of each block, to within a level.
        if (c.sourceWidth % c.width == 0 && c.sourceHeight % c.height == 0) {
            const int bx = c.sourceWidth / c.width, by = c.sourceHeight / c.height;
            int worst = 0;
            for (int y = 0; y < c.height; ++y)
                for (int x = 0; x < c.width; ++x)
                    for (int k = 0; k < 4; ++k) {
                        double sum = 0;
                        for (int v = 0; v < by; ++v)
                            for (int u = 0; u < bx; ++u)
                                sum += source.row(y * by + v)[(x * bx + u) * 4 + k];
                        const int got = wide[stride * std::size_t(y) + std::size_t(x) * 4 + std::size_t(k)];
                        // Rounded, so a difference below 1.5 levels counts as 1.
                        worst = std::max(worst, int(std::abs(got - sum / (bx * by)) + 0.5));
                    }
            EXPECT_LE(worst, 1) << c.sourceWidth << "×" << c.sourceHeight;
        }
    }
    // A part of a picture is read through its rows; growing is not its work.
    const auto frame = halves(200, 100);
    const auto right = frame.cropped(100, 0, 100, 100);
    ASSERT_TRUE(right);
    std::vector<std::uint8_t> out(10 * 10 * 4);
    AreaShrinker shrinker;
    ASSERT_TRUE(shrinker.shrink(*right, out.data(), 10, 10, 40));
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 255);
    // 101 columns from 100 would be enlarging. The refusal has to come before any write, as the
    // buffer holds only 400 bytes. A row of 10 pixels needs 40 bytes, so a stride of 39 is refused
    // too.
    EXPECT_FALSE(shrinker.shrink(*right, out.data(), 101, 10, 404 * 4));
    EXPECT_FALSE(shrinker.shrink(*right, out.data(), 10, 10, 39));
}
