// Replies of the Anthropic Messages API and of OpenAI-compatible servers, whatever their status
// and body: a response or an LLMError, never anything else.
#include "FuzzInput.h"

#include "BrevitorKit/Models/AnthropicBackend.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/OpenAICompatibleBackend.h"

using namespace BrevitorKit;

namespace {

void checked(const LLMResponse& response)
{
    if (response.inputTokens) FUZZ_CHECK(*response.inputTokens >= 0);
    if (response.outputTokens) FUZZ_CHECK(*response.outputTokens >= 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    const int status = int(input.twoBytes() % 1000);
    HTTPResponse response;
    response.statusCode = status;
    const std::string header(input.text());
    response.headers.set("retry-after", header);
    const std::string_view body = input.rest();
    try {
        checked(AnthropicBackend::decodeReply(body));
    } catch (const LLMError&) {
    }
    try {
        checked(OpenAICompatibleBackend::decodeReply(body));
    } catch (const LLMError&) {
    }
    (void)AnthropicBackend::httpError(status, body, response);
    (void)OpenAICompatibleBackend::httpError(status, body, response);
    (void)AnthropicBackend::errorMessage(body, status);
    return 0;
}
