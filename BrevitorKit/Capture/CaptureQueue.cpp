/*
 * Runs queued tasks one at a time on a thread of its own, sharing the task list and the closing
 * flag under one mutex. Closing only wakes the thread, which leaves once the list is empty.
 */
#include "BrevitorKit/Capture/CaptureQueue.h"

#include <pthread.h>

namespace BrevitorKit {

CaptureQueue::CaptureQueue(std::string label) : label_(std::move(label))
{
    worker_ = std::thread([this] { run(); });
    // Thread names hold 15 characters: the label's last part.
    auto name = label_.substr(label_.find_last_of('.') + 1).substr(0, 15);
    pthread_setname_np(worker_.native_handle(), name.c_str());
}

CaptureQueue::~CaptureQueue()
{
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void CaptureQueue::async(std::function<void()> task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    changed_.notify_all();
}

void CaptureQueue::sync(std::function<void()> task)
{
    if (isCurrent()) {
        task();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    async([&] {
        try {
            task();
        } catch (...) {
        }
        // The lock is held through the notification, because the waiting caller destroys these
        // locals as soon as it sees done.
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
}

void CaptureQueue::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || !tasks_.empty(); });
        if (tasks_.empty()) return;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
        }
        // Frees the task's captures while the mutex is free, so that a destructor among them may
        // queue more work.
        task = nullptr;
        lock.lock();
    }
}

} // namespace BrevitorKit
