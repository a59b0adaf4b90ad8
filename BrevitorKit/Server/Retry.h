#pragma once

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Server/HTTPTransport.h"
#include "BrevitorKit/Models/LLMError.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <utility>

// The one retry rule of the network backends: retry only a rate limit, a transport failure,
// an overload or a server status of 500 or more; stop when the retries allowed are used up
// or the work is cancelled; wait the server's "retry-after" when given, else 1, 2, 4, ... s.
namespace BrevitorKit::Retry {

// The longest wait a "retry-after" can ask of the Glanceway server's clients; a server
// asking more waits this long. The model APIs' backends wait what they are asked, uncapped.
inline constexpr double longestWait = 60;
inline constexpr std::optional<double> uncapped = std::nullopt;

bool isRetryable(const LLMError& failure);

// Seconds to wait before the next attempt, after `retriesDone` retries: the failure's
// retry-after (at most `cap`, when there is one) for a rate limit that gives one, else 2 to
// the power of retriesDone, and 0 once that count exceeds 63. A retry-after that cannot be
// expressed as a wait (negative, not finite, beyond what the steady clock can hold) falls
// back to the doubling.
double delay(const LLMError& failure, std::int64_t retriesDone, std::optional<double> cap = longestWait);

// The reply's "retry-after" read as a decimal number of seconds. Absent, not such a number
// (an HTTP date, say), negative or not finite gives none.
std::optional<double> retryAfter(const HTTPResponse& response);

// Runs `attempt` until it succeeds or fails for good, waiting through `sleep` between tries.
// A negative maxRetries counts as 0. Once the token is stopped every failure is Cancelled;
// a failing wait fails the call with the wait's failure. `cap` bounds a retry-after as in delay.
template <typename Attempt>
auto withRetries(std::int64_t maxRetries, const Sleep& sleep, const std::stop_token& token, Attempt&& attempt,
    std::optional<double> cap = longestWait) -> decltype(attempt())
{
    const std::int64_t limit = maxRetries < 0 ? 0 : maxRetries;
    for (std::int64_t retriesDone = 0;; ++retriesDone) {
        std::optional<LLMError> failure;
        try {
            return attempt();
        } catch (const LLMError& error) {
            if (token.stop_requested()) throw Cancelled();
            if (!isRetryable(error) || retriesDone >= limit) throw;
            failure = error;
        } catch (...) {
            if (token.stop_requested()) throw Cancelled();
            throw;
        }
        try {
            sleep(delay(*failure, retriesDone, cap), token);
        } catch (...) {
            if (token.stop_requested()) throw Cancelled();
            throw;
        }
        throwIfCancelled(token);
    }
}

} // namespace BrevitorKit::Retry
