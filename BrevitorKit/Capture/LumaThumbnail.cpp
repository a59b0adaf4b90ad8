#include "BrevitorKit/Capture/LumaThumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

// sums[k] = Σ row(y)[k] over rows y0 … y1 − 1 (at most 257, so that 16 bits hold the sums),
// for the n bytes of a row. Each 16 (or, with AVX2, 32) bytes are summed down the rows in
// registers.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) std::size_t sumRowsWide(std::uint16_t* sums, const std::uint8_t* first,
                                                       const std::uint8_t* end, std::size_t stride, std::size_t n)
{
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32) {
        auto low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (const auto* row = first + k; row < end; row += stride) {
            low = _mm256_add_epi16(low, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row))));
            high = _mm256_add_epi16(high, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16), high);
    }
    return k;
}
#endif

void sumRows(std::uint16_t* sums, const Image& picture, std::int64_t y0, std::int64_t y1, std::size_t n)
{
    const auto* first = picture.row(int(y0));
    const auto stride = picture.bytesPerRow();
    const auto* end = first + stride * std::size_t(y1 - y0);
    std::size_t k = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) k = sumRowsWide(sums, first, end, stride, n);
#endif
#ifdef __SSE2__
    const auto zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        auto low = zero, high = zero;
        for (const auto* row = first + k; row < end; row += stride) {
            const auto bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
            low = _mm_add_epi16(low, _mm_unpacklo_epi8(bytes, zero));
            high = _mm_add_epi16(high, _mm_unpackhi_epi8(bytes, zero));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sums + k + 8), high);
    }
#endif
    for (; k < n; ++k) {
        std::uint16_t sum = 0;
        for (const auto* row = first + k; row < end; row += stride)
            sum = std::uint16_t(sum + *row);
        sums[k] = sum;
    }
}

// The rounded mean sum / count by a 32-bit fixed-point reciprocal (exact for one colour, and
// never more than one level from the exact rounding); an exact division for huge boxes.
struct Mean {
    std::uint64_t count;
    std::uint64_t reciprocal; // round(2^32 / count), 0 when the division is used

    explicit Mean(std::uint64_t count)
        : count(count)
        , reciprocal(count < (std::uint64_t(1) << 24) ? ((std::uint64_t(1) << 32) + count / 2) / count : 0)
    {
    }
    std::uint64_t operator()(std::uint64_t sum) const
    {
        if (reciprocal == 0) return (sum + count / 2) / count;
        return (sum * reciprocal + (std::uint64_t(1) << 31)) >> 32;
    }
};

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
    // Each thumbnail row: the picture rows of its box are summed byte by byte (16-bit sums of
    // at most 257 rows, added into 32-bit totals for taller boxes), then each column box of the
    // sums is added up and its mean colour turned into luma.
    const auto rowBytes = std::size_t(w) * 4;
    const auto boxes = static_cast<std::size_t>(tw);
    std::vector<std::size_t> firstByte(boxes), endByte(boxes);
    std::vector<std::uint64_t> boxWidth(boxes);
    for (std::int64_t i = 0; i < tw; ++i) {
        const auto x0 = columns[std::size_t(i)], x1 = boxEnd(columns, i, w);
        firstByte[std::size_t(i)] = std::size_t(x0) * 4;
        endByte[std::size_t(i)] = std::size_t(x1) * 4;
        boxWidth[std::size_t(i)] = std::uint64_t(x1 - x0);
    }
    std::map<std::int64_t, std::vector<Mean>> meansByHeight;
    std::vector<std::uint16_t> sums(rowBytes);
    std::vector<std::uint32_t> totals;
    for (std::int64_t j = 0; j < th; ++j) {
        const auto y0 = rows[std::size_t(j)];
        const auto y1 = boxEnd(rows, j, h);
        const bool tall = y1 - y0 > 257;
        if (tall) {
            totals.assign(rowBytes, 0);
            for (auto y = y0; y < y1; y += 257) {
                sumRows(sums.data(), picture, y, std::min(y + 257, y1), rowBytes);
                for (std::size_t k = 0; k < rowBytes; ++k)
                    totals[k] += sums[k];
            }
        } else {
            sumRows(sums.data(), picture, y0, y1, rowBytes);
        }
        // Box heights take two values at most (a third when enlarging), so the means of each
        // column are made once per height.
        auto& means = meansByHeight[y1 - y0];
        if (means.empty())
            for (std::int64_t i = 0; i < tw; ++i)
                means.emplace_back(boxWidth[std::size_t(i)] * std::uint64_t(y1 - y0));
        const auto addUp = [&](const auto* values) {
            for (std::int64_t i = 0; i < tw; ++i) {
                std::uint64_t blue = 0, green = 0, red = 0;
                for (auto k = firstByte[std::size_t(i)]; k < endByte[std::size_t(i)]; k += 4) {
                    blue += values[k];
                    green += values[k + 1];
                    red += values[k + 2];
                }
                const auto& mean = means[std::size_t(i)];
                luma[std::size_t(j * tw + i)] = std::uint8_t((77 * mean(red) + 150 * mean(green) + 29 * mean(blue)) >> 8);
            }
        };
        if (tall) {
            addUp(totals.data());
            continue;
        }
#ifdef __SSE2__
        // The 16-bit sums of a box's pixels added four channels at a time into 32-bit lanes,
        // which hold any box up to 65 536 pixels wide.
        if (w / tw < 65536) {
            const auto zero = _mm_setzero_si128();
            for (std::int64_t i = 0; i < tw; ++i) {
                auto total = zero;
                const auto* at = sums.data() + firstByte[std::size_t(i)];
                const auto* stop = sums.data() + endByte[std::size_t(i)];
                if (means[std::size_t(i)].count <= 257) {
                    // Small boxes: the box's sums stay within 16 bits; two pixels at a time.
                    for (; at + 8 <= stop; at += 8)
                        total = _mm_add_epi16(total, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
                    total = _mm_add_epi16(total, _mm_srli_si128(total, 8));
                    if (at < stop) total = _mm_add_epi16(total, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)));
                    total = _mm_unpacklo_epi16(total, zero);
                } else {
                    for (; at < stop; at += 4)
                        total = _mm_add_epi32(total, _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)), zero));
                }
                const auto& mean = means[std::size_t(i)];
                const auto blue = std::uint32_t(_mm_cvtsi128_si32(total));
                const auto green = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 4)));
                const auto red = std::uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(total, 8)));
                luma[std::size_t(j * tw + i)] = std::uint8_t((77 * mean(red) + 150 * mean(green) + 29 * mean(blue)) >> 8);
            }
            continue;
        }
#endif
        addUp(sums.data());
    }
    return LumaThumbnail(tw, th, std::move(luma));
}

} // namespace BrevitorKit
