#pragma once

#include "BrevitorKit/Models/LLMBackend.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

namespace BrevitorKit::Testing {

// An LLMBackend that records every request and answers from a script, one step per call.
// A step may answer, fail, or do anything else first (cancel the caller, wait for a stop).
// Once the script is used up, each call is answered with "reply N" (N counted from 1).
class ScriptedBackend : public LLMBackend {
public:
    using Step = std::function<LLMResponse(const LLMRequest&, std::stop_token)>;

    explicit ScriptedBackend(std::int64_t contextTokens = 8192) : contextTokens_(contextTokens) {}

    void answer(LLMResponse response);
    void answer(std::string text) { answer(LLMResponse{std::move(text), std::nullopt, std::nullopt, false, std::nullopt}); }
    void fail(std::exception_ptr failure);
    void then(Step step);

    std::vector<LLMRequest> requests() const;
    std::size_t callCount() const;

    std::string name() const override { return "scripted"; }
    std::int64_t contextTokens() const override { return contextTokens_; }
    LLMResponse complete(const LLMRequest& request, std::stop_token token) override;

private:
    const std::int64_t contextTokens_;
    mutable std::mutex mutex_;
    std::deque<Step> script_;
    std::vector<LLMRequest> requests_;
};

} // namespace BrevitorKit::Testing
