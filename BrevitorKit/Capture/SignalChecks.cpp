#include "BrevitorKit/Capture/SignalChecks.h"

#include <cmath>
#include <cstdint>

namespace BrevitorKit::SignalChecks {

namespace {

// Squares summed in double precision over four running sums, so the loop is not bound by
// the latency of one addition.
template <typename Sample>
double sumOfSquares(const Sample* samples, std::int64_t count)
{
    double sums[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int lane = 0; lane < 4; ++lane) {
            const double value = static_cast<double>(samples[i + lane]);
            sums[lane] += value * value;
        }
    for (; i < count; ++i) {
        const double value = static_cast<double>(samples[i]);
        sums[0] += value * value;
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

} // namespace

float level(const PCMBuffer& buffer)
{
    const std::int64_t frames = buffer.frameLength();
    if (frames <= 0) return 0;
    if (const float* samples = buffer.floatChannelData(0))
        return static_cast<float>(std::sqrt(sumOfSquares(samples, frames) / static_cast<double>(frames)));
    if (const std::int16_t* samples = buffer.int16ChannelData(0)) {
        const double scale = 32767.0;
        return static_cast<float>(std::sqrt(sumOfSquares(samples, frames) / (scale * scale) / static_cast<double>(frames)));
    }
    return 0;
}

} // namespace BrevitorKit::SignalChecks
