#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include <concepts>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

namespace BrevitorKit {

// One body, `T body(std::stop_token)`, running on a thread of its own: the form every
// long-running loop or reading task of a model takes. The owner holds the handle in a field;
// the body watches its token and ends soon after a stop (every wait it makes takes that token).
//
// Destroying the handle (or assigning another task to it) stops the body and joins its thread,
// so no body outlives its owner. An owner on the GUI thread that replaces a running task hands
// the old one to TaskGroup::retire instead, so that the GUI thread does not wait for it.
//
// A body that throws ends the task with that failure; value() rethrows it. Cancelled is a
// failure like any other. Handles are move-only and compare by identity: a moved handle is
// the same task, another task is never equal. A moved-from handle is empty; only destroying or
// assigning it is allowed.
//
// Every member may be called from any thread but the task's own (wait and value there would
// wait for themselves).
template <typename T> class BackgroundTask {
public:
    // Starts the body at once on a thread named `name` (cut to 15 bytes).
    template <std::invocable<std::stop_token> Body>
    BackgroundTask(std::string_view name, Body&& body)
        : state_(std::make_shared<State>())
    {
        static_assert(std::is_invocable_r_v<T, Body&, std::stop_token>, "the body gives the task's result");
        thread_ = std::jthread(
            [state = state_, name = std::string(name),
                body = std::optional<std::decay_t<Body>>(std::forward<Body>(body))](std::stop_token token) mutable {
                nameThisThread(name);
                try {
                    if constexpr (std::is_void_v<T>) {
                        (*body)(token);
                    } else {
                        state->result.emplace((*body)(token));
                    }
                } catch (...) {
                    state->failure = std::current_exception();
                }
                // What the body holds goes before anyone learns that it ended.
                body.reset();
                state->finish();
            });
    }

    BackgroundTask(BackgroundTask&& other) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& other) noexcept
    {
        if (this != &other) {
            BackgroundTask old(std::move(*this));
            state_ = std::move(other.state_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // Stops the body and joins its thread. Should the last handle go on the task's own thread,
    // the thread is stopped and left to end by itself, as it cannot join itself.
    ~BackgroundTask()
    {
        if (!thread_.joinable()) return;
        thread_.request_stop();
        if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    }

    // Asks the body to stop; never waits.
    void cancel() { thread_.request_stop(); }

    // Whether cancel() was called (or the handle began to go).
    bool isCancelled() const { return thread_.get_stop_token().stop_requested(); }

    // Whether the body has ended, with a value or a failure.
    bool isFinished() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->finished;
    }

    // Returns once the body has ended. Throws Cancelled when `token` stops first; the body
    // goes on. The GUI thread never calls this (it would wait for a worker).
    void wait(std::stop_token token = {}) const
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait(lock, token, [&] { return state_->finished; })) throw Cancelled();
    }

    // The body's result once it has ended (a copy: it may be asked for again), or its failure
    // rethrown. Throws Cancelled when `token` stops first.
    T value(std::stop_token token = {}) const
    {
        wait(token);
        std::lock_guard lock(state_->mutex);
        if (state_->failure) std::rethrow_exception(state_->failure);
        if constexpr (!std::is_void_v<T>) return *state_->result;
    }

    bool operator==(const BackgroundTask& other) const { return state_ == other.state_; }

private:
    struct Empty { };
    struct State {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool finished = false;
        std::optional<std::conditional_t<std::is_void_v<T>, Empty, T>> result;
        std::exception_ptr failure;

        void finish()
        {
            std::lock_guard lock(mutex);
            finished = true;
            changed.notify_all();
        }
    };

    // The state is declared first, so the thread (which shares it) is joined before it goes.
    std::shared_ptr<State> state_;
    std::jthread thread_;
};

} // namespace BrevitorKit
