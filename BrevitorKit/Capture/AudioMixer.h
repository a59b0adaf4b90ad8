#pragma once

#include "BrevitorKit/Input/AudioChunk.h"
#include "BrevitorKit/Input/PCMFormat.h"
#include "BrevitorKit/Platform/Media/AudioConverter.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace BrevitorKit {

// Mixes the captured content's sound and the microphone into one stream of 16 kHz mono float
// chunks: each buffer is converted, placed at its start frame and summed with what is there
// (clipped to −1…1), and sound is handed out once the newest pending sound is `latency`
// later, so that the slower source has time to arrive. A hole of up to `maxGap` is filled
// with silence; a longer one cuts the stream. Used by one thread at a time; takes no lock.
class AudioMixer {
public:
    enum class Source { app, microphone };

    static constexpr double sampleRate = 16000;

    // Both in seconds, truncated to whole 16 kHz frames (0.5 s and 1 s give 8000 and 16000).
    AudioMixer(double latency, double maxGap);

    // The mixed chunks now ready (often none, at most two). A buffer that can't be converted,
    // or whose place on the 16 kHz count is negative or beyond 64 bits, changes nothing.
    std::vector<AudioChunk> append(const AudioChunk& chunk, Source source);

    // Everything pending as at most one chunk.
    std::vector<AudioChunk> flush();

    std::int64_t latency() const { return latency_; }
    std::int64_t maxGap() const { return maxGap_; }
    std::optional<std::int64_t> origin() const { return origin_; }
    std::int64_t pendingCount() const { return std::int64_t(samples_.size() - head_); }
    bool hasEmitted() const { return hasEmitted_; }

private:
    // 16 kHz mono samples, held in `owned` or `buffer`, or read straight from the input.
    struct Samples {
        std::vector<float> owned;
        std::optional<PCMBuffer> buffer;
        const float* data = nullptr;
        std::size_t count = 0;

        static Samples owning(std::vector<float> values)
        {
            Samples samples;
            samples.owned = std::move(values);
            samples.data = samples.owned.data();
            samples.count = samples.owned.size();
            return samples;
        }
    };

    // The buffer's samples as 16 kHz mono floats (non-finite samples read as 0), or none.
    std::optional<Samples> floats(const PCMBuffer& buffer, Source source);
    // Hands out the first n pending samples as one chunk.
    std::optional<AudioChunk> take(std::int64_t n);

    float* pending() { return samples_.data() + head_; }

    std::int64_t latency_;
    std::int64_t maxGap_;
    std::optional<std::int64_t> origin_;
    // Pending samples from origin on start at head_: handing out moves head_, and the space in
    // front is reclaimed once it outgrows what is pending, so handing out costs only what it hands out.
    std::vector<float> samples_;
    std::size_t head_ = 0;
    bool hasEmitted_ = false;
    std::map<Source, std::unique_ptr<AudioConverter>> converters_;
    PCMFormat format_ = PCMFormat::speech();
};

} // namespace BrevitorKit
