#pragma once

#include "BrevitorKit/Concurrency/BackgroundTask.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

namespace BrevitorKit {

// The one-shot tasks of an owner that nobody holds on their own (starting a recording, handing
// a stopped recording to finishing, inspecting a file), and the cancelled tasks it retires.
// Each body runs on a thread of its own. Finished tasks are let go at the next spawn or retire;
// destroying the group stops every body first and then joins them all, so none outlives the
// owner. Safe to use from any thread, also from a body of the group.
class TaskGroup {
public:
    TaskGroup() = default;
    ~TaskGroup();
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `body(token)` on a thread named `name`. Once the group has begun to go, the body
    // is never started.
    template <std::invocable<std::stop_token> Body> void spawn(std::string_view name, Body&& body)
    {
        std::unique_lock lock(mutex_);
        if (closing_) return;
        auto finished = takeFinished();
        tasks_.push_back(std::make_unique<Held<void>>(BackgroundTask<void>(name, std::forward<Body>(body))));
        lock.unlock();
        // The finished ones are joined here, outside the lock.
    }

    // Cancels the task and keeps it until it has ended: how an owner on the GUI thread replaces
    // or clears a running task without waiting for it. A task retired while the group goes is
    // stopped and joined at once.
    template <typename T> void retire(BackgroundTask<T> task)
    {
        task.cancel();
        std::unique_lock lock(mutex_);
        if (closing_) return;
        auto finished = takeFinished();
        tasks_.push_back(std::make_unique<Held<T>>(std::move(task)));
        lock.unlock();
    }

    // Asks every body of the group to stop; never waits.
    void cancelAll();

private:
    struct Task {
        virtual ~Task() = default;
        virtual bool isFinished() const = 0;
        virtual void cancel() = 0;
    };
    template <typename T> struct Held final : Task {
        explicit Held(BackgroundTask<T> task)
            : task(std::move(task))
        {
        }
        bool isFinished() const override { return task.isFinished(); }
        void cancel() override { task.cancel(); }
        BackgroundTask<T> task;
    };

    // Moves the finished tasks out; called with the lock held.
    std::vector<std::unique_ptr<Task>> takeFinished();

    std::mutex mutex_;
    std::vector<std::unique_ptr<Task>> tasks_;
    bool closing_ = false;
};

} // namespace BrevitorKit
