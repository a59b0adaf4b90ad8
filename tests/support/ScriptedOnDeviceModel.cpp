/*
 * Stands in for an on-device model by returning values set beforehand and logging what it is
 * asked. Replies and failures become steps in a queue that respond takes from the front, while
 * token counts come from one counter that stays in place until it is replaced. A single mutex
 * guards settings, script and logs, so a test can change or read them while another thread uses
 * the model.
 */
#include "support/ScriptedOnDeviceModel.h"

namespace BrevitorKit::Testing {

void ScriptedOnDeviceModel::setAvailability(OnDeviceAvailability availability)
{
    std::lock_guard lock(mutex_);
    availability_ = std::move(availability);
}

void ScriptedOnDeviceModel::setContextSize(std::optional<std::int64_t> size)
{
    std::lock_guard lock(mutex_);
    contextSize_ = size;
}

void ScriptedOnDeviceModel::countAs(std::optional<std::int64_t> count)
{
    // The parameter hides the method of the same name, so this-> is needed to reach it.
    this->count([count](const std::string&, std::stop_token) { return count; });
}

void ScriptedOnDeviceModel::count(Counter counter)
{
    std::lock_guard lock(mutex_);
    counter_ = std::move(counter);
}

void ScriptedOnDeviceModel::reply(OnDeviceReply reply)
{
    then([reply = std::move(reply)](const auto&, const auto&, std::int64_t, std::stop_token) { return reply; });
}

void ScriptedOnDeviceModel::fail(std::exception_ptr failure)
{
    then([failure](const auto&, const auto&, std::int64_t, std::stop_token) -> OnDeviceReply {
        std::rethrow_exception(failure);
    });
}

void ScriptedOnDeviceModel::then(Step step)
{
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(step));
}

std::vector<std::string> ScriptedOnDeviceModel::countedTexts() const
{
    std::lock_guard lock(mutex_);
    return counted_;
}

std::vector<ScriptedOnDeviceModel::Asked> ScriptedOnDeviceModel::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

OnDeviceAvailability ScriptedOnDeviceModel::availability() const
{
    std::lock_guard lock(mutex_);
    return availability_;
}

std::optional<std::int64_t> ScriptedOnDeviceModel::contextSize() const
{
    std::lock_guard lock(mutex_);
    return contextSize_;
}

std::optional<std::int64_t> ScriptedOnDeviceModel::tokenCount(const std::string& text, std::stop_token token)
{
    // A copy is called once the lock is released, so a counter may use this object's other
    // methods, and replacing it meanwhile does not disturb the call under way.
    Counter counter;
    {
        std::lock_guard lock(mutex_);
        counted_.push_back(text);
        counter = counter_;
    }
    return counter(text, token);
}

OnDeviceReply ScriptedOnDeviceModel::respond(const std::optional<std::string>& instructions, const std::string& prompt,
    std::int64_t maxOutputTokens, std::stop_token token)
{
    Step step;
    {
        std::lock_guard lock(mutex_);
        // Logged before the step runs, so a call that then throws still shows up in asked().
        asked_.push_back({instructions, prompt, maxOutputTokens});
        if (!script_.empty()) {
            step = std::move(script_.front());
            script_.pop_front();
        }
    }
    // An empty Step means the script had run out; calling it would throw std::bad_function_call.
    if (!step) return OnDeviceReply{"Reply.", std::nullopt, std::nullopt};
    return step(instructions, prompt, maxOutputTokens, token);
}

} // namespace BrevitorKit::Testing
