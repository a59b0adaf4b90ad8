#include "BrevitorKit/Common/UUID.h"

#include <random>

namespace BrevitorKit {

UUID::UUID()
{
    std::random_device source;
    for (std::size_t index = 0; index < bytes_.size(); index += 4) {
        const std::uint32_t word = source();
        for (std::size_t part = 0; part < 4; ++part) bytes_[index + part] = static_cast<std::uint8_t>(word >> (8 * part));
    }
    bytes_[6] = static_cast<std::uint8_t>((bytes_[6] & 0x0F) | 0x40); // version 4
    bytes_[8] = static_cast<std::uint8_t>((bytes_[8] & 0x3F) | 0x80); // RFC 4122 variant
}

std::string UUID::uuidString() const
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t index = 0; index < bytes_.size(); ++index) {
        if (index == 4 || index == 6 || index == 8 || index == 10) text += '-';
        text += hex[bytes_[index] >> 4];
        text += hex[bytes_[index] & 0xF];
    }
    return text;
}

std::optional<UUID> UUID::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t index = 0; index < text.size();) {
        if (index == 8 || index == 13 || index == 18 || index == 23) {
            if (text[index] != '-') return std::nullopt;
            ++index;
            continue;
        }
        auto nibble = [](char character) -> int {
            if (character >= '0' && character <= '9') return character - '0';
            if (character >= 'A' && character <= 'F') return character - 'A' + 10;
            if (character >= 'a' && character <= 'f') return character - 'a' + 10;
            return -1;
        };
        const int high = nibble(text[index]);
        const int low = index + 1 < text.size() ? nibble(text[index + 1]) : -1;
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>((high << 4) | low);
        index += 2;
    }
    return UUID(bytes);
}

} // namespace BrevitorKit
