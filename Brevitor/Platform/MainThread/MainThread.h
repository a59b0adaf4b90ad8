#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <concepts>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

// The GUI thread stands for the main actor: models live there, and workers reach them only
// through these two. The rules that keep an owner that stops and joins its tasks from ever
// deadlocking:
// - the GUI thread never waits for a worker, except when an owner joins its stopped tasks in
//   its destructor;
// - a worker waits for the GUI thread only through call(), with its task's stop token;
// - no lock is held across call().
//
// The context is the model the function touches (usually the owner of the calling task). It
// must exist when post() or call() is called; the function runs only while it still does. Work
// runs in the order it was queued, whichever of the two queued it.
namespace Brevitor::MainThread {

// Whether the caller runs on the GUI thread.
bool isCurrent();

namespace Detail {

// Queues `run` on the GUI thread. `run` takes whether the context still exists; `run` is
// dropped unrun (and destroyed) when the application has gone or goes first.
void enqueue(QObject* context, std::function<void(bool contextExists)> run);

// Holds a function that may be move-only inside the copyable std::function of enqueue.
template <typename F> auto shared(F&& fn) { return std::make_shared<std::decay_t<F>>(std::forward<F>(fn)); }

} // namespace Detail

// Queues `fn` on the GUI thread and returns at once. It runs only while `context` still exists.
// A failure that `fn` throws is dropped, as nobody waits for it.
template <std::invocable F> void post(QObject* context, F&& fn)
{
    Detail::enqueue(context, [fn = Detail::shared(std::forward<F>(fn))](bool contextExists) {
        if (!contextExists) return;
        try {
            (*fn)();
        } catch (...) {
        }
    });
}

// Runs `fn` on the GUI thread for a worker, waits for it and hands back its result, or rethrows
// its failure. Throws Cancelled, and `fn` never runs, when `token` stops first, when `context`
// goes away first, or when the application goes. Once `fn` has begun it is waited for, so it
// may use what the caller's stack holds; it must not destroy the owner of the calling task.
// Called on the GUI thread, it runs `fn` at once.
template <std::invocable F> std::invoke_result_t<F&> call(QObject* context, F&& fn, std::stop_token token)
{
    using Result = std::invoke_result_t<F&>;
    BrevitorKit::throwIfCancelled(token);
    if (!context) throw BrevitorKit::Cancelled();
    if (isCurrent()) return fn();

    struct Unit { };
    struct State {
        enum class Stage { queued, running, done, dropped };
        std::mutex mutex;
        std::condition_variable_any changed;
        Stage stage = Stage::queued;
        std::optional<std::conditional_t<std::is_void_v<Result>, Unit, Result>> result;
        std::exception_ptr failure;

        void drop()
        {
            std::lock_guard lock(mutex);
            if (stage != Stage::queued) return;
            stage = Stage::dropped;
            changed.notify_all();
        }
    };
    // Drops the call when the queued work is destroyed unrun.
    struct Ticket {
        explicit Ticket(std::shared_ptr<State> state)
            : state(std::move(state))
        {
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { state->drop(); }
        const std::shared_ptr<State> state;
    };
    using Stage = typename State::Stage;

    auto state = std::make_shared<State>();
    auto ticket = std::make_shared<Ticket>(state);
    Detail::enqueue(context, [state, ticket, fn = &fn](bool contextExists) {
        {
            std::lock_guard lock(state->mutex);
            if (state->stage != Stage::queued) return;
            if (!contextExists) {
                state->stage = Stage::dropped;
                state->changed.notify_all();
                return;
            }
            state->stage = Stage::running;
        }
        try {
            if constexpr (std::is_void_v<Result>) {
                (*fn)();
                state->result.emplace();
            } else {
                state->result.emplace((*fn)());
            }
        } catch (...) {
            state->failure = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->stage = Stage::done;
        state->changed.notify_all();
    });
    ticket.reset();

    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, token, [&] { return state->stage == Stage::done || state->stage == Stage::dropped; });
    if (state->stage == Stage::queued) {
        // Stopped first: the queued work finds the call given up and does nothing.
        state->stage = Stage::dropped;
        throw BrevitorKit::Cancelled();
    }
    // Begun before the stop: it is waited for, as it may use what this stack holds.
    state->changed.wait(lock, [&] { return state->stage == Stage::done || state->stage == Stage::dropped; });
    if (state->stage == Stage::dropped) throw BrevitorKit::Cancelled();
    if (state->failure) std::rethrow_exception(state->failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*state->result);
}

} // namespace Brevitor::MainThread
