/*
 * Turns a stored date into display text through ICU's C interface. Both public methods first
 * convert the zone name to UTF-16, then open a formatter for the struct's locale, and return an
 * empty string as soon as one of these steps fails. The relative text needs a step in between: a
 * calendar set to now is moved towards the date to find the unit and the count to put into words.
 * Each ICU object sits in a unique_ptr with its own closer, so the early returns release it too.
 */
#include "Brevitor/History/HistoryDates.h"

#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ureldatefmt.h>
#include <unicode/ustring.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

namespace Brevitor {

namespace {

using BrevitorKit::Date;

// ICU's calendar spans about ±2.8e14 years; a stored date should never leave a few centuries.
UDate icuDate(Date date)
{
    double seconds = date.timeIntervalSinceReferenceDate;
    // The finite check is needed beside the range check, because NaN compares false with any
    // limit. The limit of 1e15 seconds is about 32 million years; whatever fails becomes the
    // reference date itself.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e15) seconds = 0;
    return (seconds + Date::referenceDateSince1970) * 1000.0;
}

std::optional<std::u16string> utf16(const std::string& text)
{
    // UTF-8 never has fewer bytes than UTF-16 has units (four bytes give two units at most), so
    // the byte count is always room enough.
    std::u16string result(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(result.data(), int32_t(result.size()), &length, text.data(), int32_t(text.size()), &status);
    // Malformed UTF-8 ends here, while an empty text succeeds and stays empty, which the callers
    // take as the default zone.
    if (U_FAILURE(status)) return std::nullopt;
    result.resize(std::size_t(length));
    return result;
}

std::string utf8(const UChar* text, int32_t length)
{
    // One UTF-16 unit needs at most three bytes; a surrogate pair needs four for its two units.
    std::string result(std::size_t(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(result.data(), int32_t(result.size()), &written, text, length, &status);
    if (U_FAILURE(status)) return {};
    result.resize(std::size_t(written));
    return result;
}

const char* localeOrDefault(const std::string& locale) { return locale.empty() ? nullptr : locale.c_str(); }

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
struct FormatterCloser {
    void operator()(URelativeDateTimeFormatter* formatter) const { ureldatefmt_close(formatter); }
};
struct DateFormatCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};

// The largest calendar unit in which whole units lie between now and the date, with their
// count (negative for the past); seconds and 0 when they are less than a second apart.
std::pair<URelativeDateTimeUnit, double> largestUnit(
    UDate now, UDate date, const std::u16string& zone, const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCalendar, CalendarCloser> calendar(ucal_open(zone.empty() ? nullptr : zone.data(),
        zone.empty() ? 0 : int32_t(zone.size()), localeOrDefault(locale), UCAL_DEFAULT, &status));
    if (U_FAILURE(status)) return {UDAT_REL_UNIT_SECOND, 0};
    ucal_setMillis(calendar.get(), now, &status);
    static constexpr std::array<std::pair<UCalendarDateFields, URelativeDateTimeUnit>, 7> units = {{
        {UCAL_YEAR, UDAT_REL_UNIT_YEAR},
        {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK},
        {UCAL_DATE, UDAT_REL_UNIT_DAY},
        {UCAL_HOUR_OF_DAY, UDAT_REL_UNIT_HOUR},
        {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
        {UCAL_SECOND, UDAT_REL_UNIT_SECOND},
    }};
    // Each difference moves the calendar on by the units counted, so the next is the rest.
    for (const auto& [field, unit] : units) {
        // The units must run from large to small. For a date 3 hours 20 minutes back, years to
        // days give 0, hours give -3, and the remaining 20 minutes are never asked for.
        const int32_t difference = ucal_getFieldDifference(calendar.get(), date, field, &status);
        if (U_FAILURE(status)) return {UDAT_REL_UNIT_SECOND, 0};
        if (difference != 0) return {unit, double(difference)};
    }
    return {UDAT_REL_UNIT_SECOND, 0};
}

} // namespace

std::string HistoryDates::relative(Date date) const
{
    const auto zone = utf16(timeZone);
    if (!zone) return {};
    const auto [unit, count] = largestUnit(icuDate(now()), icuDate(date), *zone, locale);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<URelativeDateTimeFormatter, FormatterCloser> formatter(
        ureldatefmt_open(localeOrDefault(locale), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, &status));
    if (U_FAILURE(status)) return {};
    std::array<UChar, 256> text {};
    // The named form: "yesterday" rather than "1 day ago", "now" rather than "in 0 seconds".
    const int32_t length = ureldatefmt_format(formatter.get(), count, unit, text.data(), int32_t(text.size()), &status);
    if (U_FAILURE(status) || length < 0 || length > int32_t(text.size())) return {};
    return utf8(text.data(), length);
}

std::string HistoryDates::dated(Date date) const
{
    const auto zone = utf16(timeZone);
    if (!zone) return {};
    UErrorCode status = U_ZERO_ERROR;
    // The time style comes before the date style in this call: a short time and a medium date.
    std::unique_ptr<UDateFormat, DateFormatCloser> format(udat_open(UDAT_SHORT, UDAT_MEDIUM, localeOrDefault(locale),
        zone->empty() ? nullptr : zone->data(), int32_t(zone->size()), nullptr, 0, &status));
    if (U_FAILURE(status)) return {};
    std::array<UChar, 256> text {};
    const int32_t length
        = udat_format(format.get(), icuDate(date), text.data(), int32_t(text.size()), nullptr, &status);
    // A text too long for the buffer sets a failure status, so no cut-off date is returned.
    if (U_FAILURE(status) || length < 0 || length > int32_t(text.size())) return {};
    return utf8(text.data(), length);
}

} // namespace Brevitor
