/*
 * Wraps another HistoryStore so that a test can pass, hold or fail its calls. Each store method
 * first goes through arrive(), which records the call under the next arrival number, applies the
 * mode set for its operation, and returns the stop token to hand to inner_. When arrive() throws,
 * the inner store is not reached. Modes, slots and the finish flag are guarded by mutex_, and
 * changed_ wakes both held calls and waitForCalls.
 */
#include "support/HeldHistoryStore.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <chrono>

namespace BrevitorKit::Testing {

HeldHistoryStore::HeldHistoryStore(std::shared_ptr<HistoryStore> inner)
    : inner_(std::move(inner))
{
}

void HeldHistoryStore::pass(Operation operation)
{
    std::lock_guard lock(mutex_);
    modes_[operation] = Mode {};
}

// Applies to calls that arrive from now on. One already waiting stays held until its own number is
// released or failed, even after pass().
void HeldHistoryStore::hold(Operation operation)
{
    std::lock_guard lock(mutex_);
    modes_[operation] = Mode {true, nullptr};
}

// Fails later calls of this operation at once, whereas fail() ends a single held call by its
// number.
void HeldHistoryStore::failWith(Operation operation, std::exception_ptr failure)
{
    std::lock_guard lock(mutex_);
    modes_[operation] = Mode {false, std::move(failure)};
}

// With finish set, a held call ignores its stop token and waits for release or fail. The way of
// waiting is chosen on arrival, so set this before the calls it should cover.
void HeldHistoryStore::letHeldCallsFinish(bool finish)
{
    std::lock_guard lock(mutex_);
    finishHeld_ = finish;
    changed_.notify_all();
}

void HeldHistoryStore::release(std::size_t index)
{
    std::lock_guard lock(mutex_);
    // release(1) before any call makes two slots, and the second call, if held, then goes straight
    // through.
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].released = true;
    changed_.notify_all();
}

void HeldHistoryStore::fail(std::size_t index, std::exception_ptr failure)
{
    std::lock_guard lock(mutex_);
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].failure = std::move(failure);
    changed_.notify_all();
}

std::vector<HeldHistoryStore::Call> HeldHistoryStore::calls() const
{
    std::lock_guard lock(mutex_);
    std::vector<Call> calls;
    for (const auto& slot : slots_)
        if (slot.arrived) calls.push_back(slot.call);
    return calls;
}

// The numbers count calls of all operations, so they fit release and fail: after list, insert,
// list, callsOf(Operation::list) gives 0 and 2.
std::vector<std::size_t> HeldHistoryStore::callsOf(Operation operation) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::size_t> numbers;
    for (std::size_t index = 0; index < slots_.size(); ++index)
        if (slots_[index].arrived && slots_[index].call.operation == operation) numbers.push_back(index);
    return numbers;
}

bool HeldHistoryStore::waitForCalls(Operation operation, std::size_t count, int limitMs) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] {
        std::size_t seen = 0;
        for (const auto& slot : slots_)
            if (slot.arrived && slot.call.operation == operation) ++seen;
        return seen >= count;
    });
}

std::stop_token HeldHistoryStore::arrive(Call call, std::stop_token token)
{
    std::unique_lock lock(mutex_);
    const Mode mode = modes_[call.operation];
    // A slot released or failed before its call arrived is already there.
    const std::size_t index = arrivedCount_++;
    if (slots_.size() <= index) slots_.resize(index + 1);
    slots_[index].call = std::move(call);
    slots_[index].arrived = true;
    changed_.notify_all();
    // Failed and passed calls have taken a number by now too, but they leave before their slot's
    // outcome is looked at.
    if (mode.failure) std::rethrow_exception(mode.failure);
    if (!mode.held) return token;
    // Captures the index, not a slot reference, because slots_ may be resized while the lock is
    // given up in the wait.
    const auto answered = [&] { return slots_[index].released || slots_[index].failure != nullptr; };
    if (finishHeld_)
        changed_.wait(lock, answered);
    else if (!changed_.wait(lock, token, answered))
        throw Cancelled();
    const Slot& slot = slots_[index];
    if (slot.failure) std::rethrow_exception(slot.failure);
    // An empty token never reports a stop, so the inner store carries the operation out even if
    // the caller has cancelled.
    return finishHeld_ ? std::stop_token() : token;
}

void HeldHistoryStore::insert(const HistoryEntry& entry, std::stop_token token)
{
    // arrive() runs as an argument, so it has returned or thrown before the inner insert begins.
    inner_->insert(entry, arrive({Operation::insert, std::nullopt, std::nullopt, entry.id}, token));
}

std::vector<HistoryEntry> HeldHistoryStore::list(
    const std::optional<std::string>& matching, std::optional<std::int64_t> limit, std::stop_token token)
{
    return inner_->list(matching, limit, arrive({Operation::list, matching, limit, std::nullopt}, token));
}

std::optional<HistoryEntry> HeldHistoryStore::entry(const UUID& id, std::stop_token token)
{
    return inner_->entry(id, arrive({Operation::entry, std::nullopt, std::nullopt, id}, token));
}

void HeldHistoryStore::update(const HistoryEntry& entry, std::stop_token token)
{
    inner_->update(entry, arrive({Operation::update, std::nullopt, std::nullopt, entry.id}, token));
}

void HeldHistoryStore::deleteEntry(const UUID& id, std::stop_token token)
{
    inner_->deleteEntry(id, arrive({Operation::deleteEntry, std::nullopt, std::nullopt, id}, token));
}

void HeldHistoryStore::deleteAll(std::stop_token token)
{
    inner_->deleteAll(arrive({Operation::deleteAll, std::nullopt, std::nullopt, std::nullopt}, token));
}

} // namespace BrevitorKit::Testing
