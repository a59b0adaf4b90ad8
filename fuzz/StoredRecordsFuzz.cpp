// Stored records written by another version: the feedback prompt decodes or fails with its
// typed error, and what decodes comes back the same through its stored form.
#include "FuzzInput.h"

#include "BrevitorKit/Feedback/FeedbackPrompt.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto parsed = nlohmann::json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded()) return 0;
    try {
        const auto prompt = FeedbackPrompt::fromJSON(parsed);
        const auto again = FeedbackPrompt::fromJSON(nlohmann::json::parse(prompt.json().dump()));
        FUZZ_CHECK(again.summaries == prompt.summaries && again.notNowCount == prompt.notNowCount);
        FUZZ_CHECK(again.sent == prompt.sent);
        FUZZ_CHECK(again.firstLaunch.has_value() == prompt.firstLaunch.has_value());
        (void)prompt.shouldAsk(DateCoding::referenceDate());
    } catch (const FeedbackPromptDecodingError&) {
    }
    return 0;
}
