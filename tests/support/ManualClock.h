#pragma once

#include "BrevitorKit/Concurrency/Clock.h"

#include <functional>
#include <mutex>
#include <vector>

namespace BrevitorKit::Testing {

// A clock that moves only when the test moves it. advance() moves the date and the monotonic
// time together and then wakes the ManualSleeps of this clock whose time has come; setNow()
// moves the date alone, so a test can make it stand still or go back. Safe from any thread.
class ManualClock final : public Clock {
public:
    // 2026-01-01 00:00:00 UTC, and a monotonic time far from zero.
    static constexpr Date defaultStart = Date(788918400);

    explicit ManualClock(Date start = defaultStart);

    Date now() const override;
    double monotonic() const override;

    // Moves both clocks on by `seconds` (nothing for a negative or non-finite length).
    void advance(double seconds);
    // Sets the date only; the monotonic time stays.
    void setNow(Date date);

    // Called after every advance, outside the clock's lock (ManualSleep wakes its sleepers so).
    void onAdvance(std::function<void()> listener);

private:
    mutable std::mutex mutex_;
    Date now_;
    double monotonic_ = 100000;
    std::vector<std::function<void()>> listeners_;
};

} // namespace BrevitorKit::Testing
