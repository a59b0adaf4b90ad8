#pragma once

#include "BrevitorKit/History/HistoryStore.h"
#include "BrevitorKit/History/InMemoryHistoryStore.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace BrevitorKit::Testing {

// A history store in front of another one. Each operation passes its calls on (the default),
// holds them until the test releases or fails each one, or fails them at once with a given
// error. Calls are numbered across all operations in the order they arrive. A held call ends
// with Cancelled when its token stops, unless the store is told to let held calls finish, as a
// store that has begun its statement does.
class HeldHistoryStore : public HistoryStore {
public:
    enum class Operation { insert, list, entry, update, deleteEntry, deleteAll };

    // What one call was given.
    struct Call {
        Operation operation = Operation::list;
        std::optional<std::string> matching; // list
        std::optional<std::int64_t> limit; // list
        std::optional<UUID> id; // entry, update, insert, deleteEntry
    };

    explicit HeldHistoryStore(std::shared_ptr<HistoryStore> inner = std::make_shared<InMemoryHistoryStore>());

    const std::shared_ptr<HistoryStore>& inner() const { return inner_; }

    // What later calls of the operation do.
    void pass(Operation operation);
    void hold(Operation operation);
    void failWith(Operation operation, std::exception_ptr failure);
    template <typename Error> void failWith(Operation operation, Error error)
    {
        failWith(operation, std::make_exception_ptr(std::move(error)));
    }
    // Held calls go on to the inner store when their token stops, instead of ending.
    void letHeldCallsFinish(bool finish);

    // Lets held call `index` go on to the inner store, or throw `failure`.
    void release(std::size_t index);
    void fail(std::size_t index, std::exception_ptr failure);
    template <typename Error> void fail(std::size_t index, Error error)
    {
        fail(index, std::make_exception_ptr(std::move(error)));
    }

    std::vector<Call> calls() const;
    // The numbers of the calls of that operation so far.
    std::vector<std::size_t> callsOf(Operation operation) const;
    // Waits until `count` calls of the operation arrived; false after `limitMs` (a safety net).
    bool waitForCalls(Operation operation, std::size_t count, int limitMs = 10000) const;

    using HistoryStore::list;
    void insert(const HistoryEntry& entry, std::stop_token token) override;
    std::vector<HistoryEntry> list(
        const std::optional<std::string>& matching, std::optional<std::int64_t> limit, std::stop_token token) override;
    std::optional<HistoryEntry> entry(const UUID& id, std::stop_token token) override;
    void update(const HistoryEntry& entry, std::stop_token token) override;
    void deleteEntry(const UUID& id, std::stop_token token) override;
    void deleteAll(std::stop_token token) override;

private:
    struct Mode {
        bool held = false;
        std::exception_ptr failure;
    };
    struct Slot {
        Call call;
        bool arrived = false;
        bool released = false;
        std::exception_ptr failure;
    };

    // Records the call and waits as its operation says; returns the token to pass on.
    std::stop_token arrive(Call call, std::stop_token token);

    std::shared_ptr<HistoryStore> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    std::map<Operation, Mode> modes_;
    std::vector<Slot> slots_;
    std::size_t arrivedCount_ = 0;
    bool finishHeld_ = false;
};

} // namespace BrevitorKit::Testing
