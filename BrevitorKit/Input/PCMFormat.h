#pragma once

#include <cstdint>

namespace BrevitorKit {

// A plain description of a PCM layout. Buffers are always non-interleaved: one sample
// array per channel.
struct PCMFormat {
    enum class Sample { float32, int16 };

    double sampleRate = 0;
    std::int64_t channels = 0;
    Sample sample = Sample::float32;

    // The format in which all speech is transcribed: 16 000 Hz, one channel, 32-bit float.
    static PCMFormat speech() { return {16000, 1, Sample::float32}; }

    // What is asked of the decoder: linear PCM, 32-bit float, native byte order,
    // non-interleaved, at this rate and channel count.
    static PCMFormat decodeSettings(double sampleRate, std::int64_t channels)
    {
        return {sampleRate, channels, Sample::float32};
    }

    bool operator==(const PCMFormat&) const = default;
};

} // namespace BrevitorKit
