#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

// A stream of values from producer threads to one consumer. It ends when the producer
// finishes it (optionally with a failure) or the consumer cancels it. Bounded channels
// either make the producer wait for room or drop the oldest value ("keeps the newest N").
template <typename T>
class Channel {
public:
    enum class WhenFull { wait, dropOldest };
    static constexpr std::size_t unbounded = std::numeric_limits<std::size_t>::max();

    explicit Channel(std::size_t capacity = unbounded, WhenFull whenFull = WhenFull::wait)
        : capacity_(capacity == 0 ? 1 : capacity), whenFull_(whenFull)
    {
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // What became of an offered value.
    struct Delivery {
        bool accepted = false;        // false once the channel has ended or was cancelled
        bool replacedWaiting = false; // a full dropOldest channel discarded a waiting value for it
    };

    // Offers one value. Returns false, dropping the value, once the channel has ended or the
    // consumer cancelled it. Throws Cancelled when the token stops while waiting for room.
    bool send(T value, std::stop_token token = {}) { return deliver(std::move(value), token).accepted; }

    // Like send, and says whether a waiting value was dropped to make room.
    Delivery deliver(T value, std::stop_token token = {})
    {
        std::unique_lock lock(mutex_);
        if (whenFull_ == WhenFull::wait) {
            changed_.wait(lock, token, [&] { return ended_ || values_.size() < capacity_; });
            if (token.stop_requested() && !ended_ && values_.size() >= capacity_) throw Cancelled();
        }
        if (ended_) return {};
        Delivery delivery{true, false};
        if (values_.size() >= capacity_) {
            values_.pop_front();
            ++dropped_;
            delivery.replacedWaiting = true;
        }
        values_.push_back(std::move(value));
        changed_.notify_all();
        return delivery;
    }

    // Ends the stream after the values already sent; a failure is thrown to the consumer
    // once it has read them.
    void finish(std::exception_ptr failure = nullptr)
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        failure_ = failure;
        changed_.notify_all();
    }

    // The consumer gives up: pending values are dropped and producers stop at their next send.
    void cancel()
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        cancelled_ = true;
        values_.clear();
        changed_.notify_all();
    }

    // The next value, or none when the stream has ended. Rethrows the producer's failure at
    // the end; throws Cancelled when the token stops while waiting.
    std::optional<T> receive(std::stop_token token = {})
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, token, [&] { return ended_ || !values_.empty(); });
        if (!values_.empty()) {
            T value = std::move(values_.front());
            values_.pop_front();
            changed_.notify_all();
            return value;
        }
        if (!ended_) throw Cancelled();
        if (failure_ && !cancelled_) {
            auto failure = failure_;
            failure_ = nullptr;
            std::rethrow_exception(failure);
        }
        return std::nullopt;
    }

    bool isCancelled() const
    {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

    // How many values a full dropOldest channel has discarded.
    std::size_t droppedCount() const
    {
        std::lock_guard lock(mutex_);
        return dropped_;
    }

private:
    const std::size_t capacity_;
    const WhenFull whenFull_;
    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<T> values_;
    bool ended_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
    std::size_t dropped_ = 0;
};

} // namespace BrevitorKit
