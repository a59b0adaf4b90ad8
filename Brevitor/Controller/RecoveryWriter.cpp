/*
 * Queues journal saves and clears under a mutex and runs them one at a time on a background
 * thread. Callers append a job and signal; the thread takes a job out and releases the lock for
 * the file work, so a caller waits for a queue operation, not for the disk. Queue, busy flag and
 * thread sit in one state object to which the public methods forward.
 */
#include "Brevitor/Controller/RecoveryWriter.h"

#include "BrevitorKit/Concurrency/BackgroundTask.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

struct Job {
    RecoveryJournal journal;
    std::optional<RecoveredRecording> recording; // none: clear

    // An exception that got out would end work() with busy still set.
    void run() const
    {
        try {
            if (recording)
                journal.save(*recording);
            else
                journal.clear();
        } catch (...) {
        }
    }
};

} // namespace

struct RecoveryWriter::State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Job> jobs;
    bool busy = false;
    // Last, so that it is joined before the jobs go.
    std::optional<BackgroundTask<void>> worker;

    void add(Job job)
    {
        {
            std::lock_guard lock(mutex);
            // Looking at the last job alone keeps a clear in its place: save A, clear, save B,
            // save C, all still waiting, leave A, clear, C.
            if (job.recording && !jobs.empty() && jobs.back().recording)
                jobs.back() = std::move(job);
            else
                jobs.push_back(std::move(job));
        }
        changed.notify_all();
    }

    // Runs the jobs as they come; once stopped, the ones still waiting, then ends.
    void work(std::stop_token token)
    {
        std::unique_lock lock(mutex);
        while (true) {
            // A stop also ends the wait, so an empty queue here means stopped.
            changed.wait(lock, token, [&] { return !jobs.empty(); });
            if (jobs.empty()) return;
            auto job = std::move(jobs.front());
            jobs.pop_front();
            // Set under the same lock as the pop, so isIdle() can't miss the job in hand.
            busy = true;
            lock.unlock();
            job.run();
            lock.lock();
            busy = false;
        }
    }
};

RecoveryWriter::RecoveryWriter()
    : state_(std::make_shared<State>())
{
    state_->worker.emplace("Recovery", [state = state_.get()](std::stop_token token) { state->work(token); });
}

RecoveryWriter::~RecoveryWriter() { state_->worker.reset(); }

void RecoveryWriter::save(const RecoveryJournal& journal, RecoveredRecording recording)
{
    state_->add(Job {journal, std::move(recording)});
}

void RecoveryWriter::clear(const RecoveryJournal& journal) { state_->add(Job {journal, std::nullopt}); }

bool RecoveryWriter::isIdle() const
{
    std::lock_guard lock(state_->mutex);
    return state_->jobs.empty() && !state_->busy;
}

} // namespace Brevitor
