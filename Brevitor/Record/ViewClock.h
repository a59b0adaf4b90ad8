#pragma once

#include "BrevitorKit/Concurrency/Clock.h"

#include <functional>
#include <memory>

namespace Brevitor {

// A timer of a view: it runs its action after its interval, once or again and again, on the
// GUI thread. Destroying it stops it, so an action never outlives its timer.
class ViewTimer {
public:
    virtual ~ViewTimer() = default;
    // Starts it, or starts it again from the beginning: the first firing comes after the
    // interval (a single shot put off this way fires once, later).
    virtual void start() = 0;
    // The same with the first firing after `seconds`; a repeating timer goes on at its interval.
    virtual void start(double seconds) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Where the views' timers come from: the clocks that tick on screen (the recording badge twice
// a second, the finishing time once a second) and the pauses that start again on every change
// (the history's search pause, the copy flash). GUI thread only.
class TickSource {
public:
    virtual ~TickSource() = default;
    // A timer, not yet started, that runs `action` every `seconds`.
    virtual std::unique_ptr<ViewTimer> repeating(double seconds, std::function<void()> action) = 0;
    // A timer, not yet started, that runs `action` once, `seconds` after each start.
    virtual std::unique_ptr<ViewTimer> singleShot(double seconds, std::function<void()> action) = 0;
};

// Qt's timers on the GUI thread's event loop, to the millisecond.
std::shared_ptr<TickSource> systemTicks();

// The time of the views: "now" from the recording controller's clock (the one it was built
// with, so that the views and the model read one time), and their timers.
struct ViewClock {
    std::shared_ptr<const BrevitorKit::Clock> clock = BrevitorKit::systemClock();
    std::shared_ptr<TickSource> ticks = systemTicks();
};

} // namespace Brevitor
