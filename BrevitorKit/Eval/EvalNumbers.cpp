#include "BrevitorKit/Eval/EvalNumbers.h"

#include <array>
#include <charconv>

namespace BrevitorKit::EvalNumbers {

std::string fixed(double value, int precision)
{
    // The largest double has 309 digits before the point.
    std::array<char, 400> buffer {};
    const auto end
        = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, precision).ptr;
    return std::string(buffer.data(), end);
}

} // namespace BrevitorKit::EvalNumbers
