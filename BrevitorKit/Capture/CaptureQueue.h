#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace BrevitorKit {

// One serial worker thread: tasks run one after another in the order they were queued.
// A task that throws is passed over. Destroying the queue runs what is queued, then ends the
// thread.
class CaptureQueue {
public:
    explicit CaptureQueue(std::string label);
    ~CaptureQueue();
    CaptureQueue(const CaptureQueue&) = delete;
    CaptureQueue& operator=(const CaptureQueue&) = delete;

    const std::string& label() const { return label_; }

    // Queues the task and returns at once.
    void async(std::function<void()> task);
    // Queues the task and waits until it has run. On the queue's own thread it would wait on
    // itself, so there the task runs at once.
    void sync(std::function<void()> task);
    // Whether the caller runs on this queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

private:
    void run();

    const std::string label_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> tasks_;
    bool closing_ = false;
    std::thread worker_;
};

} // namespace BrevitorKit
