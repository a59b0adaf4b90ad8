#pragma once

#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Input/PCMFormat.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

// Decodes one sound track of a media file to 32-bit float, non-interleaved PCM at a chosen
// rate and channel count, one block per decoded frame of the track, and never more than a
// second in one block whatever rate the file claims. Many channels are mixed down to the
// requested count, mono is spread to every requested channel, and the blocks can be limited
// to a window of the file's clock (times on which are the file's own: a track that starts
// late keeps its offset, encoder priming does not count).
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
        // Seconds on the file's clock of the buffer's first frame.
        double presentationTime = 0;
    };

    // `decoded` must be a float32 format. With `averaged`, the blocks hold one channel: the
    // mean of the decoded channels, mixed in the same pass as the resampling, so that only
    // one channel is resampled. Nothing is opened until startReading().
    SoundDecoder(std::filesystem::path url, int trackIndex, PCMFormat decoded, std::optional<Window> window,
                 bool averaged = false);
    // Takes over the file the asset has open, with the packets its inspection already read,
    // so that a long file's index is not built a second time.
    SoundDecoder(MediaAsset& asset, int trackIndex, PCMFormat decoded, std::optional<Window> window,
                 bool averaged = false);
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
    PCMFormat decoded_;
    // The format of the blocks handed out: decoded_, or its one-channel mean.
    PCMFormat output_;
    bool averaged_;
    std::optional<Window> window_;
    Status status_ = Status::unknown;
    std::unique_ptr<State> state_;
};

} // namespace BrevitorKit
