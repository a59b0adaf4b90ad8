/*
 * Lets threads sleep on a manually moved clock. A sleeping thread puts its deadline in a shared
 * list and waits on a condition variable; the clock's advance calls wakeDue(), which marks the
 * sleepers that are due. The same condition variable tells waitUntilSleeping() when the number
 * asleep changes.
 */
#include "support/ManualSleep.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <list>
#include <mutex>

namespace BrevitorKit::Testing {

struct ManualSleep::State {
    struct Sleeper {
        double deadline = 0;
        bool woken = false;
    };

    std::shared_ptr<ManualClock> clock;
    mutable std::mutex mutex;
    mutable std::condition_variable_any changed;
    std::list<Sleeper> sleepers;
    std::size_t asleep = 0;
    std::vector<double> lengths;

    void wakeDue()
    {
        // The clock is read before the state's lock is taken. With the clock at 100000, a sleep of
        // 5 has the deadline 100005: advancing by 3 leaves it asleep, and 2 more wakes it.
        const double now = clock->monotonic();
        std::lock_guard lock(mutex);
        for (auto& sleeper : sleepers) {
            if (sleeper.woken || sleeper.deadline > now) continue;
            sleeper.woken = true;
            // Counted down here and not in the woken thread, so the count is right as soon as
            // advance() returns.
            --asleep;
        }
        changed.notify_all();
    }

    void sleep(double seconds, std::stop_token token)
    {
        throwIfCancelled(token);
        std::unique_lock lock(mutex);
        lengths.push_back(seconds);
        if (!(seconds > 0) || !std::isfinite(seconds)) return;
        // The deadline is computed and listed under one lock, so an advance that comes after the
        // clock was read finds the sleeper in wakeDue(). A list keeps this iterator valid while
        // other sleepers come and go.
        const auto sleeper = sleepers.insert(sleepers.end(), Sleeper {clock->monotonic() + seconds});
        ++asleep;
        changed.notify_all();
        changed.wait(lock, token, [&] { return sleeper->woken; });
        // Still unwoken means that the token ended the wait, so wakeDue() has not counted this
        // sleeper down.
        if (!sleeper->woken) --asleep;
        sleepers.erase(sleeper);
        changed.notify_all();
        throwIfCancelled(token);
    }
};

ManualSleep::ManualSleep(std::shared_ptr<ManualClock> clock)
    : clock_(std::move(clock))
    , state_(std::make_shared<State>())
{
    state_->clock = clock_;
    // A weak pointer, because the clock keeps its listeners and the state owns the clock: a strong
    // one would form a cycle and neither would be freed.
    clock_->onAdvance([weak = std::weak_ptr<State>(state_)] {
        if (const auto state = weak.lock()) state->wakeDue();
    });
}

Sleep ManualSleep::sleeper() const
{
    return [state = state_](double seconds, std::stop_token token) { state->sleep(seconds, std::move(token)); };
}

std::size_t ManualSleep::sleeping() const
{
    std::lock_guard lock(state_->mutex);
    return state_->asleep;
}

bool ManualSleep::waitUntilSleeping(std::size_t count, double limitSeconds) const
{
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(
        lock, std::chrono::duration<double>(limitSeconds), [&] { return state_->asleep >= count; });
}

std::vector<double> ManualSleep::lengths() const
{
    std::lock_guard lock(state_->mutex);
    return state_->lengths;
}

} // namespace BrevitorKit::Testing
