#pragma once

// Sums of absolute differences of luma rows: the inner loop of every change and shift test.
#include <cstdint>
#include <cstdlib>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BrevitorKit::PixelDifference {

// Σ |a[k] − b[k]| for k in 0 … n − 1.
inline std::int64_t sum(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n)
{
    std::int64_t total = 0;
    std::int64_t k = 0;
#ifdef __SSE2__
    for (; k + 16 <= n; k += 16) {
        const auto d = _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k)));
        total += _mm_cvtsi128_si32(d) + _mm_extract_epi16(d, 4);
    }
    if (k + 8 <= n) {
        const auto d = _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + k)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + k)));
        total += _mm_cvtsi128_si32(d);
        k += 8;
    }
#endif
    for (; k < n; ++k)
        total += std::abs(int(a[k]) - int(b[k]));
    return total;
}

// Σ |a[k] − b[k]| for the even k in 0 … n − 1: every second pixel of a row.
inline std::int64_t sumOfEven(const std::uint8_t* a, const std::uint8_t* b, std::int64_t n)
{
    std::int64_t total = 0;
    std::int64_t k = 0;
#ifdef __SSE2__
    const auto even = _mm_set1_epi16(0x00FF);
    const auto zero = _mm_setzero_si128();
    for (; k + 16 <= n; k += 16) {
        const auto x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
        const auto y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
        const auto d = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(x, y), _mm_subs_epu8(y, x)), even);
        const auto s = _mm_sad_epu8(d, zero);
        total += _mm_cvtsi128_si32(s) + _mm_extract_epi16(s, 4);
    }
#endif
    for (; k < n; k += 2)
        total += std::abs(int(a[k]) - int(b[k]));
    return total;
}

} // namespace BrevitorKit::PixelDifference
