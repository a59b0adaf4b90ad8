/*
 * Decides whether a failed call is worth another try and how long to wait first. retryAfter()
 * turns a reply's header text into seconds; delay() later reads such a value back from the failure
 * and falls back to doubling when it is missing or unusable. The functions share no mutable state,
 * so the caller keeps the retry count.
 */
#include "BrevitorKit/Server/Retry.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string_view>

namespace BrevitorKit::Retry {

bool isRetryable(const LLMError& failure)
{
    switch (failure.kind()) {
    case LLMError::Kind::rateLimited:
    case LLMError::Kind::transport:
    case LLMError::Kind::overloaded:
        return true;
    case LLMError::Kind::server:
        // The status decides here: 503 is retried, 404 is final.
        return failure.status() >= 500;
    default:
        return false;
    }
}

double delay(const LLMError& failure, std::int64_t retriesDone, std::optional<double> cap)
{
    if (failure.kind() == LLMError::Kind::rateLimited) {
        // A value from elsewhere than retryAfter() may be odd: only a usable one is waited.
        static const double expressible =
            std::chrono::duration<double>(std::chrono::steady_clock::duration::max()).count();
        if (const auto seconds = failure.retryAfter(); seconds && std::isfinite(*seconds) && *seconds >= 0) {
            // With a cap of 60, a requested 120 becomes 60 and a requested 5 stays 5.
            if (cap) return std::min(*seconds, *cap);
            if (*seconds < expressible) return *seconds;
        }
    }
    if (retriesDone < 0 || retriesDone > 63) return 0;
    // 2 to the power of the count: 0 gives 1 second, 3 gives 8.
    return std::ldexp(1.0, static_cast<int>(retriesDone));
}

std::optional<double> retryAfter(const HTTPResponse& response)
{
    const auto field = response.value("retry-after");
    if (!field) return std::nullopt;
    std::string_view text = *field;
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Digits with an optional fraction; no sign, exponent, "inf" or "nan".
    const bool decimal = !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos
        && text.find_first_of("0123456789") != std::string_view::npos;
    if (!decimal) return std::nullopt;
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
    // The character filter lets "1.2.3" through; parsing stops at the second dot, so the end check
    // refuses it.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds)) return std::nullopt;
    return seconds;
}

} // namespace BrevitorKit::Retry
