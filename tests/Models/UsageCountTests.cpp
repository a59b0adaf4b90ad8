#include "BrevitorKit/Models/AnthropicBackend.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/OpenAICompatibleBackend.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/RedirectingTransport.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <variant>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

class UsageCountTest : public ServerStandInTest {
protected:
    // Each backend that reads token counts, with its reply around a "usage" object written
    // as text, so that numbers reach the backend exactly as a server wrote them.
    struct Backend {
        const char* name;
        std::function<std::unique_ptr<LLMBackend>()> make;
        std::function<std::string(const std::string& usage)> reply;
    };

    std::vector<Backend> backends()
    {
        const Sleep noWait = [](double, std::stop_token) {};
        auto anthropic = std::make_shared<RedirectingTransport>("https://api.anthropic.com", server.baseURL());
        auto openai = std::make_shared<RedirectingTransport>(server.baseURL(), server.baseURL());
        return {
            {"server",
                [this, noWait] {
                    return std::make_unique<ProxyBackend>(
                        server.baseURL(), "key-1", 50000, 0, std::make_shared<CurlTransport>(), noWait);
                },
                [](const std::string& usage) {
                    return R"({"text": "Done.", "usage": {"input_tokens": )" + usage + R"(, "output_tokens": 2}})";
                }},
            {"anthropic",
                [anthropic, noWait] {
                    return std::make_unique<AnthropicBackend>("sk-ant-1", "claude-test", "high", 0, anthropic, noWait);
                },
                [](const std::string& usage) {
                    return R"({"content": [{"type": "text", "text": "Done."}], "usage": {"input_tokens": )" + usage
                        + R"(, "output_tokens": 2}})";
                }},
            {"openai-compatible",
                [this, openai, noWait] {
                    return std::make_unique<OpenAICompatibleBackend>(server.url("v1"), "sk-1", "gpt-test", 64000,
                        OpenAICompatibleBackend::TokenLimitField::maxTokens, 0, openai, noWait);
                },
                [](const std::string& usage) {
                    return R"({"choices": [{"message": {"content": "Done."}}], "usage": {"prompt_tokens": )" + usage
                        + R"(, "completion_tokens": 2}})";
                }},
        };
    }

    static LLMRequest request()
    {
        LLMRequest request;
        request.prompt = "Summarise this.";
        request.maxOutputTokens = 100;
        request.task = SummaryTask {SummaryTask::Single {"The document."}, SummaryStyle::brief};
        return request;
    }
};

// The count only informs: no number, however written, costs the user the reply; only a value
// that is not a number fails it.
TEST_F(UsageCountTest, AnIntegralNumberIsItsCountAndOtherNumbersAreMissing)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::string written;
        std::optional<std::int64_t> count;
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"3", 3},
        {"3.0", 3},
        {"30e-1", 3},
        {"0.0", 0},
        {"3.5", std::nullopt},
        {"-1", std::nullopt},
        {"-3.0", std::nullopt},
        {"1e20", largest},
        {"99999999999999999999999", largest},
        {"null", std::nullopt},
        {R"("3")", std::nullopt, true},
        {"true", std::nullopt, true},
    };
    for (const Backend& backend : backends()) {
        const auto model = backend.make();
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(backend.name) + " " + c.written);
            server.setDefault(StandInReply::text(200, backend.reply(c.written), "application/json"));
            std::variant<LLMResponse, LLMError> outcome = LLMError::decoding("not run");
            try {
                outcome = model->complete(request(), {});
            } catch (const LLMError& error) {
                outcome = error;
            }
            const auto* failure = std::get_if<LLMError>(&outcome);
            if (c.fails) {
                EXPECT_TRUE(failure && failure->kind() == LLMError::Kind::decoding);
                continue;
            }
            if (failure) {
                ADD_FAILURE() << failure->what();
                continue;
            }
            const LLMResponse& response = std::get<LLMResponse>(outcome);
            EXPECT_EQ(response.text, "Done.");
            EXPECT_EQ(response.inputTokens, c.count);
            EXPECT_EQ(response.outputTokens, 2);
        }
    }
}

} // namespace
