#pragma once

#include <cstdint>

namespace BrevitorKit {

// A media time as a rational number: value / timescale seconds.
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1;

    double seconds() const { return static_cast<double>(value) / timescale; }

    bool operator==(const MediaTime&) const = default;
};

} // namespace BrevitorKit
