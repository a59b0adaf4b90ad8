#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// A 128-bit universally unique identifier.
class UUID {
public:
    // A new random (version 4) identifier from the system's random source.
    UUID();
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // The canonical form, upper-case hexadecimal in groups of 8, 4, 4, 4 and 12 joined by
    // hyphens: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;
    // Reads the canonical form in either letter case; none for anything else.
    static std::optional<UUID> parse(std::string_view text);

    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }
    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_;
};

} // namespace BrevitorKit
