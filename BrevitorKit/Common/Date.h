#pragma once

#include <chrono>
#include <compare>

namespace BrevitorKit {

// A moment, kept as seconds since 2001-01-01 00:00:00 UTC in a 64-bit float: the form the
// kit's local files store, so a stored time reads back bit for bit.
struct Date {
    double timeIntervalSinceReferenceDate = 0;

    constexpr Date() = default;
    explicit constexpr Date(double secondsSinceReferenceDate)
        : timeIntervalSinceReferenceDate(secondsSinceReferenceDate)
    {
    }

    // Seconds from 1970-01-01 to 2001-01-01.
    static constexpr double referenceDateSince1970 = 978307200.0;

    static Date now();
    static Date fromSystemClock(std::chrono::system_clock::time_point time);
    // Saturates at the clock's range; a NaN reads as the reference date.
    std::chrono::system_clock::time_point systemClock() const;

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;
};

} // namespace BrevitorKit
