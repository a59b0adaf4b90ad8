#pragma once

#include "BrevitorKit/Capture/PictureModerating.h"
#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace BrevitorKit {

// Decides when a frame is checked with the moderator: at most once every 30 s of recording
// time, measured from the frame sent, one check at a time, and never again once a picture
// was refused. A refusal is told once, with the time of the refused picture.
class FrameConfirmer {
public:
    // The JPEG of a picture with a longest side of at most maxDimension; none when it fails.
    using JPEGEncoder =
        std::function<std::optional<std::vector<std::uint8_t>>(const Image& picture, std::int64_t maxDimension, double quality)>;

    static constexpr double interval = 30;
    static constexpr std::int64_t maxDimension = 512;
    static constexpr double quality = 0.6;

    // onBlocked may be called from a check's thread. The encoder is the frame funnel's when empty.
    FrameConfirmer(std::shared_ptr<PictureModerating> moderator, std::function<void(double)> onBlocked,
                   JPEGEncoder encoder = {});
    // Waits for a check still running; a check of a confirmer dropped this way is asked to stop.
    ~FrameConfirmer();
    FrameConfirmer(const FrameConfirmer&) = delete;
    FrameConfirmer& operator=(const FrameConfirmer&) = delete;

    // Offers a frame at recording time t; returns at once, the check runs on a thread of its own.
    void consider(const Image& image, double t);

    // The end of the last check started, to wait on; none before the first.
    std::optional<std::shared_future<void>> latest() const;
    // The recording time of the first refused picture.
    std::optional<double> blockedTime() const;

private:
    void check(std::vector<std::uint8_t> jpeg, double t, std::stop_token token);

    std::shared_ptr<PictureModerating> moderator_;
    std::function<void(double)> onBlocked_;
    JPEGEncoder encoder_;

    mutable std::mutex lock_;
    std::optional<double> lastSent_;
    bool inFlight_ = false;
    std::optional<std::shared_future<void>> latest_;
    std::optional<double> blockedTime_;

    // Touched by consider and the destructor alone, on the owner's thread.
    std::vector<std::jthread> checks_;
};

} // namespace BrevitorKit
