/*
 * Computes grey pictures from their arguments alone: a hash of position, frame and seed decides
 * where there is ink and how dark it is, so equal arguments give equal pictures and nothing is
 * stored between calls. The makers fill a buffer of width × height bytes row by row and hand it to
 * a LumaThumbnail. The page is put together pixel by pixel from a text layer and, where a video is
 * given, a noise layer with its border.
 */
#include "support/ThumbnailSequences.h"

#include <algorithm>
#include <vector>

namespace BrevitorKit::Testing::Thumbnails {

namespace {

// Each argument gets its own multiplier, so swapping two of them changes the result, and the added
// constants keep a zero from dropping out. The shift folds high bits into low ones, the last
// multiplication spreads them, and the upper half is returned. Overflow wraps, as unsigned
// arithmetic does.
std::uint32_t mix(std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0)
{
    std::uint64_t h = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull
        ^ (c + 0x94D049BB133111EBull) * 0xD6E8FEB86774B5C3ull;
    h ^= h >> 31;
    h *= 0x9E3779B97F4A7C15ull;
    return std::uint32_t(h >> 32);
}

// Rounds down where C++ rounds towards zero: -1 by 9 gives -1, not 0. A negative scroll makes page
// rows negative, and the line pattern then goes on evenly across row 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

constexpr std::uint8_t paper = 236;

// The page at page coordinates (x, y): lines of words 9 pixels apart, a picture block on the right.
std::uint8_t pageAt(std::int64_t x, std::int64_t y, std::int64_t width, std::uint64_t words)
{
    // The block is 28 pixels wide and 30 high and appears in every second band of 120 rows: at a
    // width of 192, columns 152 to 179 of rows 0 to 29, then of rows 240 to 269.
    if (x >= width - 40 && x < width - 12 && floorDiv(y, 120) % 2 == 0 && y - floorDiv(y, 120) * 120 < 30)
        return std::uint8_t(60 + (x * 5 + y * 3) % 120);
    if (x < 8 || x >= width - 44) return paper;
    // A line is 4 rows of ink followed by 5 of paper.
    const auto line = floorDiv(y, 9);
    if (y - line * 9 >= 4) return paper;
    // A word is 5 pixels and a gap of 2, and about one word in five is left out. x is at least 8
    // here, so plain division is enough.
    const auto word = x / 7;
    if (x % 7 >= 5 || mix(std::uint64_t(line), std::uint64_t(word), words) % 5 == 0) return paper;
    return std::uint8_t(30 + mix(std::uint64_t(line) + words, std::uint64_t(word), std::uint64_t(x + 31 * y)) % 40);
}

std::uint8_t videoAt(std::int64_t x, std::int64_t y, std::int64_t frame)
{
    // Noise in blocks of 2 × 2 pixels, with values from 30 to 229.
    return std::uint8_t(30 + mix(std::uint64_t(x / 2), std::uint64_t(y / 2), std::uint64_t(frame) + 7) % 200);
}

} // namespace

LumaThumbnail page(std::int64_t frame, std::optional<PixelRect> video, std::int64_t scroll, std::int64_t width,
                   std::int64_t height, std::uint64_t words)
{
    std::vector<std::uint8_t> pixels(std::size_t(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // Picture row y shows page row y + scroll, so with a scroll of 10 the page's row 10 is
            // at the top.
            auto value = pageAt(x, y + scroll, width, words);
            if (video) {
                // The video moves up with the page: y = 27 scrolled by 10 starts at row 17. It may
                // become negative; the part above the picture is then simply not visited.
                const auto top = video->y - scroll;
                const bool inX = x >= video->x && x < video->x + video->width;
                const bool inY = y >= top && y < top + video->height;
                // One pixel wider on both sides than inX: for quarterVideo, columns 47 and 144
                // around 48 to 143. The inside is tested first, so only the ring turns black.
                const bool onX = x >= video->x - 1 && x <= video->x + video->width;
                const bool onY = y >= top - 1 && y <= top + video->height;
                if (inX && inY)
                    value = videoAt(x - video->x, y - top, frame);
                else if (onX && onY)
                    value = 0;
            }
            pixels[std::size_t(y * width + x)] = value;
        }
    return LumaThumbnail(width, height, std::move(pixels));
}

LumaThumbnail fullScreenVideo(std::int64_t frame, std::int64_t width, std::int64_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width * height));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x)
            pixels[std::size_t(y * width + x)] = videoAt(x, y, frame);
    return LumaThumbnail(width, height, std::move(pixels));
}

LumaThumbnail slide(std::int64_t index, std::int64_t width, std::int64_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width * height));
    // Even slides are dark on light, odd ones light on dark, so neighbouring slides differ nearly
    // everywhere.
    const auto background = std::uint8_t(index % 2 == 0 ? 245 : 40);
    const auto ink = std::uint8_t(index % 2 == 0 ? 20 : 230);
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            auto value = background;
            if (y >= 6 && y < 18 && x >= 12 && x < width - 12 && mix(std::uint64_t(index), std::uint64_t(x / 9)) % 4 != 0)
                value = ink; // title words
            // Above row 28 this number means nothing; the condition below keeps it from being used
            // there.
            const auto line = (y - 28) / 12;
            if (y >= 28 && (y - 28) % 12 < 5 && x >= 20 && x < width - 16
                && mix(std::uint64_t(index) + 99, std::uint64_t(line), std::uint64_t(x / 8)) % 3 != 0)
                value = std::uint8_t(ink + (mix(std::uint64_t(index), std::uint64_t(x), std::uint64_t(y)) % 20));
            pixels[std::size_t(y * width + x)] = value;
        }
    return LumaThumbnail(width, height, std::move(pixels));
}

LumaThumbnail movedPicture(std::int64_t offset, std::int64_t width, std::int64_t height)
{
    std::vector<std::uint8_t> pixels(std::size_t(width * height), 128);
    const auto left = 20 + offset;
    // The limits cut the picture at the edges. The texture counts from `left`, so it travels
    // along: with an offset of -30, left is -10 and column 0 shows the picture's column 10.
    for (std::int64_t y = 30; y < std::min<std::int64_t>(70, height); ++y)
        for (std::int64_t x = std::max<std::int64_t>(left, 0); x < std::min(left + 60, width); ++x)
            pixels[std::size_t(y * width + x)] =
                std::uint8_t(20 + mix(std::uint64_t((x - left) / 3), std::uint64_t(y / 3)) % 210);
    return LumaThumbnail(width, height, std::move(pixels));
}

BrevitorKit::Rect unit(PixelRect rect, std::int64_t width, std::int64_t height)
{
    // quarterVideo in 192 × 108 gives 0.25, 0.25, 0.5, 0.5.
    return {double(rect.x) / double(width), double(rect.y) / double(height), double(rect.width) / double(width),
            double(rect.height) / double(height)};
}

} // namespace BrevitorKit::Testing::Thumbnails
