/*
 * Checks the two texts that HistoryDates makes of a moment: how long ago it was, and its date with
 * the time. The helper builds each object with its own locale, zone and a fixed present, so the
 * expected strings hold on whatever day the tests run. Tables of offsets from that present drive
 * the first two tests.
 */
#include "Brevitor/History/HistoryDates.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace Brevitor;
using BrevitorKit::Date;

namespace {

// 2026-12-27 10:00 UTC.
constexpr double now = 820058400;
constexpr double hour = 3600;

HistoryDates dates(std::string locale, std::string zone)
{
    // The present counts seconds from the start of 2001 in UTC: 9491 days * 86400 + 10 * 3600 =
    // 820058400.
    return HistoryDates {std::move(locale), std::move(zone), [] { return Date(now); }};
}

} // namespace

TEST(HistoryDates, ListRowsSayHowLongAgo)
{
    struct Case {
        const char* locale;
        const char* zone;
        double offset;
        std::string text;
    };
    // Days go by elapsed time here, not by the calendar: 30 hours before 05:00 in New York is
    // 23:00 two dates earlier, and still reads "yesterday".
    const std::vector<Case> cases = {
        {"en_US", "America/New_York", -2 * hour, "2 hours ago"}, // earlier today
        {"en_US", "America/New_York", -59, "59 seconds ago"},
        {"en_US", "America/New_York", -30 * hour, "yesterday"},
        {"en_US", "America/New_York", -3 * 24 * hour, "3 days ago"},
        {"en_US", "America/New_York", -40 * 24 * hour, "last month"},
        {"en_US", "America/New_York", 2 * hour, "in 2 hours"},
        {"en_US", "America/New_York", 26 * hour, "tomorrow"},
        {"en_US", "America/New_York", 0, "now"},
        {"de_DE", "Europe/Berlin", -3 * hour, "vor 3 Stunden"},
        {"de_DE", "Europe/Berlin", -30 * hour, "gestern"},
        {"de_DE", "Europe/Berlin", 2 * hour, "in 2 Stunden"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(dates(test.locale, test.zone).relative(Date(now + test.offset)), test.text)
            << test.locale << " " << test.offset;
}

TEST(HistoryDates, HeaderAndExportsShowTheMediumDateAndShortTimeInTheZone)
{
    struct Case {
        const char* locale;
        const char* zone;
        double offset;
        std::string text;
    };
    // 10:00 UTC is 05:00 in New York and 11:00 in Berlin, so two hours earlier gives 3:00 and
    // 09:00. A narrow no-break space, U+202F, stands before AM and PM.
    const std::vector<Case> cases = {
        {"en_US", "America/New_York", -2 * hour, "Dec 27, 2026, 3:00\u202fAM"},
        {"en_US", "America/New_York", -30 * hour, "Dec 25, 2026, 11:00\u202fPM"},
        {"en_US", "UTC", 2 * hour, "Dec 27, 2026, 12:00\u202fPM"},
        {"de_DE", "Europe/Berlin", -2 * hour, "27.12.2026, 09:00"},
        {"de_DE", "Europe/Berlin", -30 * hour, "26.12.2026, 05:00"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(dates(test.locale, test.zone).dated(Date(now + test.offset)), test.text)
            << test.locale << " " << test.offset;
}

TEST(HistoryDates, DatesOutsideTheCalendarStillGiveAText)
{
    const auto english = dates("en_US", "UTC");
    // 1e300 is finite but far beyond any calendar year. The wording is left open; only an empty
    // text fails.
    for (const double seconds :
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
        EXPECT_FALSE(english.dated(Date(seconds)).empty()) << seconds;
        EXPECT_FALSE(english.relative(Date(seconds)).empty()) << seconds;
    }
}
