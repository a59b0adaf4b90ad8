/*
 * Keeps a bounded queue of timestamped frames, dropping from the front as new ones arrive at the
 * back.
 */
#include "BrevitorKit/Capture/FullFrames.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

FullFrames::FullFrames(std::int64_t capacity) : capacity_(std::max<std::int64_t>(1, capacity)) {}

void FullFrames::put(Image image, double time)
{
    std::lock_guard guard(lock_);
    frames_.emplace_back(time, std::move(image));
    // The capacity is at least 1, so the cast cannot wrap and the frame just added stays.
    while (frames_.size() > static_cast<std::uint64_t>(capacity_))
        frames_.pop_front();
}

std::optional<Image> FullFrames::image(double time) const
{
    std::lock_guard guard(lock_);
    for (auto frame = frames_.rbegin(); frame != frames_.rend(); ++frame)
        if (std::abs(frame->first - time) < 0.001) return frame->second;
    return std::nullopt;
}

std::size_t FullFrames::count() const
{
    std::lock_guard guard(lock_);
    return frames_.size();
}

} // namespace BrevitorKit
