#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// A 128-bit identifier. New ones are random (version 4) from the system's random source; the
// text form is the canonical upper-case 8-4-4-4-12 one.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The nil identifier, all zeros.
    constexpr UUID() = default;
    explicit constexpr UUID(const Bytes& bytes) : bytes_(bytes) {}

    // A fresh random identifier. Throws std::system_error when the random source fails.
    static UUID random();

    // Reads the 36-character 8-4-4-4-12 form in either letter case; none for anything else.
    static std::optional<UUID> parse(std::string_view text);

    // "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string uuidString() const;

    const Bytes& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;
    bool operator==(const UUID&) const = default;

private:
    Bytes bytes_{};
};

} // namespace BrevitorKit

template <>
struct std::hash<BrevitorKit::UUID> {
    std::size_t operator()(const BrevitorKit::UUID& id) const noexcept
    {
        // Version 4 bits are random, so folding the bytes spreads well enough.
        std::size_t hash = 0;
        for (auto byte : id.bytes()) hash = hash * 131 + byte;
        return hash;
    }
};
