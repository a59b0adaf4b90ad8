#pragma once

// Small helpers of the tests that run against the real X server and sound server.
#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "support/ChildProcess.h"

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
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

// A 440 Hz tone of that peak level played into a sound server's sink by pacat, from its
// construction until it goes (or `seconds` have played): a recording of the sink's monitor
// hears it for as long as the test needs, with no wait on the player's side.
class PlayingTone {
public:
    PlayingTone(const std::filesystem::path& folder, const std::string& sink, double seconds, double peak = 0.5)
    {
        const auto path = folder / "tone.raw";
        {
            std::ofstream out(path, std::ios::binary);
            const int rate = 16000;
            for (int i = 0; i < int(seconds * rate); ++i) {
                const float v = float(peak * std::sin(2 * M_PI * 440.0 * i / rate));
                out.write(reinterpret_cast<const char*>(&v), sizeof v);
            }
        }
        player_ = std::make_unique<Child>("/usr/bin/pacat",
            std::vector<std::string> {"--playback", "--raw", "--format=float32le", "--rate=16000", "--channels=1",
                "--device=" + sink, path.string()});
    }

    bool started() const { return player_->started(); }

private:
    std::unique_ptr<Child> player_;
};

// The colour of a pixel as 0xRRGGBB.
inline std::uint32_t colourAt(const Image& image, int x, int y)
{
    const auto* p = image.row(y) + std::size_t(x) * 4;
    return std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0];
}

} // namespace BrevitorKit::Testing
