/*
 * Provides the views' timers on top of QTimer. QtTicks hands out stopped QtTimer objects, and both
 * kinds run on a single-shot QTimer; a repeating one starts itself again at each timeout. That
 * lets the first delay differ from the interval.
 */
#include "Brevitor/Record/ViewClock.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Brevitor {

namespace {

// Milliseconds for a QTimer: never negative, NaN as 0, at most what an int holds.
int milliseconds(double seconds)
{
    // Written as a negated comparison so that NaN lands here too.
    if (!(seconds > 0)) return 0;
    // Rounded up so that a timer is not set short: 0.0004 s becomes 1 ms, not 0.
    const double ms = std::ceil(seconds * 1000);
    return ms >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max() : static_cast<int>(ms);
}

class QtTimer final : public ViewTimer {
public:
    QtTimer(double seconds, bool repeats, std::function<void()> action)
        : interval_(milliseconds(seconds))
        , repeats_(repeats)
        , action_(std::move(action))
    {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A repeating timer that began after another delay goes on at its own interval.
            if (repeats_) timer_.start(interval_);
            // Runs after the restart, so a stop() called from the action holds, and the action's
            // own running time does not lengthen the interval.
            action_();
        });
    }

    void start() override { timer_.start(interval_); }
    void start(double seconds) override { timer_.start(milliseconds(seconds)); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    int interval_;
    bool repeats_;
    std::function<void()> action_;
};

class QtTicks final : public TickSource {
public:
    std::unique_ptr<ViewTimer> repeating(double seconds, std::function<void()> action) override
    {
        return std::make_unique<QtTimer>(seconds, true, std::move(action));
    }
    std::unique_ptr<ViewTimer> singleShot(double seconds, std::function<void()> action) override
    {
        return std::make_unique<QtTimer>(seconds, false, std::move(action));
    }
};

} // namespace

std::shared_ptr<TickSource> systemTicks()
{
    // Built at the first call and shared by later callers; QtTicks has no state of its own.
    static const auto ticks = std::make_shared<QtTicks>();
    return ticks;
}

} // namespace Brevitor
