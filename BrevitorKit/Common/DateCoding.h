#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <optional>

// The date form of the kit's local files: seconds since 2001-01-01 00:00:00 UTC as a JSON
// number, fractions kept.
namespace BrevitorKit::DateCoding {

using Date = std::chrono::system_clock::time_point;

// 2001-01-01 00:00:00 UTC.
Date referenceDate();

double secondsSinceReference(Date date);

// None when the seconds are not finite or lie beyond what the clock can hold.
std::optional<Date> date(double secondsSinceReference);

nlohmann::json encode(Date date);

// Throws std::invalid_argument when the value is not a number or not a date the clock can hold.
Date decode(const nlohmann::json& value);

} // namespace BrevitorKit::DateCoding
