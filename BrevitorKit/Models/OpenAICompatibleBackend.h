#pragma once

#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Server/EnvironmentLookup.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace BrevitorKit {

class LLMError;

// Answers each request with one chat-completion call to a server that speaks the OpenAI
// chat-completions format: the OpenAI API by default, or any server at another base URL.
// The key is optional; a backend that holds one sends it only to an https address or over
// plain http to this machine.
class OpenAICompatibleBackend final : public LLMBackend {
public:
    // Which body key carries the output limit; stored and exchanged as that key.
    enum class TokenLimitField { maxCompletionTokens, maxTokens };
    static constexpr std::array<TokenLimitField, 2> allTokenLimitFields = {
        TokenLimitField::maxCompletionTokens, TokenLimitField::maxTokens};
    // "max_completion_tokens" or "max_tokens".
    static std::string_view rawValue(TokenLimitField field);
    // The field of that exact text; none for any other.
    static std::optional<TokenLimitField> tokenLimitField(std::string_view rawValue);

    static constexpr std::string_view defaultBaseURL = "https://api.openai.com/v1";
    static constexpr std::int64_t defaultContextTokens = 128000;
    // The option that names the base URL, in the refusal to send a key there.
    static constexpr std::string_view baseURLOption = "base_url";

    OpenAICompatibleBackend(std::string baseURL, std::optional<std::string> apiKey, std::string model,
        std::int64_t contextTokens, TokenLimitField tokenLimitField, std::int64_t maxRetries,
        std::shared_ptr<HTTPTransport> transport, Sleep sleep = systemSleep);

    // An empty variable name gives a backend without a key; otherwise the variable must be
    // set and not empty (else missingAPIKey naming it), and its value is used untrimmed.
    // Two retries, the system transport and the system wait.
    static OpenAICompatibleBackend fromEnvironment(const EnvironmentLookup& environment, const std::string& apiKeyEnv,
        std::string baseURL, std::string model, std::int64_t contextTokens, TokenLimitField tokenLimitField);

    // "openai-compatible:" + model + "@" + the base URL's host (without its port), or the
    // whole base URL when it has no host.
    std::string name() const override;
    std::int64_t contextTokens() const override { return contextTokens_; }
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override;

    const std::string& baseURL() const { return baseURL_; }
    const std::optional<std::string>& apiKey() const { return apiKey_; }
    const std::string& model() const { return model_; }
    TokenLimitField tokenLimitField() const { return tokenLimitField_; }
    std::int64_t maxRetries() const { return maxRetries_; }
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }

    // The wire formats, on their own so that any input can be fed to them.
    // The request body as compact JSON: "model", "messages" and the output-limit key.
    static std::string requestBody(const LLMRequest& request, std::string_view model, TokenLimitField field);
    // A 2xx reply: the response, or decoding, refused or emptyResponse.
    static LLMResponse decodeReply(std::string_view body);
    // A status outside 200 to 299.
    static LLMError httpError(int status, std::string_view body, const HTTPResponse& response);

    // The "error" object of a failed reply, read leniently: a member of the wrong type is absent.
    struct ErrorDetail {
        std::optional<std::string> message;
        std::optional<std::string> type;
        std::optional<std::string> code;
        bool operator==(const ErrorDetail&) const = default;
    };
    // The detail of an error body: its "error", or that of the first element of an array of
    // such bodies; none otherwise.
    static std::optional<ErrorDetail> errorDetail(std::string_view body);

private:
    HTTPRequest makeURLRequest(const LLMRequest& request) const;
    LLMResponse attempt(const LLMRequest& request, const std::stop_token& token) const;

    std::string baseURL_;
    std::optional<std::string> apiKey_;
    std::string model_;
    TokenLimitField tokenLimitField_;
    std::int64_t maxRetries_;
    std::shared_ptr<HTTPTransport> transport_;
    Sleep sleep_;
    std::int64_t contextTokens_;
};

} // namespace BrevitorKit
