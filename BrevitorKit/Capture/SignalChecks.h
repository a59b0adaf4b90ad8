#pragma once

#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Input/PCMBuffer.h"

// Small measurements the recording code takes of what it captures: whether a picture is one
// flat colour, how bright it is, how loud a sound buffer is. The picture checks work on the
// picture area-averaged into 32 × 32 grey values, so they cost the same whatever its size.
namespace BrevitorKit::SignalChecks {

// A picture whose brightest grey value is darker than this is black.
inline constexpr double blackMaximumLuminance = 0.06;
// A sound buffer whose RMS level is below this is silent.
inline constexpr float silenceRMS = 0.003f;

// One flat colour: the 32 × 32 grey values' population standard deviation is below 0.02.
bool isBlank(const Image& picture);

struct Luminance {
    double mean = 0;
    double maximum = 0;

    bool operator==(const Luminance&) const = default;
};

// The mean and the brightest of the 32 × 32 grey values, from 0 to 1.
Luminance luminance(const Image& picture);

bool isBlack(const Image& picture);

// The RMS level of channel 0 over the buffer's frame length: float samples as they are,
// 16-bit samples divided by 32767 first. 0 for a buffer without frames or samples.
float level(const PCMBuffer& buffer);

bool isSilent(const PCMBuffer& buffer);

} // namespace BrevitorKit::SignalChecks
