#include "BrevitorKit/Capture/FrameConfirmer.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Capture/BackgroundPriority.h"
#include "BrevitorKit/Capture/FrameFunnel.h"

#include <cmath>

namespace BrevitorKit {

FrameConfirmer::FrameConfirmer(
    std::shared_ptr<PictureModerating> moderator, std::function<void(double)> onBlocked, JPEGEncoder encoder)
    : moderator_(std::move(moderator))
    , onBlocked_(std::move(onBlocked))
    , encoder_(encoder ? std::move(encoder) : JPEGEncoder(&FrameFunnel::jpeg))
{
}

FrameConfirmer::~FrameConfirmer()
{
    for (auto& thread : checks_) thread.request_stop();
    checks_.clear(); // joins
}

void FrameConfirmer::consider(const Image& image, double t)
{
    if (!std::isfinite(t)) return; // no time to measure the next check from
    {
        std::lock_guard guard(lock_);
        if (blockedTime_ || inFlight_) return;
        if (lastSent_ && !(t - *lastSent_ >= interval)) return;
        lastSent_ = t;
        inFlight_ = true;
    }

    std::optional<std::vector<std::uint8_t>> jpeg;
    try {
        jpeg = encoder_(image, maxDimension, quality);
    } catch (...) {
        jpeg.reset();
    }
    if (!jpeg) {
        // A picture that could not be made was never sent.
        std::lock_guard guard(lock_);
        lastSent_.reset();
        inFlight_ = false;
        return;
    }

    // Earlier checks have given their answer (nothing is in flight); only their ends are left.
    checks_.clear();

    auto done = std::make_shared<std::promise<void>>();
    {
        std::lock_guard guard(lock_);
        latest_ = done->get_future().share();
    }
    checks_.emplace_back([this, done, jpeg = std::move(*jpeg), t](std::stop_token token) mutable {
        nameThisThread("Moderation");
        lowerThreadPriority();
        check(std::move(jpeg), t, token);
        done->set_value();
    });
}

void FrameConfirmer::check(std::vector<std::uint8_t> jpeg, double t, std::stop_token token)
{
    std::optional<PictureVerdict> verdict;
    try {
        verdict = moderator_->moderate(jpeg, token);
    } catch (...) {
        // A failed check is not reported: the next one follows 30 s after this frame.
    }
    bool report = false;
    {
        std::lock_guard guard(lock_);
        inFlight_ = false;
        if (verdict == PictureVerdict::blocked && !blockedTime_) {
            blockedTime_ = t;
            report = true;
        }
    }
    if (report && onBlocked_) {
        try {
            onBlocked_(t);
        } catch (...) {
        }
    }
}

std::optional<std::shared_future<void>> FrameConfirmer::latest() const
{
    std::lock_guard guard(lock_);
    return latest_;
}

std::optional<double> FrameConfirmer::blockedTime() const
{
    std::lock_guard guard(lock_);
    return blockedTime_;
}

} // namespace BrevitorKit
