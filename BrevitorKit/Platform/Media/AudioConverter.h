#pragma once

#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <memory>
#include <optional>
#include <vector>

struct SwrContext;

namespace BrevitorKit {

// A sample-rate and channel converter kept from chunk to chunk of one source: what the
// resampler holds back at the end of a chunk comes out at the start of the next, so a
// sound converted in pieces converts like the whole. Never flushed. Used by one thread at
// a time.
class AudioConverter {
public:
    // None when FFmpeg can't convert between the two formats.
    static std::unique_ptr<AudioConverter> make(const PCMFormat& input, const PCMFormat& output);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const PCMFormat& inputFormat() const { return input_; }
    const PCMFormat& outputFormat() const { return output_; }

    // The buffer's frames in the output format, in a buffer of its frame length times the
    // rates' ratio (truncated) plus 16 frames. None when the buffer is not in the input
    // format or the conversion fails. Non-finite float samples are read as 0 (NaN) or as
    // full scale (infinities).
    std::optional<PCMBuffer> convert(const PCMBuffer& buffer);

private:
    AudioConverter(const PCMFormat& input, const PCMFormat& output, SwrContext* resampler);

    PCMFormat input_;
    PCMFormat output_;
    SwrContext* resampler_;
    // Finite copies of float channels, kept to spare an allocation per chunk.
    std::vector<std::vector<float>> cleaned_;
};

} // namespace BrevitorKit
