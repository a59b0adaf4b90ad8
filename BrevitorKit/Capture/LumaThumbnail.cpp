#include "BrevitorKit/Capture/LumaThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BrevitorKit {

namespace {

constexpr double largestThumbnailSide = 16384;

// The first source position of each of count boxes over n positions, plus the end; a box
// is at least one position wide, so enlarging repeats positions.
std::vector<std::int64_t> boxStarts(std::int64_t n, std::int64_t count)
{
    std::vector<std::int64_t> starts(std::size_t(count) + 1);
    for (std::int64_t i = 0; i <= count; ++i)
        starts[std::size_t(i)] = i * n / count;
    return starts;
}

std::int64_t boxEnd(const std::vector<std::int64_t>& starts, std::int64_t i, std::int64_t n)
{
    return std::min(std::max(starts[std::size_t(i) + 1], starts[std::size_t(i)] + 1), n);
}

// sums[k] += row[k] for n bytes.
void addRow(std::uint16_t* sums, const std::uint8_t* row, std::size_t n)
{
    std::size_t k = 0;
#ifdef __SSE2__
    const auto zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const auto bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
        auto* at = reinterpret_cast<__m128i*>(sums + k);
        _mm_storeu_si128(at, _mm_add_epi16(_mm_loadu_si128(at), _mm_unpacklo_epi8(bytes, zero)));
        _mm_storeu_si128(at + 1, _mm_add_epi16(_mm_loadu_si128(at + 1), _mm_unpackhi_epi8(bytes, zero)));
    }
#endif
    for (; k < n; ++k)
        sums[k] = std::uint16_t(sums[k] + row[k]);
}

struct ColourSums {
    std::uint64_t blue = 0, green = 0, red = 0;
};

// The channel sums of each column box of one row of boxes, for boxes wide enough to be read
// four pixels at a time. Rows are read in order, each once: blue and red, then green and
// alpha, are summed in 16-bit lanes per box and emptied before any lane can pass 255 × 256.
void boxRowSums(const Image& picture, const std::vector<std::int64_t>& columns, std::int64_t tw, std::int64_t y0,
    std::int64_t y1, std::vector<ColourSums>& sums)
{
    const std::int64_t w = picture.width();
    sums.assign(std::size_t(tw), ColourSums{});
#ifdef __SSE2__
    std::int64_t widest = 1;
    for (std::int64_t i = 0; i < tw; ++i) widest = std::max(widest, (boxEnd(columns, i, w) - columns[std::size_t(i)]) / 4);
    const std::int64_t rowsPerEmptying = std::max<std::int64_t>(1, 256 / widest);
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    struct Lanes {
        __m128i blueRed, greenAlpha;
    };
    std::vector<Lanes> lanesOf(std::size_t(tw), Lanes{_mm_setzero_si128(), _mm_setzero_si128()});
    const auto empty = [&] {
        alignas(16) std::uint16_t lanes[8];
        for (std::size_t i = 0; i < std::size_t(tw); ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lanesOf[i].blueRed);
            for (int k = 0; k < 8; k += 2) {
                sums[i].blue += lanes[k];
                sums[i].red += lanes[k + 1];
            }
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), lanesOf[i].greenAlpha);
            for (int k = 0; k < 8; k += 2) sums[i].green += lanes[k];
            lanesOf[i] = Lanes{_mm_setzero_si128(), _mm_setzero_si128()};
        }
    };
#endif
    std::vector<std::pair<std::int64_t, std::int64_t>> spans{std::size_t(tw)};
    for (std::int64_t i = 0; i < tw; ++i) spans[std::size_t(i)] = {columns[std::size_t(i)], boxEnd(columns, i, w)};
    std::int64_t rowsAdded = 0;
    for (auto y = y0; y < y1; ++y) {
        const std::uint8_t* row = picture.row(int(y));
        for (std::int64_t i = 0; i < tw; ++i) {
            const auto [x0, x1] = spans[std::size_t(i)];
            auto x = x0;
#ifdef __SSE2__
            // In 16-bit lanes a pixel is (green << 8 | blue, alpha << 8 | red).
            __m128i br = lanesOf[std::size_t(i)].blueRed, ga = lanesOf[std::size_t(i)].greenAlpha;
            __m128i br2 = _mm_setzero_si128(), ga2 = _mm_setzero_si128();
            for (; x + 8 <= x1; x += 8) {
                const auto first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
                const auto second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4 + 16));
                br = _mm_add_epi16(br, _mm_and_si128(first, lowBytes));
                ga = _mm_add_epi16(ga, _mm_srli_epi16(first, 8));
                br2 = _mm_add_epi16(br2, _mm_and_si128(second, lowBytes));
                ga2 = _mm_add_epi16(ga2, _mm_srli_epi16(second, 8));
            }
            for (; x + 4 <= x1; x += 4) {
                const auto pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x * 4));
                br = _mm_add_epi16(br, _mm_and_si128(pixels, lowBytes));
                ga = _mm_add_epi16(ga, _mm_srli_epi16(pixels, 8));
            }
            lanesOf[std::size_t(i)] = Lanes{_mm_add_epi16(br, br2), _mm_add_epi16(ga, ga2)};
