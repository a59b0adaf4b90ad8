#include "BrevitorKit/Platform/PDF/PDFWorker.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace BrevitorKit {

namespace {

// The worker threads alive in the process. Never destroyed: a thread may still be ending
// while the process exits.
struct Threads {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
    int busy = 0;
};

// Made on the first reading, after poppler's globals, so that this wait at exit runs before
// they are destroyed.
Threads& threads()
{
    static Threads* const all = [] {
        auto* made = new Threads;
        std::atexit([] {
            Threads& all = threads();
            std::unique_lock lock(all.mutex);
            all.ended.wait(lock, [&] { return all.running == 0; });
        });
        return made;
    }();
    return *all;
}

void count(int change)
{
    Threads& all = threads();
    std::lock_guard lock(all.mutex);
    all.busy += change;
}

} // namespace

struct PDFWorker::Shared {
    std::mutex mutex;
    std::condition_variable jobPosted;
    std::condition_variable_any jobDone;
    std::function<void()> job;
    // Jobs are numbered as they come; `done` is the number of the last one that ran.
    std::uint64_t posted = 0;
    std::uint64_t jobNumber = 0;
    std::uint64_t done = 0;
    bool closing = false;
};

PDFWorker::PDFWorker()
    : shared_(std::make_shared<Shared>())
{
    Threads& all = threads();
    {
        std::lock_guard lock(all.mutex);
        ++all.running;
    }
    try {
        std::thread([shared = shared_] {
            serve(shared);
            Threads& all = threads();
            std::lock_guard lock(all.mutex);
            --all.running;
            all.ended.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard lock(all.mutex);
        --all.running;
        throw;
    }
}

PDFWorker::~PDFWorker()
{
    std::lock_guard lock(shared_->mutex);
    shared_->closing = true;
    shared_->jobPosted.notify_all();
}

bool PDFWorker::perform(std::function<void()> job, const std::stop_token& token)
{
    std::unique_lock lock(shared_->mutex);
    shared_->job = std::move(job);
    const std::uint64_t number = ++shared_->posted;
    shared_->jobNumber = number;
    shared_->jobPosted.notify_all();
    if (shared_->jobDone.wait(lock, token, [&] { return shared_->done >= number; })) return true;
    // A job the thread has not taken yet is never begun.
    std::function<void()> withdrawn = std::move(shared_->job);
    shared_->job = nullptr;
    lock.unlock();
    return false;
}

int PDFWorker::running()
{
    Threads& all = threads();
    std::lock_guard lock(all.mutex);
    return all.running;
}

int PDFWorker::busy()
{
    Threads& all = threads();
    std::lock_guard lock(all.mutex);
    return all.busy;
}

void PDFWorker::serve(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->jobPosted.wait(lock, [&] { return shared->job || shared->closing; });
        // A job its caller walked away from before it began is not begun.
        if (shared->closing) break;
        std::function<void()> job = std::move(shared->job);
        shared->job = nullptr;
        const std::uint64_t number = shared->jobNumber;
        lock.unlock();
        count(+1);
        job();
        // What the job held goes here, on this thread, before its caller hears of it.
        job = nullptr;
        count(-1);
        lock.lock();
        shared->done = number;
        shared->jobDone.notify_all();
    }
    std::function<void()> dropped = std::move(shared->job);
    lock.unlock();
}

} // namespace BrevitorKit
