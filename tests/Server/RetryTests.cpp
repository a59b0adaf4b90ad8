/*
 * Checks the three decisions behind repeating a failed request: whether the failure is worth a
 * retry, how long to wait, and what a Retry-After header says. The delay comes from the server's
 * figure when it is usable and from doubling backoff otherwise. Tables hold the edge values of
 * each.
 */
#include "BrevitorKit/Server/Retry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;

namespace {

TEST(Retry, OnlyRateLimitsTransportOverloadAndServerErrorsAreRetried)
{
    EXPECT_TRUE(Retry::isRetryable(LLMError::rateLimited(std::nullopt)));
    EXPECT_TRUE(Retry::isRetryable(LLMError::transport("lost")));
    EXPECT_TRUE(Retry::isRetryable(LLMError::overloaded()));
    // With 499 refused below, this puts the edge for server failures at status 500.
    EXPECT_TRUE(Retry::isRetryable(LLMError::server(500, "")));
    EXPECT_FALSE(Retry::isRetryable(LLMError::server(499, "")));
    EXPECT_FALSE(Retry::isRetryable(LLMError::unauthorized("")));
    EXPECT_FALSE(Retry::isRetryable(LLMError::decoding("")));
    EXPECT_FALSE(Retry::isRetryable(LLMError::emptyResponse()));
}

TEST(Retry, DelayIsRetryAfterOrDoublingBackoff)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        LLMError failure;
        std::int64_t retriesDone;
        double seconds;
    };
    // Backoff is 2^retriesDone seconds: 1, 2, 4 and so on up to 2^63, then 0 from 64 retries. A
    // server figure of 0 is obeyed even after three retries, where backoff would give 8. A huge
    // finite figure is cut to longestWait, while infinite, NaN and negative ones fall back to
    // backoff.
    const Case cases[] = {
        {LLMError::rateLimited(7.0), 0, 7},
        {LLMError::rateLimited(0.0), 3, 0},
        {LLMError::rateLimited(1e300), 0, Retry::longestWait},
        {LLMError::rateLimited(infinity), 1, 2},
        {LLMError::rateLimited(nan), 1, 2},
        {LLMError::rateLimited(-4.0), 2, 4},
        {LLMError::rateLimited(std::nullopt), 0, 1},
        {LLMError::server(503, ""), 1, 2},
        {LLMError::transport(""), 63, std::ldexp(1.0, 63)},
        {LLMError::transport(""), 64, 0},
        {LLMError::overloaded(), std::numeric_limits<std::int64_t>::max(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Retry::delay(c.failure, c.retriesDone), c.seconds) << static_cast<int>(c.failure.kind()) << " " << c.retriesDone;
}

TEST(Retry, UncappedDelayWaitsWhatIsAskedUnlessTheClockCannotHoldIt)
{
    struct Case {
        double retryAfter;
        double seconds;
    };
    // One retry is done, so a refused figure shows up as 2. A 64-bit count of nanoseconds ends
    // near 9.2e9 seconds: 1e9 fits, 1e12 does not.
    const Case cases[] = {
        {7, 7},
        {86400, 86400},
        {1e9, 1e9},
        {1e12, 2},
        {1e300, 2},
        {std::numeric_limits<double>::infinity(), 2},
        {-1, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Retry::delay(LLMError::rateLimited(c.retryAfter), 1, Retry::uncapped), c.seconds) << c.retryAfter;
}

TEST(Retry, RetryAfterIsADecimalNumberOfSeconds)
{
    struct Case {
        std::optional<std::string> field;
        std::optional<double> seconds;
    };
    // Only plain digits with an optional point count, with spaces around them ignored. Four
    // hundred nines are well formed but exceed the range of a double.
    const Case cases[] = {
        {"7", 7.0},
        {" 0.5 ", 0.5},
        {"0", 0.0},
        {"120.", 120.0},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"-3", std::nullopt},
        {"+3", std::nullopt},
        {"1e3", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {".", std::nullopt},
        {"1.2.3", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {std::string(400, '9'), std::nullopt},
    };
    for (const auto& c : cases) {
        HTTPResponse response;
        response.statusCode = 429;
        // Leaving the header unset keeps a missing field apart from an empty one; both must give
        // no value.
        if (c.field) response.headers.set("Retry-After", *c.field);
        EXPECT_EQ(Retry::retryAfter(response), c.seconds) << c.field.value_or("(none)");
    }
}

} // namespace
