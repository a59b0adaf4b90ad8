#pragma once

#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Server/HTTPTransport.h"
#include "BrevitorKit/Models/LLMBackend.h"

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace BrevitorKit {

class LLMError;

// The backend that runs every summarisation step on the Glanceway server's completion
// endpoint. The server owns the prompts: this backend sends the request's task and output
// limit, never its system or prompt texts, and refuses a request without a task.
class ProxyBackend final : public LLMBackend {
public:
    static constexpr std::string_view defaultBaseURL = "https://api.glanceway.app";
    static constexpr std::int64_t defaultMaxChunkTokens = 90000;
    // The version of the server contract this client speaks.
    static constexpr std::int64_t contractVersion = 1;

    // Stores the arguments unchanged. A negative maxRetries counts as 0.
    ProxyBackend(std::string baseURL, std::string accountKey, std::int64_t maxChunkTokens, std::int64_t maxRetries,
        std::shared_ptr<HTTPTransport> transport, Sleep sleep = systemSleep);

    // Asks the server for its configuration (GET "v1/config", retried like a completion) and
    // builds a backend with the chunk size it announces. Fails with unsupportedRequest when
    // the server speaks another contract, and with decoding when the chunk size it announces
    // is below minimumMaxChunkTokens.
    static ProxyBackend connect(std::string baseURL, std::string accountKey, std::int64_t maxRetries,
        std::shared_ptr<HTTPTransport> transport, Sleep sleep, std::stop_token token);

    // The smallest chunk size connect accepts: below it the summariser's default chunker
    // (1024 tokens reserved, 100 of overlap, a body of at least 64) cannot be built.
    static constexpr std::int64_t minimumMaxChunkTokens = 164;

    std::string name() const override { return "proxy"; }
    // maxChunkTokens + 1024, held at the integer limits rather than overflowing.
    std::int64_t contextTokens() const override;
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override;

    // One try of a completion, without retries.
    LLMResponse attempt(const SummaryTask& task, std::int64_t maxOutputTokens, std::stop_token token) const;
    // The configuration reply: the server's contract and the largest chunk it accepts.
    struct ConfigBody {
        std::int64_t contract = 0;
        std::int64_t maxChunkTokens = 0;
    };
    // One configuration request, without retries.
    ConfigBody fetchConfig(std::stop_token token) const;

    const std::string& baseURL() const { return baseURL_; }
    const std::string& accountKey() const { return accountKey_; }
    std::int64_t maxChunkTokens() const { return maxChunkTokens_; }
    std::int64_t maxRetries() const { return maxRetries_; }
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }

private:
    HTTPRequest makeURLRequest(const SummaryTask& task, std::int64_t maxOutputTokens) const;
    HTTPReply send(const HTTPRequest& request, std::stop_token token) const;
    LLMError httpError(int status, const std::string& body, const HTTPResponse& response,
        const std::string& sentText) const;
    static std::string bodyText(const std::string& body, int status);

    std::string baseURL_;
    std::string accountKey_;
    std::int64_t maxRetries_;
    std::shared_ptr<HTTPTransport> transport_;
    Sleep sleep_;
    std::int64_t maxChunkTokens_;
};

} // namespace BrevitorKit
