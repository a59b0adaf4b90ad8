#pragma once

// The views' timers in the application's tests: they fire only when the test moves time on,
// together with the manual clock that the recording controller and the views read, so a test
// steps a clock on screen second by second and never sleeps. Header only.

#include "Brevitor/Record/ViewClock.h"
#include "support/ManualClock.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace Brevitor::Testing {

class ManualTicks final : public TickSource {
public:
    explicit ManualTicks(std::shared_ptr<BrevitorKit::Testing::ManualClock> clock)
        : clock_(std::move(clock))
        , timers_(std::make_shared<std::vector<Timer*>>())
    {
    }

    const std::shared_ptr<BrevitorKit::Testing::ManualClock>& clock() const { return clock_; }

    // The views' clock over this clock and these ticks.
    static ViewClock viewClock(const std::shared_ptr<ManualTicks>& ticks) { return {ticks->clock_, ticks}; }

    std::unique_ptr<ViewTimer> repeating(double seconds, std::function<void()> action) override
    {
        return std::make_unique<Timer>(*this, seconds, true, std::move(action));
    }
    std::unique_ptr<ViewTimer> singleShot(double seconds, std::function<void()> action) override
    {
        return std::make_unique<Timer>(*this, seconds, false, std::move(action));
    }

    // Moves the clock on by `seconds`, stopping at each firing that falls due on the way, in
    // time order, and running it at its moment.
    void advance(double seconds)
    {
        const double end = clock_->monotonic() + seconds;
        for (;;) {
            Timer* next = nullptr;
            for (auto* timer : *timers_) {
                if (timer->due_ && *timer->due_ <= end && (!next || *timer->due_ < *next->due_)) next = timer;
            }
            if (!next) break;
            clock_->advance(*next->due_ - clock_->monotonic());
            next->fire();
        }
        clock_->advance(end - clock_->monotonic());
    }

    // How many timers run now.
    std::int64_t running() const
    {
        return std::count_if(timers_->begin(), timers_->end(), [](const Timer* timer) { return timer->isActive(); });
    }

    class Timer final : public ViewTimer {
    public:
        Timer(ManualTicks& ticks, double seconds, bool repeats, std::function<void()> action)
            : clock_(ticks.clock_)
            , timers_(ticks.timers_)
            , interval_(std::max(seconds, 0.001))
            , repeats_(repeats)
            , action_(std::move(action))
        {
            timers_->push_back(this);
        }
        ~Timer() override { std::erase(*timers_, this); }

        void start() override { start(interval_); }
        void start(double seconds) override { due_ = clock_->monotonic() + std::max(seconds, 0.0); }
        void stop() override { due_.reset(); }
        bool isActive() const override { return due_.has_value(); }

    private:
        friend class ManualTicks;

        void fire()
        {
            if (repeats_)
                due_ = *due_ + interval_;
            else
                due_.reset();
            action_();
        }

        std::shared_ptr<BrevitorKit::Testing::ManualClock> clock_;
        std::shared_ptr<std::vector<Timer*>> timers_;
        double interval_;
        bool repeats_;
        std::function<void()> action_;
        std::optional<double> due_;
    };

private:
    std::shared_ptr<BrevitorKit::Testing::ManualClock> clock_;
    std::shared_ptr<std::vector<Timer*>> timers_;
};

} // namespace Brevitor::Testing
