#pragma once

#include "BrevitorKit/Concurrency/Sleep.h"
#include "support/ManualClock.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace BrevitorKit::Testing {

// The kit's Sleep seam on a ManualClock: a sleeper returns once the test has moved the clock's
// monotonic time to its deadline or past it, and at once with Cancelled when its token stops.
// Tests meet a loop in its sleep with waitUntilSleeping(), then move time on; no real time
// passes. Sleepers stay safe after the ManualSleep has gone (they share its state).
class ManualSleep {
public:
    explicit ManualSleep(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());
    ManualSleep(const ManualSleep&) = delete;
    ManualSleep& operator=(const ManualSleep&) = delete;

    // The sleep to hand to the code under test.
    Sleep sleeper() const;
    const std::shared_ptr<ManualClock>& clock() const { return clock_; }
    // clock()->advance(seconds).
    void advance(double seconds) const { clock_->advance(seconds); }

    // How many callers sleep now. A sleeper that advance() woke no longer counts, even before
    // its thread has run on.
    std::size_t sleeping() const;
    // Blocks until at least `count` callers sleep. The limit is a safety net against a test that
    // would hang, never a measure: false means the loop never came to sleep.
    bool waitUntilSleeping(std::size_t count, double limitSeconds = 60) const;
    // Every length asked for, in order.
    std::vector<double> lengths() const;

private:
    struct State;
    std::shared_ptr<ManualClock> clock_;
    std::shared_ptr<State> state_;
};

} // namespace BrevitorKit::Testing
