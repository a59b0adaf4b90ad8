#include "BrevitorKit/Input/PCMConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace BrevitorKit::PCMConversion {

namespace {

// NaN and the infinities are no sound a listener or a recogniser can use: they become silence.
// Written as one comparison, false for NaN, so that the loops over it vectorise.
inline float finite(float value)
{
    return std::abs(value) <= std::numeric_limits<float>::max() ? value : 0.0f;
}

} // namespace

std::optional<PCMBuffer> convert(PCMBuffer decoded, const PCMFormat& target)
{
    const auto inputChannels = decoded.format().channels;
    if (inputChannels == target.channels && target.sample == PCMFormat::Sample::float32) {
        for (std::int64_t channel = 0; channel < inputChannels; ++channel) {
            float* samples = decoded.floatChannelData(channel);
            if (!samples) break;
            for (std::int64_t frame = 0; frame < decoded.frameLength(); ++frame) samples[frame] = finite(samples[frame]);
        }
        return decoded;
    }
    if (!decoded.floatChannelData(0)) return std::nullopt;

    const auto frames = decoded.frameLength();
    auto output = PCMBuffer::make(target, frames);
    if (!output) return std::nullopt;
    output->setFrameLength(frames);

    // Different channel counts: every target channel is the mean of all decoded channels.
    // Summed channel by channel over the block, which gives the same single-precision
    // result as a per-frame sum and vectorises.
    const bool sameLayout = inputChannels == target.channels;
    std::vector<float> mean;
    if (!sameLayout) {
        mean.assign(static_cast<std::size_t>(frames), 0.0f);
        for (std::int64_t input = 0; input < inputChannels; ++input) {
            const float* source = decoded.floatChannelData(input);
            for (std::int64_t frame = 0; frame < frames; ++frame) mean[frame] += source[frame];
        }
        const float scale = 1.0f / static_cast<float>(inputChannels);
        for (auto& value : mean) value *= scale;
    }

    for (std::int64_t channel = 0; channel < target.channels; ++channel) {
        const float* values = sameLayout ? decoded.floatChannelData(channel) : mean.data();
        if (target.sample == PCMFormat::Sample::float32) {
            float* destination = output->floatChannelData(channel);
            for (std::int64_t frame = 0; frame < frames; ++frame) destination[frame] = finite(values[frame]);
        } else {
            std::int16_t* destination = output->int16ChannelData(channel);
            for (std::int64_t frame = 0; frame < frames; ++frame)
                destination[frame]
                    = static_cast<std::int16_t>(std::lround(std::clamp(finite(values[frame]), -1.0f, 1.0f) * 32767.0f));
        }
    }
    return output;
}

} // namespace BrevitorKit::PCMConversion
