/*
 * Makes, reads and writes identifiers held as 16 bytes in text order. Parsing and printing place
 * the hyphens at the same points, so printed text parses back to the same bytes.
 */
#include "BrevitorKit/Common/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

namespace BrevitorKit {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHyphenPosition(std::size_t index)
{
    return index == 8 || index == 13 || index == 18 || index == 23;
}

} // namespace

UUID UUID::random()
{
    Bytes bytes;
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so it is called
    // until the array is full.
    while (filled < bytes.size()) {
        const auto got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "no random source");
        }
        filled += static_cast<std::size_t>(got);
    }
    // Overwrites the high four bits with version 4, and below the top two bits of byte 8 with the
    // variant 10, leaving 122 random bits.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Bytes bytes{};
    std::size_t nibble = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (isHyphenPosition(index)) {
            if (text[index] != '-') return std::nullopt;
            continue;
        }
        const int value = hexValue(text[index]);
        if (value < 0) return std::nullopt;
        auto& byte = bytes[nibble / 2];
        // The high digit comes first: "E6" stores 14 << 4 = 224, then 224 | 6 = 230.
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? value << 4 : byte | value);
        ++nibble;
    }
    return UUID(bytes);
}

std::string UUID::uuidString() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        // Two digits a byte put these hyphens at text positions 8, 13, 18 and 23.
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += digits[bytes_[index] >> 4];
        text += digits[bytes_[index] & 0x0F];
    }
    return text;
}

} // namespace BrevitorKit
