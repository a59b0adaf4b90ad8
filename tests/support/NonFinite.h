#pragma once

// The numbers that are no number or no end, for the cases of outside values that must be refused.
#include <limits>

namespace BrevitorKit::Testing {

inline constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
inline constexpr double inf = std::numeric_limits<double>::infinity();

} // namespace BrevitorKit::Testing
