// Replies of the Glanceway server's describe request, whatever their status and body: the
// describer ends in descriptions or its typed failure, and whatever it reads, with moment
// texts of any bytes, makes a recording document of well-formed text.
#include "FuzzInput.h"
#include "ScriptedTransport.h"

#include "BrevitorKit/Capture/FrameDescriptions.h"
#include "BrevitorKit/Capture/ProxyFrameDescriber.h"
#include "BrevitorKit/Capture/RecordingDocument.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/ServerConventions.h"

using namespace BrevitorKit;

// Plays one made-up HTTP reply to the describer through a scripted transport, then builds a
// recording document from whatever came back. The input is spent in order: status, screen text,
// moment time, and the remainder as the body. A typed failure leaves the descriptions empty and
// the document is built all the same, while any other exception escapes and ends the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    HTTPReply reply;
    reply.response.statusCode = int(input.twoBytes() % 1000);
    const std::string screenText(input.text());
    // Signed eighths of a second, from -4096 to 4095.875, so times before the start occur too.
    const double momentTime = double(std::int16_t(input.twoBytes())) / 8;
    reply.body = std::string(input.rest());

    const ProxyFrameDescriber describer("http://127.0.0.1:9", "key", std::make_shared<ScriptedTransport>(reply));
    std::vector<FrameDescription> descriptions;
    try {
        descriptions = ProxyFrameDescriber(describer).describe({{1.5, {0xFF, 0xD8, 0xFF, 0xD9}, screenText}}, screenText, {});
        // Reached only when describe returned, so a status that is no success must have thrown.
        FUZZ_CHECK(ServerConventions::isSuccess(reply.response.statusCode));
    } catch (const LLMError& error) {
        if (error.kind() == LLMError::Kind::server) FUZZ_CHECK(error.text().size() <= 3 * 300);
    }

    Transcript transcript;
    transcript.segments = {{momentTime, momentTime + 1, screenText, std::string("a")}, {0, 1, "Hello.", std::string("b")}};
    const std::vector<VisualMoment> moments = {{momentTime, FrameDecision::Use::textOnly, screenText, std::nullopt},
        {momentTime + 1, FrameDecision::Use::textOnly, screenText + "\n" + screenText, std::nullopt}};
    const std::string document = RecordingDocument::build(transcript, moments, descriptions);
    // The screen text is the only condition: an ill-formed reply body must still give a
    // well-formed document.
    if (UnicodeText::isValidUTF8(screenText)) FUZZ_CHECK(UnicodeText::isValidUTF8(document));
    (void)FrameDescriptions::context({{momentTime, {}, ""}}, transcript);
    return 0;
}
