/*
 * Converts between the system clock and a count of seconds from 2001 by shifting with the fixed
 * distance between the two epochs, so Date(0) becomes 978307200 seconds after 1970.
 */
#include "BrevitorKit/Common/Date.h"

#include <cmath>

namespace BrevitorKit {

Date Date::now()
{
    return fromSystemClock(std::chrono::system_clock::now());
}

Date Date::fromSystemClock(std::chrono::system_clock::time_point time)
{
    const std::chrono::duration<double> since1970 = time.time_since_epoch();
    return Date(since1970.count() - referenceDateSince1970);
}

std::chrono::system_clock::time_point Date::systemClock() const
{
    using Clock = std::chrono::system_clock;
    using Ticks = Clock::duration;
    // A NaN would pass both range checks below and reach the integer cast, whose result is then
    // undefined.
    const double seconds = std::isnan(timeIntervalSinceReferenceDate) ? 0 : timeIntervalSinceReferenceDate;
    const double ticks = (seconds + referenceDateSince1970) * Ticks::period::den / Ticks::period::num;
    // 2^63 is the first double past the tick range.
    if (ticks >= 9223372036854775808.0) return Clock::time_point::max();
    if (ticks <= -9223372036854775808.0) return Clock::time_point::min();
    return Clock::time_point(Ticks(static_cast<Ticks::rep>(ticks)));
}

} // namespace BrevitorKit
