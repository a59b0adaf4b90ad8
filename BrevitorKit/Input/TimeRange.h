#pragma once

namespace BrevitorKit {

// A closed range of seconds on a file's timeline.
struct TimeRange {
    double lowerBound = 0;
    double upperBound = 0;

    bool operator==(const TimeRange&) const = default;
};

} // namespace BrevitorKit
