#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace BrevitorKit {

// Values on their way from one producer thread to one consumer thread, handed over in
// batches: a waiting consumer is woken once the values queued weigh a batch (or the stream
// has ended) and then takes every value there is at once; a producer that has got a whole
// capacity ahead waits until the consumer takes them. Neither side wakes for each value,
// which matters when values are made faster than a thread can be woken. A value's weight
// is whatever the caller counts (bytes of sound, say).
template <typename T>
class BatchHandOver {
public:
    BatchHandOver(std::size_t batch, std::size_t capacity) : batch_(batch), capacity_(capacity < batch ? batch : capacity)
    {
    }
    BatchHandOver(const BatchHandOver&) = delete;
    BatchHandOver& operator=(const BatchHandOver&) = delete;

    // Offers a value; false, dropping it, once the consumer has cancelled. Throws Cancelled
    // when the token stops while waiting for room.
    bool send(T value, std::size_t weight, std::stop_token stop)
    {
        std::unique_lock lock(mutex_);
        if (weight_ >= capacity_) {
            producerWaiting_ = true;
            room_.wait(lock, stop, [&] { return cancelled_ || weight_ < capacity_; });
            producerWaiting_ = false;
            if (!cancelled_ && weight_ >= capacity_) throw Cancelled();
        }
        if (cancelled_) return false;
        queued_.push_back(std::move(value));
        weight_ += weight;
        if (consumerWaiting_ && weight_ >= batch_) ready_.notify_one();
        return true;
    }

    // Ends the stream after the values already sent; the failure reaches the consumer once
    // it has taken them.
    void finish(std::exception_ptr failure = nullptr)
    {
        std::lock_guard lock(mutex_);
        if (ended_) return;
        ended_ = true;
        failure_ = failure;
        ready_.notify_one();
    }

    // The consumer gives up: what is queued is dropped and the producer stops at its next send.
    void cancel()
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        cancelled_ = true;
        queued_.clear();
        weight_ = 0;
        room_.notify_one();
    }

    // The next value, or none at the end; rethrows the producer's failure after its values.
    // Throws Cancelled when the token stops while waiting. One consumer only.
    std::optional<T> receive(std::stop_token token)
    {
        if (taken_.empty()) {
            std::unique_lock lock(mutex_);
            consumerWaiting_ = true;
            ready_.wait(lock, token, [&] { return ended_ || weight_ >= batch_; });
            consumerWaiting_ = false;
            if (queued_.empty()) {
                if (!ended_) throw Cancelled();
                if (failure_ && !cancelled_) std::rethrow_exception(std::exchange(failure_, nullptr));
                return std::nullopt;
            }
            taken_.swap(queued_);
            weight_ = 0;
            if (producerWaiting_) room_.notify_one();
        }
        T value = std::move(taken_.front());
        taken_.pop_front();
        return value;
    }

private:
    const std::size_t batch_;
    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable_any ready_;
    std::condition_variable_any room_;
    std::deque<T> queued_;
    std::size_t weight_ = 0;
    bool consumerWaiting_ = false;
    bool producerWaiting_ = false;
    bool ended_ = false;
    bool cancelled_ = false;
    std::exception_ptr failure_;
    // The consumer's own: the batch it took last, read without the lock.
    std::deque<T> taken_;
};

} // namespace BrevitorKit
