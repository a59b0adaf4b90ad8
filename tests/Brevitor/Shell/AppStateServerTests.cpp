// The server-client factories: none without an account key, the key read at every call, and
// every client's request at the server address with the key as its bearer.
#include "AppStateFixture.h"

#include "BrevitorKit/Input/AudioChunk.h"
#include "BrevitorKit/Input/PCMBuffer.h"
#include "BrevitorKit/Models/LLMError.h"

#include "support/ServerStandIn.h"

#include <cmath>
#include <set>
#include <stdexcept>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::ServerStandIn;

namespace {

// How many clients the five factories build now.
int clientsBuilt(AppState& state)
{
    // Each term adds 1 for a client that isn't null, so the sum runs from 0 to 6. Feedback takes
    // two calls: makeExtras() hands out the factory, and the second pair of parentheses runs it.
    return int(state.record().makeCloudTranscriber({5, 10, 0.01f}) != nullptr)
        + int(state.record().makeSummaryBackend() != nullptr) + int(state.record().makeFrameDescriber() != nullptr)
        + int(state.record().makePictureModerator() != nullptr) + int(state.history().makeExtras() != nullptr)
        + int(state.feedback().makeExtras()() != nullptr);
}

// Two seconds of a loud square wave, 16 kHz mono.
BrevitorKit::AudioChunk toneChunk()
{
    const std::int64_t frames = 32000;
    auto buffer = *BrevitorKit::PCMBuffer::make(BrevitorKit::PCMFormat::speech(), frames);
    buffer.setFrameLength(frames);
    // The sign flips at every frame, starting at -0.5, so one period is two frames: 8 kHz at this
    // sample rate. 32000 frames at 16 kHz make the two seconds.
    for (std::int64_t i = 0; i < frames; ++i)
        buffer.floatChannelData(0)[i] = i % 2 ? 0.5f : -0.5f;
    return BrevitorKit::AudioChunk(std::move(buffer), 0);
}

} // namespace

TEST_F(AppStateTest, FactoriesBuildNothingWithoutAKeyAndReadItAtEveryCall)
{
    auto& state = make();
    EXPECT_EQ(clientsBuilt(state), 0);
    (*environment)["BREVITOR_LICENSE_KEY"] = "";
    EXPECT_EQ(clientsBuilt(state), 0);
    // Stored after launch: the next clients use it.
    (*environment)["BREVITOR_LICENSE_KEY"] = "gw-key-1";
    // The state is the one built before there was a key, so the factories can't be working from a
    // value read at launch.
    EXPECT_EQ(clientsBuilt(state), 6);
    // A failing key store: no client either.
    environment->erase("BREVITOR_LICENSE_KEY");
    *secretStore = []() -> std::optional<std::string> { throw std::runtime_error("the keyring is gone"); };
    // With the variable gone the key has to come from the secret store. Its exception must end
    // inside the factories as a null client; one that escaped would fail the test.
    EXPECT_EQ(clientsBuilt(state), 0);
}

TEST_F(AppStateTest, EveryClientReachesTheServerAddressWithTheKey)
{
    ServerStandIn server;
    server.start();
    (*environment)["BREVITOR_LICENSE_KEY"] = "gw-key-2";
    (*environment)["BREVITOR_SERVER_URL"] = server.baseURL();
    auto& state = make();
    // Swallows whatever a call throws, so a client that fails before sending goes unnoticed here
    // and shows up only as a missing request in the wait below.
    const auto attempt = [](auto&& call) {
        try {
            call();
        } catch (...) {
            // The stand-in answers 404: only the request matters here.
        }
    };

    BrevitorKit::LLMRequest request;
    request.maxOutputTokens = 100;
    request.task
        = BrevitorKit::SummaryTask(BrevitorKit::SummaryTask::Single {"The talk."}, BrevitorKit::SummaryStyle::chapters);
    attempt([&] { state.record().makeSummaryBackend()->complete(request, {}); });
    attempt([&] { state.record().makeFrameDescriber()->describe({{1, {0xFF, 0xD8, 0xFF, 0xD9}, ""}}, "", {}); });
    attempt([&] { state.record().makePictureModerator()->moderate({0xFF, 0xD8, 0xFF, 0xD9}, {}); });
    attempt([&] { state.history().makeExtras()->ask("Why?", "A summary.", {"A passage."}, {}); });
    attempt([&] { state.feedback().makeExtras()()->ask("Why?", "A summary.", {"A passage."}, {}); });
    auto transcriber = state.record().makeCloudTranscriber({1, 2, 0.001f});
    // Audio has to be in before finish(), so that there is something to transcribe. The append
    // stands outside attempt(), so an exception from it fails the test.
    transcriber->append(toneChunk());
    attempt([&] { transcriber->finish(std::optional<BrevitorKit::Transcript>(), {}); });

    // One request for each of the six calls above.
    ASSERT_TRUE(server.waitForRequests(6));
    std::set<std::string> paths;
    for (const auto& received : server.requests()) {
        SCOPED_TRACE(received.path);
        paths.insert(received.path);
        EXPECT_EQ(received.header("authorization"), "Bearer gw-key-2");
    }
    EXPECT_TRUE(paths.contains("/v1/complete"));
    EXPECT_TRUE(paths.contains("/v1/transcribe"));
    // The history's and the feedback's clients ask the same question, so their two requests may
    // share a path: six requests, at least five different paths.
    EXPECT_GE(paths.size(), 5u);
}

TEST_F(AppStateTest, NoClientSendsTheKeyInTheClearToAnotherMachine)
{
    ServerStandIn server;
    server.start();
    (*environment)["BREVITOR_LICENSE_KEY"] = std::string(4 << 20, 'k');
    (*environment)["BREVITOR_SERVER_URL"] = "http://192.0.2.1:" + std::to_string(server.port());
    auto& state = make();
    // True only for an LLMError of kind invalidRequest. A call that returns, or one that throws
    // anything else, gives false, so a failure of some other kind doesn't pass for a refusal.
    const auto refused = [](auto&& call) {
        try {
            call();
        } catch (const BrevitorKit::LLMError& error) {
            return error.kind() == BrevitorKit::LLMError::Kind::invalidRequest;
        } catch (...) {
        }
        return false;
    };
    BrevitorKit::LLMRequest request;
    request.task
        = BrevitorKit::SummaryTask(BrevitorKit::SummaryTask::Single {"The talk."}, BrevitorKit::SummaryStyle::chapters);
    EXPECT_TRUE(refused([&] { state.record().makeSummaryBackend()->complete(request, {}); }));
    EXPECT_TRUE(refused([&] { state.record().makePictureModerator()->moderate({0xFF, 0xD8}, {}); }));
    EXPECT_TRUE(refused([&] { state.record().makeFrameDescriber()->describe({{1, {0xFF, 0xD8}, ""}}, "", {}); }));
    EXPECT_TRUE(refused([&] { state.history().makeExtras()->ask("Why?", "A summary.", {}, {}); }));
    EXPECT_EQ(server.requestCount(), 0u);
}
