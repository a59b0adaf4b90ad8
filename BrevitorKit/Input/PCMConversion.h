#pragma once

#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <optional>

// Turning a decoded block (32-bit float, at the target's rate) into the target layout.
namespace BrevitorKit::PCMConversion {

// The decoded buffer itself when it already has the target's channel count and float
// samples. Otherwise a new buffer: each target channel is its own source channel when the
// channel counts match, else the mean of all source channels; 16-bit targets are clamped to
// -1...1 and scaled by 32767. NaN and infinite samples become 0 in every case, the passed-through
// buffer included. None when the input has no float samples or the buffer is refused.
std::optional<PCMBuffer> convert(PCMBuffer decoded, const PCMFormat& target);

} // namespace BrevitorKit::PCMConversion
