/*
 * Converts between a Date, which counts seconds from 2001 in UTC, and system_clock. Values beyond
 * the clock's range end at its min or max instead of throwing.
 */
#include "BrevitorKit/Common/Date.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

TEST(Date, ConvertsWithTheSystemClock)
{
    using namespace std::chrono;
    const system_clock::time_point reference{seconds(978307200)};
    EXPECT_EQ(Date::fromSystemClock(reference), Date(0));
    EXPECT_EQ(Date(1.5).systemClock(), reference + milliseconds(1500));
    EXPECT_EQ(Date(-978307200).systemClock(), system_clock::time_point{});
    EXPECT_EQ(Date(1e300).systemClock(), system_clock::time_point::max());
    EXPECT_EQ(Date(-1e300).systemClock(), system_clock::time_point::min());
    const auto now = Date::now();
    // 7e8 s after the reference falls in early 2023, so the machine's clock must be set later than
    // that.
    EXPECT_GT(now.timeIntervalSinceReferenceDate, 7e8);
}
