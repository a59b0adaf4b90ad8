#pragma once

#include "BrevitorKit/Models/ModelUnavailableReason.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>

namespace BrevitorKit {

// Whether the on-device model can run, and why not.
class OnDeviceAvailability {
public:
    static OnDeviceAvailability available() { return OnDeviceAvailability(std::nullopt); }
    static OnDeviceAvailability unavailable(ModelUnavailableReason reason) { return OnDeviceAvailability(std::move(reason)); }

    bool isAvailable() const { return !reason_; }
    // The reason of `unavailable`; none when available.
    const std::optional<ModelUnavailableReason>& reason() const { return reason_; }

    bool operator==(const OnDeviceAvailability&) const = default;

private:
    explicit OnDeviceAvailability(std::optional<ModelUnavailableReason> reason) : reason_(std::move(reason)) {}

    std::optional<ModelUnavailableReason> reason_;
};

// What the model returned for one request.
struct OnDeviceReply {
    std::string text;
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;

    bool operator==(const OnDeviceReply&) const = default;
};

// The failures an on-device model may report. The backend turns each into an LLMError.
class OnDeviceModelError : public std::exception {
public:
    enum class Kind {
        contextExceeded,
        rateLimited,
        guardrail,
        refusal,
        unsupportedLanguage,
        timeout,
        modelNotReady,
        other,
    };

    // The text held more tokens than the context; the counts when the model gives them.
    static OnDeviceModelError contextExceeded(
        std::optional<std::int64_t> tokenCount = std::nullopt, std::optional<std::int64_t> contextSize = std::nullopt);
    // Too many requests; `resetTime` is when the model takes requests again, if it says.
    static OnDeviceModelError rateLimited(std::optional<std::chrono::system_clock::time_point> resetTime);
    static OnDeviceModelError guardrail();
    static OnDeviceModelError refusal();
    static OnDeviceModelError unsupportedLanguage();
    static OnDeviceModelError timeout();
    static OnDeviceModelError modelNotReady();
    static OnDeviceModelError other(std::string description);

    Kind kind() const { return kind_; }
    const std::optional<std::int64_t>& tokenCount() const { return tokenCount_; }
    const std::optional<std::int64_t>& contextSize() const { return contextSize_; }
    const std::optional<std::chrono::system_clock::time_point>& resetTime() const { return resetTime_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    OnDeviceModelError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}

    Kind kind_;
    std::string description_;
    std::optional<std::int64_t> tokenCount_;
    std::optional<std::int64_t> contextSize_;
    std::optional<std::chrono::system_clock::time_point> resetTime_;
};

// The seam to a language model that runs on this device.
class OnDeviceModel {
public:
    virtual ~OnDeviceModel() = default;

    virtual OnDeviceAvailability availability() const = 0;
    // The context window in tokens; none when the model does not report one.
    virtual std::optional<std::int64_t> contextSize() const = 0;
    // The model's own token count of the text; none when it cannot count.
    virtual std::optional<std::int64_t> tokenCount(const std::string& text, std::stop_token token) = 0;
    // One request in a conversation of its own, generating at most maxOutputTokens.
    virtual OnDeviceReply respond(const std::optional<std::string>& instructions, const std::string& prompt,
        std::int64_t maxOutputTokens, std::stop_token token) = 0;
};

} // namespace BrevitorKit
