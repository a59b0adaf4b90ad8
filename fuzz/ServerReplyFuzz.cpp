// Replies of the Glanceway server, whatever their status, headers and body: the server backend's
// completion and configuration requests, the transcription of a sound piece and the extras
// requests end in a result or their typed failure, never anything else.
#include "FuzzInput.h"
#include "ScriptedTransport.h"

#include "BrevitorKit/Feedback/FeedbackError.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "BrevitorKit/Server/ExtrasClient.h"

#include <functional>

using namespace BrevitorKit;

namespace {

// Runs one request and swallows only the two failure types. An exception of another type passes
// through and ends the fuzz run as a crash.
void expectTypedFailure(const std::function<void()>& call)
{
    try {
        call();
    } catch (const LLMError&) {
    } catch (const FeedbackError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzInput input(data, size);
    HTTPReply reply;
    // The remainder gives 0 to 999, so codes outside the HTTP classes are tried too; 1200, for
    // example, becomes 200.
    reply.response.statusCode = int(input.twoBytes() % 1000);
    const int headers = input.byte() % 4;
    for (int i = 0; i < headers; ++i) {
        // The name is read in its own statement, before the value. Two reads within one call's
        // arguments would have no fixed order, and the same input could then give different
        // headers.
        const std::string name(input.text());
        reply.response.headers.set(name, std::string(input.text()));
    }
    reply.body = std::string(input.rest());
    // The transport gets a copy of the reply and is shared by all the clients below, so the same
    // status, headers and body meet each kind of request. The local reply stays intact for the
    // length check on segments.
    auto transport = std::make_shared<ScriptedTransport>(reply);
    // Returns at once, so a wait asked for through it costs the fuzzer no time.
    const Sleep noWait = [](double, std::stop_token) {};

    const ProxyBackend backend("http://127.0.0.1:9", "key", 4000, 1, transport, noWait);
    LLMRequest request;
    request.maxOutputTokens = 1000;
    request.task = SummaryTask{SummaryTask::Single{"A document."}, SummaryStyle::brief};
    expectTypedFailure([&] {
        // complete is called on a temporary copy, since backend is const and is used again for
        // fetchConfig.
        const auto response = ProxyBackend(backend).complete(request, {});
        if (response.inputTokens) FUZZ_CHECK(*response.inputTokens >= 0);
        if (response.outputTokens) FUZZ_CHECK(*response.outputTokens >= 0);
    });
    expectTypedFailure([&] { backend.fetchConfig({}); });
    expectTypedFailure([&] {
        const auto connected = ProxyBackend::connect("http://127.0.0.1:9", "key", 1, transport, noWait, {});
        // These bounds must hold for whatever configuration the reply describes; a reply that
        // can't be used has to end in a typed failure instead.
        FUZZ_CHECK(connected.maxChunkTokens() >= ProxyBackend::minimumMaxChunkTokens);
        FUZZ_CHECK(connected.contextTokens() > 0);
    });

    ProxyTranscriptionClient transcription("http://127.0.0.1:9", "key", transport);
    expectTypedFailure([&] {
        std::string pcm(3200, '\0');
        const auto piece = transcription.transcribe(pcm, 12.5, std::string("en"), {});
        // A segment's text may not outgrow the body it was read from.
        for (const auto& segment : piece.segments) FUZZ_CHECK(segment.text.size() <= reply.body.size());
    });

    const ExtrasClient extras("http://127.0.0.1:9", "key", transport);
    // Each request has its own wrapper, so a typed failure in one does not skip those after it.
    expectTypedFailure([&] { extras.ask("q", "s", {"p"}, {}); });
    expectTypedFailure([&] { extras.translateSummary("s", "de", {}); });
    expectTypedFailure([&] { extras.translateTranscript({"a"}, {}, "de", {}); });
    expectTypedFailure([&] { extras.minutesNotes("p", 0, 1, {}); });
    expectTypedFailure([&] { extras.minutes("p", {}, {}); });
    expectTypedFailure([&] { extras.sendFeedback(Feedback{5, "Good.", "", "", true, std::nullopt}, {}); });
    return 0;
}
