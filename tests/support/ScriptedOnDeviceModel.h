#pragma once

#include "BrevitorKit/Models/OnDeviceModel.h"

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace BrevitorKit::Testing {

// An OnDeviceModel whose availability, context size, token counts, replies and failures a
// test sets, and that records everything asked of it.
class ScriptedOnDeviceModel : public OnDeviceModel {
public:
    using Counter = std::function<std::optional<std::int64_t>(const std::string& text, std::stop_token)>;
    using Step = std::function<OnDeviceReply(
        const std::optional<std::string>& instructions, const std::string& prompt, std::int64_t limit, std::stop_token)>;

    struct Asked {
        std::optional<std::string> instructions;
        std::string prompt;
        std::int64_t maxOutputTokens = 0;
    };

    void setAvailability(OnDeviceAvailability availability);
    void setContextSize(std::optional<std::int64_t> size);
    // Every text counts as `count` tokens (none: the model cannot count).
    void countAs(std::optional<std::int64_t> count);
    void count(Counter counter);
    // The next respond answers, fails or runs the step; once the script is used up each one
    // answers "Reply." without counts.
    void reply(OnDeviceReply reply);
    void fail(std::exception_ptr failure);
    void then(Step step);

    std::vector<std::string> countedTexts() const;
    std::vector<Asked> asked() const;

    OnDeviceAvailability availability() const override;
    std::optional<std::int64_t> contextSize() const override;
    std::optional<std::int64_t> tokenCount(const std::string& text, std::stop_token token) override;
    OnDeviceReply respond(const std::optional<std::string>& instructions, const std::string& prompt,
        std::int64_t maxOutputTokens, std::stop_token token) override;

private:
    mutable std::mutex mutex_;
    OnDeviceAvailability availability_ = OnDeviceAvailability::available();
    std::optional<std::int64_t> contextSize_ = 4096;
    Counter counter_ = [](const std::string&, std::stop_token) { return std::nullopt; };
    std::deque<Step> script_;
    std::vector<std::string> counted_;
    std::vector<Asked> asked_;
};

} // namespace BrevitorKit::Testing
