#pragma once

#include "BrevitorKit/Common/LocalizedError.h"
#include "BrevitorKit/Models/ModelUnavailableReason.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// The failures of a language-model backend or a Glanceway server client. what() is the
// fixed user message of the case; the payload stays with the failure for code that routes on it.
class LLMError : public LocalizedError {
public:
    enum class Kind {
        missingAPIKey,
        unauthorized,
        rateLimited,
        invalidRequest,
        server,
        refused,
        decoding,
        transport,
        inputTooLong,
        modelUnavailable,
        contentBlocked,
        unsupportedRequest,
        onDevice,
        overloaded,
        emptyResponse,
        unsupportedLanguage,
    };

    static constexpr std::string_view contentBlockedMessage =
        "Glanceway doesn't summarize sexual content or graphic violence, so this recording was stopped.";

    static LLMError missingAPIKey(std::string envVar);
    static LLMError unauthorized(std::string text);
    static LLMError rateLimited(std::optional<double> retryAfter);
    static LLMError invalidRequest(std::string text);
    static LLMError server(int status, std::string message);
    static LLMError refused(std::optional<std::string> category);
    static LLMError decoding(std::string text);
    static LLMError transport(std::string text);
    static LLMError inputTooLong(std::int64_t estimatedTokens, std::int64_t limit);
    static LLMError modelUnavailable(ModelUnavailableReason reason);
    static LLMError contentBlocked(std::string text);
    static LLMError unsupportedRequest(std::string text);
    static LLMError onDevice(std::string text);
    static LLMError overloaded();
    static LLMError emptyResponse();
    static LLMError unsupportedLanguage();

    Kind kind() const { return kind_; }
    // The text payload: the variable's name, the server's message or the case's own text;
    // empty for cases without one.
    const std::string& text() const { return text_; }
    std::optional<double> retryAfter() const { return retryAfter_; }
    // The HTTP status of `server`; 0 otherwise.
    int status() const { return status_; }
    const std::optional<std::string>& category() const { return category_; }
    std::int64_t estimatedTokens() const { return estimatedTokens_; }
    std::int64_t limit() const { return limit_; }
    const std::optional<ModelUnavailableReason>& reason() const { return reason_; }

    bool operator==(const LLMError& other) const;

    struct Payload {
        std::string text;
        std::optional<double> retryAfter;
        int status = 0;
        std::optional<std::string> category;
        std::int64_t estimatedTokens = 0;
        std::int64_t limit = 0;
        std::optional<ModelUnavailableReason> reason;
    };

private:
    LLMError(Kind kind, Payload payload);
    static std::string describe(Kind kind, const Payload& payload);

    Kind kind_;
    std::string text_;
    std::optional<double> retryAfter_;
    int status_;
    std::optional<std::string> category_;
    std::int64_t estimatedTokens_;
    std::int64_t limit_;
    std::optional<ModelUnavailableReason> reason_;
};

} // namespace BrevitorKit
