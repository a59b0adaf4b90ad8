#include "BrevitorKit/Summary/TokenEstimate.h"

#include <unicode/utf8.h>

#include <cstring>

namespace BrevitorKit::TokenEstimate {

namespace {

constexpr bool isDense(UChar32 c) noexcept
{
    return (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F)
        || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

} // namespace

ScalarCounts counts(std::string_view text) noexcept
{
    ScalarCounts counts;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto size = static_cast<std::int64_t>(text.size());
    std::int64_t i = 0;
    while (i < size) {
        // Runs of ASCII, the bulk of most texts, are counted eight bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                counts.latin += 8;
                i += 8;
                continue;
            }
        }
        UChar32 scalar = 0;
        // Moves past one scalar, or past one maximal ill-formed subsequence (scalar < 0).
        U8_NEXT(bytes, i, size, scalar);
        if (scalar < 0) ++counts.other; // U+FFFD
        else if (isDense(scalar)) ++counts.dense;
        else if (scalar < 0x0370) ++counts.latin;
        else ++counts.other;
    }
    return counts;
}

} // namespace BrevitorKit::TokenEstimate
