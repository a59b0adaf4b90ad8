/*
 * Dates travel as a count of seconds from the start of 2001, both as a double and as a JSON
 * number. One test goes out and back through that reference; the other feeds values without a
 * matching clock point, for which decode throws and date gives an empty result.
 */
#include "BrevitorKit/Common/DateCoding.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

using namespace BrevitorKit;
using namespace std::chrono;

TEST(DateCoding, SecondsCountFrom2001InUTC)
{
    // 2001-01-01 00:00:00 UTC is 978307200 s after the Unix epoch.
    EXPECT_EQ(DateCoding::referenceDate().time_since_epoch(), seconds(978307200));
    // One day and half a second; the half is exact in binary, so the round trip can be compared
    // without a tolerance.
    const auto later = DateCoding::referenceDate() + milliseconds(86'400'500);
    EXPECT_DOUBLE_EQ(DateCoding::secondsSinceReference(later), 86400.5);
    EXPECT_EQ(DateCoding::decode(DateCoding::encode(later)), later);
    EXPECT_EQ(DateCoding::decode(nlohmann::json(-978307200)), system_clock::time_point{});
    EXPECT_EQ(DateCoding::decode(nlohmann::json(12)), DateCoding::referenceDate() + seconds(12));
}

TEST(DateCoding, RefusesWhatIsNotADateTheClockCanHold)
{
    // With 64-bit nanosecond ticks system_clock ends in 2262, so 1e10 s, about 317 years after
    // 2001, is refused while the 8e9 below still fits.
    for (const auto& value : {nlohmann::json("12"), nlohmann::json(nullptr), nlohmann::json::array(),
             nlohmann::json(1e300), nlohmann::json(-1e300), nlohmann::json(1e10)})
        EXPECT_THROW(DateCoding::decode(value), std::invalid_argument) << value.dump();
    EXPECT_FALSE(DateCoding::date(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(DateCoding::date(std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(DateCoding::date(8e9)); // about 2254
}
