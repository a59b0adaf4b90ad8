#include "BrevitorKit/Capture/FrameScalerArea.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define BREVITOR_AREA_WIDE 1
#endif

namespace BrevitorKit {

namespace {

constexpr int downTotal = 128;   // 255 × 128 stays within a signed 16-bit sum
constexpr int acrossTotal = 256;
constexpr int shift = 15;        // log2(downTotal × acrossTotal)
// Beyond this many source pixels per destination pixel the weights get too coarse to mean much.
constexpr int largestSide = 1 << 15;

// Rows of the source into one row of 16-bit sums: sums[k] = Σ weights[t] × row(first + t)[k].
void sumDown(std::int16_t* sums, const Image& source, int first, const std::int16_t* weights, int taps,
             std::size_t bytes)
{
    std::fill(sums, sums + bytes, std::int16_t(0));
    for (int t = 0; t < taps; ++t) {
        const int w = weights[t];
        if (w == 0) continue;
        const auto* row = source.row(first + t);
        for (std::size_t k = 0; k < bytes; ++k)
            sums[k] = std::int16_t(sums[k] + w * row[k]);
    }
}

// One row of sums into width opaque pixels.
void sumAcross(std::uint8_t* out, const std::int16_t* sums, const AreaShrinker::Axis& across)
{
    const int taps = across.taps;
    for (int i = 0; i < across.size; ++i) {
        const auto* at = sums + std::size_t(across.first[std::size_t(i)]) * 4;
        const auto* weights = across.weights.data() + std::size_t(i) * std::size_t(taps);
        std::int32_t total[4] = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t)
            for (int c = 0; c < 4; ++c)
                total[c] += std::int32_t(weights[t]) * at[t * 4 + c];
        for (int c = 0; c < 3; ++c)
            out[std::size_t(i) * 4 + std::size_t(c)] = std::uint8_t((total[c] + (1 << (shift - 1))) >> shift);
        out[std::size_t(i) * 4 + 3] = 255;
    }
}

#ifdef BREVITOR_AREA_WIDE
__attribute__((target("avx2"))) void sumDownWide(std::int16_t* sums, const Image& source, int first,
                                                 const std::int16_t* weights, int taps, std::size_t bytes)
{
    // The rows that weigh something, at most a few for the sizes a capture uses.
    constexpr int kept = 16;
    const std::uint8_t* rows[kept];
    __m256i factors[kept];
    int count = 0;
    for (int t = 0; t < taps; ++t) {
        if (weights[t] == 0) continue;
        if (count == kept) return sumDown(sums, source, first, weights, taps, bytes);
        rows[count] = source.row(first + t);
        factors[count++] = _mm256_set1_epi16(weights[t]);
    }
    std::size_t k = 0;
    for (; k + 32 <= bytes; k += 32) {
        auto low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
        for (int t = 0; t < count; ++t) {
            const auto* row = rows[t] + k;
            low = _mm256_add_epi16(low, _mm256_mullo_epi16(factors[t], _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)))));
            high = _mm256_add_epi16(high, _mm256_mullo_epi16(factors[t], _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16)))));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k), low);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums + k + 16), high);
    }
    for (; k < bytes; ++k) {
        int sum = 0;
        for (int t = 0; t < taps; ++t)
            sum += weights[t] * source.row(first + t)[k];
        sums[k] = std::int16_t(sum);
    }
}

// The channel sums of output i in two halves, taps t, t + 1, … in the low one and t + 2,
// t + 3, … in the high one.
__attribute__((target("avx2"))) inline __m256i outputSums(const std::int16_t* sums, const AreaShrinker::Axis& across,
                                                           std::size_t i, __m256i pairs)
{
    const int taps = across.taps;
    const auto* at = sums + std::size_t(across.first[i]) * 4;
    const auto* spread = across.spread.data() + i * std::size_t(taps) * 4;
    auto sum = _mm256_setzero_si256();
    for (int t = 0; t < taps; t += 4) {
        const auto four = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + t * 4)), pairs);
        const auto weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(spread + t * 4));
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(four, weights));
    }
    return sum;
}

// Four outputs at a time, four taps at a time: the sums of pixels t … t + 3 paired channel
// by channel (t with t + 1 in the low half, t + 2 with t + 3 in the high one), multiplied by
// their weights and added in one step, the halves added at the end.
__attribute__((target("avx2"))) void sumAcrossWide(std::uint8_t* out, const std::int16_t* sums,
                                                   const AreaShrinker::Axis& across)
{
    const auto pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                        11, 4, 5, 12, 13, 6, 7, 14, 15);
    const auto round = _mm256_set1_epi32(1 << (shift - 1));
    const auto opaque = _mm_set1_epi32(std::int32_t(0xff000000u));
    const auto size = std::size_t(across.size);
    for (std::size_t i = 0; i < size; i += 4) {
        const auto t0 = outputSums(sums, across, i, pairs), t1 = outputSums(sums, across, i + 1, pairs);
        const auto t2 = outputSums(sums, across, i + 2, pairs), t3 = outputSums(sums, across, i + 3, pairs);
        auto s01 = _mm256_add_epi32(_mm256_permute2x128_si256(t0, t1, 0x20), _mm256_permute2x128_si256(t0, t1, 0x31));
        auto s23 = _mm256_add_epi32(_mm256_permute2x128_si256(t2, t3, 0x20), _mm256_permute2x128_si256(t2, t3, 0x31));
        s01 = _mm256_srai_epi32(_mm256_add_epi32(s01, round), shift);
        s23 = _mm256_srai_epi32(_mm256_add_epi32(s23, round), shift);
        // Lane-wise packing gives 0 2 | 1 3; put back in order, then to bytes.
        const auto words = _mm256_permute4x64_epi64(_mm256_packs_epi32(s01, s23), 0xd8);
        const auto bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        const auto pixels = _mm_or_si128(_mm256_castsi256_si128(bytes), opaque);
        if (i + 4 <= size) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), pixels);
        } else {
            std::uint8_t last[16];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(last), pixels);
            std::memcpy(out + i * 4, last, (size - i) * 4);
        }
    }
}
#endif

} // namespace

