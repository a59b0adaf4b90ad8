#include "BrevitorKit/Concurrency/TaskGroup.h"

#include <algorithm>

namespace BrevitorKit {

TaskGroup::~TaskGroup()
{
    std::vector<std::unique_ptr<Task>> tasks;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        tasks.swap(tasks_);
    }
    // Every body is asked first, so they all wind down at once; the joins follow as the
    // handles go.
    for (auto& task : tasks)
        task->cancel();
}

void TaskGroup::cancelAll()
{
    std::lock_guard lock(mutex_);
    for (auto& task : tasks_)
        task->cancel();
}

std::vector<std::unique_ptr<TaskGroup::Task>> TaskGroup::takeFinished()
{
    std::vector<std::unique_ptr<Task>> finished;
    const auto running = std::stable_partition(
        tasks_.begin(), tasks_.end(), [](const std::unique_ptr<Task>& task) { return !task->isFinished(); });
    std::move(running, tasks_.end(), std::back_inserter(finished));
    tasks_.erase(running, tasks_.end());
    return finished;
}

} // namespace BrevitorKit
