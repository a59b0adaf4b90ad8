#pragma once

#include "BrevitorKit/Common/Image.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace BrevitorKit {

// The newest full-resolution frames of a live capture, looked up by time. Filled on the
// capture's thread and read by the frame pipeline; one mutex guards the list and no other
// lock is taken while it is held.
class FullFrames {
public:
    // Keeps at most max(1, capacity) frames.
    explicit FullFrames(std::int64_t capacity);

    // Appends the frame; the oldest go once there are more than the capacity.
    void put(Image image, double time);
    // The newest frame whose time differs from that time by less than a millisecond.
    std::optional<Image> image(double time) const;

    std::int64_t capacity() const { return capacity_; }
    std::size_t count() const;

private:
    mutable std::mutex lock_;
    std::deque<std::pair<double, Image>> frames_; // oldest first
    const std::int64_t capacity_;
};

} // namespace BrevitorKit
