#pragma once

#include "BrevitorKit/Common/Date.h"

#include <functional>
#include <string>

namespace Brevitor {

// The two date texts of the history, made with ICU in the user's locale and time zone: the
// list row's, relative to now, and the one of the detail header, the exports and the shared
// text. Qt-free.
struct HistoryDates {
    // An ICU locale such as "de_DE"; empty: the user's.
    std::string locale;
    // An Olson time zone such as "Europe/Berlin"; empty: the system's.
    std::string timeZone;
    std::function<BrevitorKit::Date()> now = &BrevitorKit::Date::now;

    // The date from now in the largest whole unit that has passed (years down to seconds), in
    // words, with the named phrases where the locale has them: "yesterday", "3 hours ago",
    // "in 2 hours", "now".
    std::string relative(BrevitorKit::Date date) const;
    // The medium date and the short time: "Dec 27, 2026, 6:05 AM".
    std::string dated(BrevitorKit::Date date) const;
};

} // namespace Brevitor
