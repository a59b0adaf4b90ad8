#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Standard Base64 (the RFC 4648 alphabet with "=" padding, no line breaks), as the server
// expects pictures in its JSON bodies.
namespace BrevitorKit::Base64 {

std::string encoded(std::span<const std::uint8_t> bytes);
std::string encoded(std::string_view bytes);
// Appends the encoding to `out`, so that a large body is written in one place.
void append(std::string& out, std::span<const std::uint8_t> bytes);

// The bytes of a padded standard text; none for any other character, a missing pad or a
// length that is not a multiple of four.
std::optional<std::string> decoded(std::string_view text);

} // namespace BrevitorKit::Base64
