#pragma once

#include "BrevitorKit/Input/PCMFormat.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace BrevitorKit {

// A block of PCM sound: a format, a capacity in frames, the number of valid frames and one
// sample array per channel, of float or 16-bit samples as the format says.
class PCMBuffer {
public:
    // None when the format can't hold sound (no channels, no positive finite rate) or the
    // capacity is negative or too large.
    static std::optional<PCMBuffer> make(const PCMFormat& format, std::int64_t frameCapacity);

    const PCMFormat& format() const { return format_; }
    std::int64_t frameCapacity() const { return frameCapacity_; }
    std::int64_t frameLength() const { return frameLength_; }
    // Throws std::out_of_range beyond the capacity or below 0.
    void setFrameLength(std::int64_t frames);

    // The samples of one channel (frameCapacity of them); nullptr when the buffer holds
    // the other sample type or the channel does not exist.
    float* floatChannelData(std::int64_t channel);
    const float* floatChannelData(std::int64_t channel) const;
    std::int16_t* int16ChannelData(std::int64_t channel);
    const std::int16_t* int16ChannelData(std::int64_t channel) const;

private:
    PCMBuffer(const PCMFormat& format, std::int64_t frameCapacity);

    PCMFormat format_;
    std::int64_t frameCapacity_;
    std::int64_t frameLength_ = 0;
    std::vector<float> floats_;
    std::vector<std::int16_t> int16s_;
};

} // namespace BrevitorKit
