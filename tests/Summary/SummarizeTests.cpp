#include "BrevitorKit/Summary/Summarize.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Summary/SummaryPrompt.h"
#include "support/GeneratedText.h"
#include "support/ScriptedBackend.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using BrevitorKit::Testing::ScriptedBackend;

namespace {

using BrevitorKit::Testing::repeated;

TEST(Summarize, RoughSizeCheckAgainstTheContext)
{
    struct Case {
        const char* name;
        std::string text;
        std::int64_t contextTokens;
        std::optional<std::pair<std::int64_t, std::int64_t>> tooLong;
    };
    const Case cases[] = {
        {"well within", std::string(40000, 'x'), 50000, std::nullopt},
        {"over 80 %", std::string(40000, 'x'), 12000, std::pair<std::int64_t, std::int64_t>{10000, 9600}},
        {"equal to the limit", std::string(40000, 'x'), 12500, std::nullopt},
        {"rounded down on both sides", std::string(40003, 'x'), 12501, std::nullopt},
        {"one character over", std::string(40004, 'x'), 12501, std::pair<std::int64_t, std::int64_t>{10001, 10000}},
        // Characters, not bytes: each is a letter and a combining accent.
        {"characters counted", repeated("e\u0301", 40000), 12500, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedBackend backend(c.contextTokens);
        if (c.tooLong) {
            try {
                summarize(c.text, backend, 800, {});
                FAIL() << "expected inputTooLong";
            } catch (const LLMError& error) {
                EXPECT_EQ(error, LLMError::inputTooLong(c.tooLong->first, c.tooLong->second));
            }
            EXPECT_EQ(backend.callCount(), 0u);
        } else {
            EXPECT_NO_THROW(summarize(c.text, backend, 800, {}));
            EXPECT_EQ(backend.callCount(), 1u);
        }
    }
}

TEST(Summarize, OneBulletCallWithoutATaskAndItsResponseUnchanged)
{
    const LLMResponse response{"  - One point.\n", 40, 5, true, "slow"};
    ScriptedBackend backend(8192);
    backend.answer(response);

    EXPECT_EQ(summarize("The text.", backend, 800, {}), response);

    const SummaryPrompt bullets(SummaryStyle::bullets);
    ASSERT_EQ(backend.callCount(), 1u);
    EXPECT_EQ(backend.requests()[0], (LLMRequest{bullets.system(), bullets.user("The text."), 800, std::nullopt}));
}

TEST(Summarize, BackendFailuresPassThrough)
{
    ScriptedBackend backend(8192);
    backend.fail(std::make_exception_ptr(LLMError::overloaded()));
    try {
        summarize("The text.", backend, 800, {});
        FAIL() << "expected the backend's failure";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::overloaded());
    }
}

TEST(Summarize, OnceStoppedEveryFailureIsACancellation)
{
    struct Case {
        const char* name;
        std::string text;
        bool backendFails;
    };
    for (const auto& c : {Case{"too long", std::string(40000, 'x'), false}, Case{"backend fails", "The text.", true}}) {
        SCOPED_TRACE(c.name);
        std::stop_source source;
        ScriptedBackend backend(12000);
        if (c.backendFails) {
            backend.then([&](const LLMRequest&, std::stop_token) -> LLMResponse {
                source.request_stop();
                throw LLMError::transport("aborted");
            });
        } else {
            source.request_stop();
        }
        EXPECT_THROW(summarize(c.text, backend, 800, source.get_token()), Cancelled);
    }
}

} // namespace
