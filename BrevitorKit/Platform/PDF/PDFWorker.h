#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

namespace BrevitorKit {

// A thread of its own for one reading's poppler work, so that a stop ends the reading at once
// wherever poppler is. Poppler cannot be interrupted: a job the caller walks away from runs on
// to its end, touching only what it owns (what the job holds by value), and the thread then
// lets that go and ends by itself. The thread is detached and shares nothing with its caller
// but the job and its result; the process waits at exit for threads still running, since
// poppler's globals must outlive them (PDFShape keeps poppler's longest work to seconds).
class PDFWorker {
public:
    PDFWorker();
    // Tells the thread to end after the job it runs, if any; does not wait for it.
    ~PDFWorker();
    PDFWorker(const PDFWorker&) = delete;
    PDFWorker& operator=(const PDFWorker&) = delete;

    // Runs `job` on the thread and gives its result, or passes its exception on; throws
    // Cancelled as soon as `token` stops, leaving the job to end by itself. One job at a time.
    template <typename Job> auto run(Job job, std::stop_token token) -> decltype(job());

    // How many worker threads are alive in the process.
    static int running();
    // How many jobs are under way in the process.
    static int busy();

private:
    struct Shared;
    // Hands `job` to the thread and waits until it ran; false when the token stopped first.
    bool perform(std::function<void()> job, const std::stop_token& token);
    // The thread's loop: each job as it comes, until the worker closes.
    static void serve(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
};

template <typename Job> auto PDFWorker::run(Job job, std::stop_token token) -> decltype(job())
{
    using Result = decltype(job());
    struct Slot {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    auto slot = std::make_shared<Slot>();
    const bool ran = perform(
        [slot, job = std::move(job)]() mutable {
            try {
                slot->value.emplace(job());
            } catch (...) {
                slot->error = std::current_exception();
            }
        },
        token);
    if (!ran) throw Cancelled();
    if (slot->error) std::rethrow_exception(slot->error);
    return std::move(*slot->value);
}

} // namespace BrevitorKit