bool AreaShrinker::handles(int sourceWidth, int sourceHeight, int width, int height)
{
    return width > 0 && height > 0 && width <= sourceWidth && height <= sourceHeight && sourceWidth <= largestSide
        && sourceHeight <= largestSide;
}

AreaShrinker::Axis AreaShrinker::axis(int sourceSize, int size, int total)
{
    // Output i covers [i × n, (i + 1) × n) and source pixel j covers [j × m, (j + 1) × m), in
    // units of 1 / m of a source pixel. Each weight is the rounded running coverage less the
    // one before, so the weights of an output add up to exactly `total`.
    Axis axis;
    axis.sourceSize = sourceSize;
    axis.size = size;
    const std::int64_t n = sourceSize, m = size;
    for (std::int64_t i = 0; i < m; ++i) {
        const auto first = i * n / m, last = ((i + 1) * n - 1) / m;
        axis.taps = std::max(axis.taps, int(last - first + 1));
    }
    axis.first.resize(std::size_t(size));
    axis.weights.assign(std::size_t(size) * std::size_t(axis.taps), 0);
    for (std::int64_t i = 0; i < m; ++i) {
        const auto a = i * n, b = (i + 1) * n;
        const auto first = a / m, last = (b - 1) / m;
        axis.first[std::size_t(i)] = int(first);
        std::int64_t covered = 0, given = 0;
        for (auto j = first; j <= last; ++j) {
            covered += std::min(b, (j + 1) * m) - std::max(a, j * m);
            const auto running = (covered * total + n / 2) / n;
            axis.weights[std::size_t(i) * std::size_t(axis.taps) + std::size_t(j - first)] = std::int16_t(running - given);
            given = running;
        }
    }
    return axis;
}

bool AreaShrinker::shrink(const Image& source, std::uint8_t* destination, int width, int height,
                          std::size_t bytesPerRow, bool wide)
{
    if (!begin(source, destination, width, height, bytesPerRow, wide)) return false;
    rows(source, source.height());
    return true;
}

bool AreaShrinker::begin(const Image& source, std::uint8_t* destination, int width, int height,
                         std::size_t bytesPerRow, bool wide)
{
    destination_ = nullptr;
    if (!destination || !handles(source.width(), source.height(), width, height)
        || bytesPerRow < std::size_t(width) * 4)
        return false;
    if (down_.sourceSize != source.height() || down_.size != height) down_ = axis(source.height(), height, downTotal);
    if (across_.sourceSize != source.width() || across_.size != width) {
        across_ = axis(source.width(), width, acrossTotal);
        // Taps in fours and outputs in fours for the vector path; the extra ones weigh nothing.
        Axis padded = across_;
        padded.taps = (across_.taps + 3) / 4 * 4;
        const auto outputs = (std::size_t(width) + 3) / 4 * 4;
        padded.first.resize(outputs, 0);
        padded.weights.assign(outputs * std::size_t(padded.taps), 0);
        for (std::size_t i = 0; i < std::size_t(width); ++i)
            std::copy_n(across_.weights.begin() + std::ptrdiff_t(i * std::size_t(across_.taps)), across_.taps,
                        padded.weights.begin() + std::ptrdiff_t(i * std::size_t(padded.taps)));
        // Each four taps' weights as the vector path multiplies them: t, t + 1 four times over,
        // then t + 2, t + 3 four times over.
        padded.spread.assign(padded.weights.size() * 4, 0);
        for (std::size_t g = 0; g < padded.weights.size(); g += 4)
            for (std::size_t k = 0; k < 8; ++k) {
                const auto half = k < 4 ? 0 : 2;
                padded.spread[g * 4 + k * 2] = padded.weights[g + std::size_t(half)];
                padded.spread[g * 4 + k * 2 + 1] = padded.weights[g + std::size_t(half) + 1];
            }
        across_ = std::move(padded);
    }
    // The last outputs read past the row into padding that weighs nothing.
    const auto bytes = std::size_t(source.width()) * 4;
    row_.assign(bytes + std::size_t(across_.taps) * 4, 0);

#ifdef BREVITOR_AREA_WIDE
    static const bool avx2 = __builtin_cpu_supports("avx2");
    wide_ = wide && avx2;
#else
    wide_ = false;
    (void)wide;
#endif
    destination_ = destination;
    bytesPerRow_ = bytesPerRow;
    next_ = 0;
    return true;
}

void AreaShrinker::rows(const Image& source, int available)
{
    if (!destination_ || source.height() != down_.sourceSize || source.width() != across_.sourceSize) return;
    const auto bytes = std::size_t(source.width()) * 4;
    for (; next_ < down_.size; ++next_) {
        const int y = next_;
        const auto first = down_.first[std::size_t(y)];
        const int taps = std::min(down_.taps, source.height() - first);
        if (first + taps > available) return;
        const auto* weights = down_.weights.data() + std::size_t(y) * std::size_t(down_.taps);
        auto* out = destination_ + bytesPerRow_ * std::size_t(y);
#ifdef BREVITOR_AREA_WIDE
        if (wide_) {
            sumDownWide(row_.data(), source, first, weights, taps, bytes);
            sumAcrossWide(out, row_.data(), across_);
            continue;
        }
#endif
        sumDown(row_.data(), source, first, weights, taps, bytes);
        sumAcross(out, row_.data(), across_);
    }
}

} // namespace BrevitorKit
