#pragma once

#include "BrevitorKit/Server/ExtrasProviding.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace BrevitorKit {

// The Glanceway server's extras and feedback requests: one JSON request per operation, sent
// with the account key. Nothing is retried; the caller decides what to show. Immutable, so
// it can be shared and used from several threads at once.
class ExtrasClient final : public ExtrasProviding {
public:
    ExtrasClient(std::string baseURL, std::string accountKey, std::shared_ptr<HTTPTransport> transport);

    const std::string& baseURL() const { return baseURL_; }
    const std::string& accountKey() const { return accountKey_; }
    const std::shared_ptr<HTTPTransport>& transport() const { return transport_; }

    AskAnswer ask(const std::string& question, const std::string& summary, const std::vector<std::string>& passages,
        std::stop_token token) const override;
    TranslatedText translateSummary(const std::string& summary, const std::string& into,
        std::stop_token token) const override;
    TranslatedParagraphs translateTranscript(const std::vector<std::string>& paragraphs,
        const std::vector<std::string>& context, const std::string& into, std::stop_token token) const override;
    TranslatedText minutesNotes(const std::string& part, std::int64_t index, std::int64_t total,
        std::stop_token token) const override;
    TranslatedText minutes(const std::string& part, const std::vector<std::string>& notes,
        std::stop_token token) const override;
    // 400 and 429 become a FeedbackError with the server's showable message, else
    // "That couldn't be sent. Try again."; every other failure passes unchanged.
    void sendFeedback(const Feedback& feedback, std::stop_token token) const override;

private:
    // Posts the JSON object `body` to `path` and returns the reply object; a reply that is not
    // a JSON object reads as an empty one. A failed status becomes an LLMError; a transport
    // failure reaches the caller unchanged.
    nlohmann::json send(const std::string& path, std::string body, double timeout, std::stop_token token) const;

    std::string baseURL_;
    std::string accountKey_;
    std::shared_ptr<HTTPTransport> transport_;
};

} // namespace BrevitorKit
