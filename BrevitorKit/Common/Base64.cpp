/*
 * Turns bytes into padded Base64 text and back. Both encoded overloads and append feed one private
 * routine that adds to the end of a string, three bytes to four characters at a time. Decoding
 * runs the other way through a reverse table built from the same alphabet, and gives up at the
 * first character that does not fit.
 */
#include "BrevitorKit/Common/Base64.h"

#include <array>

namespace BrevitorKit::Base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void encode(std::string& text, const unsigned char* bytes, std::size_t size)
{
    // Four characters for each started group of three: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve(text.size() + (size + 2) / 3 * 4);
    std::size_t index = 0;
    for (; index + 3 <= size; index += 3) {
        const std::uint32_t group = (std::uint32_t(bytes[index]) << 16) | (std::uint32_t(bytes[index + 1]) << 8)
            | std::uint32_t(bytes[index + 2]);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += alphabet[group & 63];
    }
    const std::size_t rest = size - index;
    // One byte fills two characters, the second completed with zero bits: 77 gives the indices 19
    // and 16, so "TQ==".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(bytes[index]) << 16;
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(bytes[index]) << 16) | (std::uint32_t(bytes[index + 1]) << 8);
        text += alphabet[(group >> 18) & 63];
        text += alphabet[(group >> 12) & 63];
        text += alphabet[(group >> 6) & 63];
        text += '=';
    }
}

// Inverse of the alphabet, with -1 for each byte outside it. The pad is outside it too, so a
// misplaced one fails the lookup.
constexpr std::array<int, 256> values()
{
    std::array<int, 256> table{};
    for (int& value : table) value = -1;
    for (int index = 0; index < 64; ++index) table[static_cast<unsigned char>(alphabet[index])] = index;
    return table;
}

} // namespace

std::string encoded(std::span<const std::uint8_t> bytes)
{
    std::string text;
    encode(text, bytes.data(), bytes.size());
    return text;
}

std::string encoded(std::string_view bytes)
{
    std::string text;
    encode(text, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return text;
}

void append(std::string& out, std::span<const std::uint8_t> bytes) { encode(out, bytes.data(), bytes.size()); }

std::optional<std::string> decoded(std::string_view text)
{
    static constexpr std::array<int, 256> table = values();
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        int quad[4];
        int pads = 0;
        for (int offset = 0; offset < 4; ++offset) {
            const char character = text[index + offset];
            if (character == '=' && last && offset >= 2) {
                // A pad adds zero bits and costs one output byte below: "TQ==" gives 19, 16, 0, 0
                // and two pads, so only the byte 77 comes out.
                quad[offset] = 0;
                ++pads;
                continue;
            }
            if (pads > 0) return std::nullopt; // a character after a pad
            // The cast keeps bytes above 127 from becoming negative indices where char is signed.
            quad[offset] = table[static_cast<unsigned char>(character)];
            if (quad[offset] < 0) return std::nullopt;
        }
        const std::uint32_t group = (std::uint32_t(quad[0]) << 18) | (std::uint32_t(quad[1]) << 12)
            | (std::uint32_t(quad[2]) << 6) | std::uint32_t(quad[3]);
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (pads < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (pads < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

} // namespace BrevitorKit::Base64