#endif
            for (; x < x1; ++x) {
                sums[std::size_t(i)].blue += row[x * 4];
                sums[std::size_t(i)].green += row[x * 4 + 1];
                sums[std::size_t(i)].red += row[x * 4 + 2];
            }
        }
#ifdef __SSE2__
        if (++rowsAdded == rowsPerEmptying) {
            empty();
            rowsAdded = 0;
        }
#endif
    }
#ifdef __SSE2__
    empty();
#endif
    (void)rowsAdded;
}

} // namespace

LumaThumbnail::LumaThumbnail(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> pixels)
    : width_(width)
    , height_(height)
    , pixels_(std::move(pixels))
{
    if (width <= 0 || height <= 0 || width > std::int64_t(pixels_.size()) || height > std::int64_t(pixels_.size())
        || std::uint64_t(width) * std::uint64_t(height) != pixels_.size())
        throw std::invalid_argument("LumaThumbnail: the sides must be positive and match the pixels");
}

std::optional<LumaThumbnail> LumaThumbnail::make(const Image& picture, std::int64_t longestSide)
{
    const std::int64_t w = picture.width();
    const std::int64_t h = picture.height();
    const auto s = static_cast<double>(longestSide) / static_cast<double>(std::max(w, h));
    const auto sw = std::round(s * static_cast<double>(w));
    const auto sh = std::round(s * static_cast<double>(h));
    if (!(sw <= largestThumbnailSide && sh <= largestThumbnailSide)) return std::nullopt;
    return averaged(picture, std::max<std::int64_t>(1, static_cast<std::int64_t>(sw)),
        std::max<std::int64_t>(1, static_cast<std::int64_t>(sh)));
}

std::optional<LumaThumbnail> LumaThumbnail::averaged(const Image& picture, std::int64_t tw, std::int64_t th)
{
    if (tw < 1 || th < 1 || tw > std::int64_t(largestThumbnailSide) || th > std::int64_t(largestThumbnailSide))
        return std::nullopt;
    const std::int64_t w = picture.width();
    const std::int64_t h = picture.height();
    const auto columns = boxStarts(w, tw);
    const auto rows = boxStarts(h, th);
    std::vector<std::uint8_t> luma(std::size_t(tw * th));
    const auto mean = [](std::uint64_t sum, std::uint64_t count) { return (sum + count / 2) / count; };
    const auto lumaOf = [](std::uint64_t red, std::uint64_t green, std::uint64_t blue) {
        return std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
    };
    // Wide boxes (a few grey values of a big picture) are summed box by box, four pixels at a time.
    if (w / tw >= 16) {
        std::vector<ColourSums> boxes;
        for (std::int64_t j = 0; j < th; ++j) {
            const auto y0 = rows[std::size_t(j)];
            const auto y1 = boxEnd(rows, j, h);
            boxRowSums(picture, columns, tw, y0, y1, boxes);
            for (std::int64_t i = 0; i < tw; ++i) {
                const auto count = std::uint64_t((boxEnd(columns, i, w) - columns[std::size_t(i)]) * (y1 - y0));
                const auto& sums = boxes[std::size_t(i)];
                luma[std::size_t(j * tw + i)] = lumaOf(mean(sums.red, count), mean(sums.green, count), mean(sums.blue, count));
            }
        }
        return LumaThumbnail(tw, th, std::move(luma));
    }
    // Each thumbnail row: the picture rows of its box are summed byte by byte (16-bit lanes,
    // emptied into 32-bit totals every 257 rows so that they never overflow), then each
    // column box of the sums is added up and its mean colour turned into luma.
    const auto rowBytes = std::size_t(w) * 4;
    std::vector<std::uint16_t> sums(rowBytes);
    std::vector<std::uint32_t> totals;
    for (std::int64_t j = 0; j < th; ++j) {
        const auto y0 = rows[std::size_t(j)];
        const auto y1 = boxEnd(rows, j, h);
        const bool tall = y1 - y0 > 257;
        if (tall) totals.assign(rowBytes, 0);
        std::fill(sums.begin(), sums.end(), 0);
        std::int64_t summed = 0;
        for (auto y = y0; y < y1; ++y) {
            addRow(sums.data(), picture.row(int(y)), rowBytes);
            if (tall && (++summed == 257 || y + 1 == y1)) {
                for (std::size_t k = 0; k < rowBytes; ++k)
                    totals[k] += sums[k];
                std::fill(sums.begin(), sums.end(), 0);
                summed = 0;
            }
        }
        for (std::int64_t i = 0; i < tw; ++i) {
            const auto x0 = columns[std::size_t(i)];
            const auto x1 = boxEnd(columns, i, w);
            std::uint64_t blue = 0, green = 0, red = 0;
            for (auto x = x0; x < x1; ++x) {
                const auto k = std::size_t(x) * 4;
                blue += tall ? totals[k] : sums[k];
                green += tall ? totals[k + 1] : sums[k + 1];
                red += tall ? totals[k + 2] : sums[k + 2];
            }
            const auto count = std::uint64_t((x1 - x0) * (y1 - y0));
            luma[std::size_t(j * tw + i)] = lumaOf(mean(red, count), mean(green, count), mean(blue, count));
        }
    }
    return LumaThumbnail(tw, th, std::move(luma));
}

} // namespace BrevitorKit
