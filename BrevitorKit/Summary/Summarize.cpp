#include "BrevitorKit/Summary/Summarize.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/SummaryPrompt.h"

namespace BrevitorKit {

LLMResponse summarize(std::string_view text, LLMBackend& backend, std::int64_t maxOutputTokens, std::stop_token token)
{
    try {
        const auto estimate = static_cast<std::int64_t>(UnicodeText::characterCount(text) / 4);
        // 80 % of the context, rounded towards zero, in integers so that large contexts stay exact.
        const auto context = backend.contextTokens();
        const auto limit = context / 5 * 4 + context % 5 * 4 / 5;
        if (estimate > limit) throw LLMError::inputTooLong(estimate, limit);

        const SummaryPrompt prompts(SummaryStyle::bullets);
        return backend.complete(LLMRequest{prompts.system(), prompts.user(text), maxOutputTokens, std::nullopt}, token);
    } catch (...) {
        // Once the caller has stopped, whatever failed means cancellation.
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
}

} // namespace BrevitorKit
