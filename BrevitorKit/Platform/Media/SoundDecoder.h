#pragma once

#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

// Decodes one sound track of a media file to 32-bit float, non-interleaved PCM at a chosen
// rate and channel count, one block per decoded frame of the track. Many channels are mixed
// down to the requested count, mono is spread to every requested channel, and the blocks
// can be limited to a window of the file's timeline.
class SoundDecoder {
public:
    enum class Status { unknown, reading, completed, failed, cancelled };

    struct Window {
        MediaTime start;
        // None: up to the end of the track.
        std::optional<MediaTime> end;
    };

    struct SampleBuffer {
        PCMBuffer buffer;
        // Seconds on the file's timeline of the buffer's first frame.
        double presentationTime = 0;
    };

    // `output` must be a float32 format. Nothing is opened until startReading().
    SoundDecoder(std::filesystem::path url, int trackIndex, PCMFormat output, std::optional<Window> window);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    // Opens the file, the track's decoder and the resampler; false when any of that fails.
    bool startReading();
    // The next decoded block, never empty; none at the end of the track or window, after a
    // failure (the status tells), or once the token stops.
    std::optional<SampleBuffer> copyNextSampleBuffer(std::stop_token token);
    Status status() const { return status_; }
    void cancelReading();

private:
    struct State;

    std::filesystem::path url_;
    int trackIndex_;
    PCMFormat output_;
    std::optional<Window> window_;
    Status status_ = Status::unknown;
    std::unique_ptr<State> state_;
};

} // namespace BrevitorKit
