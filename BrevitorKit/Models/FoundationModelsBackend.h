#pragma once

#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Models/OnDeviceModel.h"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>

namespace BrevitorKit {

class LLMError;

// The result of a short speed test of the on-device model.
struct OnDeviceBenchmark {
    std::int64_t outputTokens = 0;
    double seconds = 0;

    // outputTokens / seconds, or 0 when no time passed.
    double tokensPerSecond() const { return seconds > 0 ? static_cast<double>(outputTokens) / seconds : 0; }

    bool operator==(const OnDeviceBenchmark&) const = default;
};

// Answers each request with the on-device model: checks that it can run, fits the prompt
// and the output into its context, and turns every failure of the model into an LLMError.
class FoundationModelsBackend final : public LLMBackend {
public:
    // The context assumed when the model reports none, or a size below 1.
    static constexpr std::int64_t fallbackContextTokens = 4096;

    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit FoundationModelsBackend(
        std::shared_ptr<OnDeviceModel> model, Clock clock = [] { return std::chrono::steady_clock::now(); });

    std::string name() const override { return "apple:on-device"; }
    std::int64_t contextTokens() const override;
    OnDeviceAvailability availability() const { return model_->availability(); }
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override;

    // Times one fixed request on the clock given at construction.
    OnDeviceBenchmark benchmark(std::stop_token token);

    // Any failure of the model, with the estimate and the context size in use, as an LLMError.
    static LLMError mapError(const std::exception_ptr& failure, std::int64_t inputTokens, std::int64_t contextTokens);

    const std::shared_ptr<OnDeviceModel>& model() const { return model_; }

private:
    std::int64_t countTokens(const std::string& text, const std::stop_token& token) const;

    std::shared_ptr<OnDeviceModel> model_;
    Clock clock_;
};

} // namespace BrevitorKit
