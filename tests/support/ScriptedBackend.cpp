/*
 * Plays prepared steps back to callers of complete, one per call, and logs each request. Answers
 * and failures are both stored as steps, so they run in the order they were added. One mutex
 * guards the script and the log.
 */
#include "support/ScriptedBackend.h"

#include <string>

namespace BrevitorKit::Testing {

void ScriptedBackend::answer(LLMResponse response)
{
    then([response = std::move(response)](const LLMRequest&, std::stop_token) { return response; });
}

void ScriptedBackend::fail(std::exception_ptr failure)
{
    then([failure](const LLMRequest&, std::stop_token) -> LLMResponse { std::rethrow_exception(failure); });
}

void ScriptedBackend::then(Step step)
{
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(step));
}

std::vector<LLMRequest> ScriptedBackend::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t ScriptedBackend::callCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

LLMResponse ScriptedBackend::complete(const LLMRequest& request, std::stop_token token)
{
    // The step leaves the script under the lock but runs after its release, so it may block, or
    // call requests() or then(), without deadlock.
    Step step;
    std::size_t number = 0;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
        number = requests_.size();
        if (!script_.empty()) {
            step = std::move(script_.front());
            script_.pop_front();
        }
    }
    if (step) return step(request, token);
    // Scripted calls count too: after one step, the second call gets "reply 2".
    return LLMResponse{"reply " + std::to_string(number), std::nullopt, std::nullopt, false, std::nullopt};
}

} // namespace BrevitorKit::Testing
