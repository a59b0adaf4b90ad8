#pragma once

#include "BrevitorKit/Input/PCMBuffer.h"

// Small measurements the recording code takes of what it captures.
namespace BrevitorKit::SignalChecks {

// The RMS level of channel 0 over the buffer's frame length: float samples as they are,
// 16-bit samples divided by 32767 first. 0 for a buffer without frames or samples.
float level(const PCMBuffer& buffer);

} // namespace BrevitorKit::SignalChecks
