#pragma once

#include "BrevitorKit/Common/Date.h"

#include <memory>

namespace BrevitorKit {

// Where time comes from. Injected wherever the kit or the application reads the time, so that
// tests of tickers, idle stops and journals move time by hand (tests/support's ManualClock).
// Safe to call from any thread.
class Clock {
public:
    virtual ~Clock() = default;

    // The wall-clock date: may stand still or jump back when the user sets the clock.
    virtual Date now() const = 0;
    // Seconds on the steady clock, from an arbitrary start; never goes back. Spans and
    // deadlines are measured here.
    virtual double monotonic() const = 0;
};

// The real clocks: the system clock and the steady clock. One shared instance.
std::shared_ptr<const Clock> systemClock();

} // namespace BrevitorKit
