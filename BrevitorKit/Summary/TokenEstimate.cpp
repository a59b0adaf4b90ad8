#include "BrevitorKit/Summary/TokenEstimate.h"

#include <cstring>

namespace BrevitorKit::TokenEstimate {

namespace {

constexpr bool isDense(char32_t c) noexcept
{
    return (c >= 0x0900 && c <= 0x0DFF) || (c >= 0x0E00 && c <= 0x0FFF) || (c >= 0x1000 && c <= 0x109F)
        || (c >= 0x1780 && c <= 0x17FF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x2FA1F);
}

} // namespace

std::int64_t tokens(std::string_view text) noexcept
{
    std::int64_t dense = 0;
    std::int64_t latin = 0;
    std::int64_t other = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size) {
        // Runs of ASCII, the bulk of most texts, are counted eight bytes at a time.
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, sizeof word);
            if ((word & 0x8080808080808080ull) == 0) {
                latin += 8;
                i += 8;
                continue;
            }
        }
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++latin;
            ++i;
            continue;
        }
        // Decode one scalar; an ill-formed sequence counts as one U+FFFD ("other").
        char32_t scalar = 0xFFFD;
        std::size_t length = 1;
        auto continuation = [&](std::size_t at) { return at < size && (bytes[at] & 0xC0) == 0x80; };
        if (lead >= 0xC2 && lead <= 0xDF && continuation(i + 1)) {
            scalar = char32_t(lead & 0x1F) << 6 | (bytes[i + 1] & 0x3F);
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
            const char32_t value = char32_t(lead & 0x0F) << 12 | char32_t(bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F);
            if (value >= 0x800 && (value < 0xD800 || value > 0xDFFF)) {
                scalar = value;
                length = 3;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            const char32_t value = char32_t(lead & 0x07) << 18 | char32_t(bytes[i + 1] & 0x3F) << 12
                | char32_t(bytes[i + 2] & 0x3F) << 6 | (bytes[i + 3] & 0x3F);
            if (value >= 0x10000 && value <= 0x10FFFF) {
                scalar = value;
                length = 4;
            }
        }
        i += length;
        if (isDense(scalar)) ++dense;
        else if (scalar < 0x0370) ++latin;
        else ++other;
    }
    return dense + (other + 1) / 2 + (latin + 3) / 4;
}

} // namespace BrevitorKit::TokenEstimate
