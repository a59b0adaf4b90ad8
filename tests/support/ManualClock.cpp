/*
 * Keeps a date and a monotonic time behind one mutex and moves them on request, then calls the
 * registered listeners.
 */
#include "support/ManualClock.h"

#include <cmath>

namespace BrevitorKit::Testing {

ManualClock::ManualClock(Date start)
    : now_(start)
{
}

Date ManualClock::now() const
{
    std::lock_guard lock(mutex_);
    return now_;
}

double ManualClock::monotonic() const
{
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void ManualClock::advance(double seconds)
{
    std::vector<std::function<void()>> listeners;
    {
        std::lock_guard lock(mutex_);
        // Written as a negation so that NaN is turned away too. Listeners are not called in this
        // case.
        if (!(seconds > 0) || !std::isfinite(seconds)) return;
        now_ = Date(now_.timeIntervalSinceReferenceDate + seconds);
        monotonic_ += seconds;
        // The listeners are copied so that they can run after the lock is released: one that reads
        // this clock would otherwise deadlock on its mutex.
        listeners = listeners_;
    }
    for (const auto& listener : listeners)
        listener();
}

void ManualClock::setNow(Date date)
{
    std::lock_guard lock(mutex_);
    now_ = date;
}

void ManualClock::onAdvance(std::function<void()> listener)
{
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
}

} // namespace BrevitorKit::Testing
