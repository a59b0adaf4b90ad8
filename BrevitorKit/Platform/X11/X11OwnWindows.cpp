/*
 * Keeps the process's list of its own windows behind one mutex, with its size mirrored in an
 * atomic so that an empty list is seen without locking. Both writers update the count after the
 * list and under the lock.
 */
#include "BrevitorKit/Platform/X11/X11OwnWindows.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace BrevitorKit::X11OwnWindows {

namespace {

struct Set {
    std::mutex lock;
    std::vector<std::uint32_t> windows;
    // The count, read by every grab of a display without the lock.
    std::atomic<std::size_t> count {0};
};

Set& set()
{
    // Built on the first call, which C++ guarantees happens once even with several threads
    // calling.
    static Set shared;
    return shared;
}

} // namespace

void add(std::uint32_t window)
{
    if (window == 0) return;
    auto& s = set();
    const std::lock_guard held(s.lock);
    if (std::find(s.windows.begin(), s.windows.end(), window) != s.windows.end()) return;
    s.windows.push_back(window);
    s.count = s.windows.size();
}

void remove(std::uint32_t window)
{
    auto& s = set();
    const std::lock_guard held(s.lock);
    std::erase(s.windows, window);
    s.count = s.windows.size();
}

std::vector<std::uint32_t> windows()
{
    auto& s = set();
    if (s.count == 0) return {};
    const std::lock_guard held(s.lock);
    return s.windows;
}

bool isEmpty() { return set().count == 0; }

} // namespace BrevitorKit::X11OwnWindows
