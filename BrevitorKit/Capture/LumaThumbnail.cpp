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
    const auto tw = std::max<std::int64_t>(1, static_cast<std::int64_t>(sw));
    const auto th = std::max<std::int64_t>(1, static_cast<std::int64_t>(sh));

    const auto columns = boxStarts(w, tw);
    const auto rows = boxStarts(h, th);
    std::vector<std::uint8_t> luma(std::size_t(tw * th));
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
            blue = (blue + count / 2) / count;
            green = (green + count / 2) / count;
            red = (red + count / 2) / count;
            luma[std::size_t(j * tw + i)] = std::uint8_t((77 * red + 150 * green + 29 * blue) >> 8);
        }
    }
    return LumaThumbnail(tw, th, std::move(luma));
}

} // namespace BrevitorKit
