#pragma once

// Small helpers of the tests that run against the real X server and sound server.
#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Concurrency/Channel.h"

#include <dirent.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <thread>

namespace BrevitorKit::Testing {

// The threads this process runs now.
inline int threadCount()
{
    int count = 0;
    if (auto* dir = opendir("/proc/self/task")) {
        while (auto* entry = readdir(dir))
            count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

// The threads once they have settled to `expected`: a joined thread can stay listed in
// /proc for a moment after its join returns, because the kernel wakes the joiner before it
// removes the task.
inline int threadsSettledTo(int expected)
{
    int count = threadCount();
    for (int tries = 0; tries < 200 && count != expected; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = threadCount();
    }
    return count;
}

// The next event of that case, passing over others; none when the events end first or
// after `limit` events.
template <typename Case>
std::optional<Case> next(Channel<CaptureEvent>& events, int limit = 1000)
{
    for (int i = 0; i < limit; ++i) {
        auto event = events.receive();
        if (!event) return std::nullopt;
        if (auto found = event->as<Case>()) return *found;
    }
    return std::nullopt;
}

// An event already waiting, without waiting for one.
inline std::optional<CaptureEvent> waiting(Channel<CaptureEvent>& events)
{
    std::stop_source stopped;
    stopped.request_stop();
    try {
        return events.receive(stopped.get_token());
    } catch (...) {
        return std::nullopt;
    }
}

// The colour of a pixel as 0xRRGGBB.
inline std::uint32_t colourAt(const Image& image, int x, int y)
{
    const auto* p = image.row(y) + std::size_t(x) * 4;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

} // namespace BrevitorKit::Testing
