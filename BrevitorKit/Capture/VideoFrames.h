#pragma once

#include "BrevitorKit/Capture/CapturedFrame.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "BrevitorKit/Input/TimeRange.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

namespace BrevitorKit {

// The frames of a video file sampled at a fixed step, decoded on a producer thread of the
// stream's own. The stream holds only a few frames: the producer waits for room, so a slow
// consumer neither loses frames nor piles up pictures.
class VideoFrameStream {
public:
    static constexpr std::size_t bufferedFrames = 3;

    VideoFrameStream(VideoFrameStream&&) = default;
    VideoFrameStream& operator=(VideoFrameStream&&) = delete;
    // Stops the producer and waits for it.
    ~VideoFrameStream();

    // The next frame; none once the sampling has ended (always normally). Throws Cancelled
    // when the token stops while waiting.
    std::optional<CapturedFrame> next(std::stop_token token = {}) { return frames_->receive(token); }
    Channel<CapturedFrame>& frames() { return *frames_; }
    // The consumer stops listening: the producer stops before its next frame.
    void cancel() { frames_->cancel(); }

private:
    friend struct VideoFrames;
    VideoFrameStream()
        : frames_(std::make_shared<Channel<CapturedFrame>>(bufferedFrames))
    {
    }

    std::shared_ptr<Channel<CapturedFrame>> frames_;
    std::jthread producer_;
};

struct VideoFrames {
    // The shortest step between two sampled times.
    static constexpr double shortestStep = 0.1;

    // Frames of the file's video at start, start + step, start + 2·step, ... strictly before
    // the end, each with its requested time (on a timescale of 1/600 s). The span is the
    // whole file, or the range cut to 0 ... duration; a step below 0.1 s (or not a number)
    // is 0.1 s, an infinite one gives the start alone. Pictures are upright, their longest
    // side at most maxDimension (below 1: full size), never enlarged. Times that decode to
    // no picture are skipped. Throws InputError::unreadableMedia when the file has no video
    // that can be decoded, MediaError when it can't be opened at all.
    static VideoFrameStream sample(const std::filesystem::path& url, double every, std::int64_t maxDimension,
        std::optional<TimeRange> timeRange = std::nullopt);
};

} // namespace BrevitorKit
