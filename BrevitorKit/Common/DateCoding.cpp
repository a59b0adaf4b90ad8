/*
 * Stores clock times as JSON numbers and reads them back. Encoding subtracts the 2001 reference
 * from the time; decoding adds it again, after refusing values the clock's integer ticks can't
 * hold, and turns each refusal into an exception.
 */
#include "BrevitorKit/Common/DateCoding.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace BrevitorKit::DateCoding {

namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr std::int64_t referenceFromUnixEpoch = 978307200;

} // namespace

Date referenceDate() { return Date(std::chrono::seconds(referenceFromUnixEpoch)); }

double secondsSinceReference(Date date)
{
    // Subtracted in whole ticks first, so the large offset costs no precision before the change to
    // double.
    return std::chrono::duration<double>(date - referenceDate()).count();
}

std::optional<Date> date(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference)) return std::nullopt;
    using Ticks = Date::duration;
    const double perSecond = double(Ticks::period::den) / double(Ticks::period::num);
    const double ticks = (secondsSinceReference + double(referenceFromUnixEpoch)) * perSecond;
    // The largest tick count a double can hold below the clock's limit, so the cast never overflows.
    constexpr double limit = 9.2233720368547748e18 - 4096.0;
    if (!(ticks > -limit && ticks < limit)) return std::nullopt;
    // Rounds to the nearest tick, where a bare cast would drop a product of 41.9 to 41.
    return Date(Ticks(static_cast<Ticks::rep>(std::llround(ticks))));
}

nlohmann::json encode(Date date) { return secondsSinceReference(date); }

Date decode(const nlohmann::json& value)
{
    if (!value.is_number()) throw std::invalid_argument("A date must be a number of seconds.");
    const auto decoded = date(value.get<double>());
    if (!decoded) throw std::invalid_argument("The date lies beyond what the clock can hold.");
    return *decoded;
}

} // namespace BrevitorKit::DateCoding
