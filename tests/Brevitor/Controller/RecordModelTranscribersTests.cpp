// A recording's sound through the real transcribers: the live transcriber over a scripted
// speech engine, and the server transcriber over libcurl against the server stand-in. The
// capture is the scripted one the test feeds.
#include "RunningFixture.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Input/CloudTranscriber.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ScriptedSpeechEngine.h"
#include "support/ServerStandIn.h"

#include <cstring>
#include <filesystem>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::ScriptedSpeechEngine;
using BrevitorKit::Testing::ServerStandIn;
using BrevitorKit::Testing::StandInReply;

namespace {

class RecordTranscribersTest : public RunningTest {
protected:
    RecordTranscribersTest()
    {
        std::filesystem::create_directories(history);
        model->setRecovery(RecoveryJournal(history));
        probe->setSourceName("A window");
        model->setQuality(CaptureQuality::soundOnly);
    }

    // `seconds` of sound from recording second `start`.
    static CaptureEvent soundAt(double start, double seconds)
    {
        return {CaptureEvent::Audio {chunk(seconds, 0.2f, std::int64_t(start * 16000))}};
    }

    std::filesystem::path history = folder / "history";
};

TEST_F(RecordTranscribersTest, LiveCaptionsOfTheRunsSoundReachTheJournalAndTheTranscript)
{
    // Heard as the sound comes, in the recogniser's own time: its first second is recording
    // second 4, and after a hole it goes on at recording second 10.
    auto engine = std::make_shared<ScriptedSpeechEngine>();
    engine->heard = {BrevitorKit::Testing::result({{"Hello", 0.25, 0.5}, {" there", 0.5, 1}}),
        BrevitorKit::Testing::result({{"again", 3.5, 4}})};
    model->makeLiveTranscriber = [engine](LiveTranscriber::SegmentCallback onSegment, std::stop_token token) {
        const PocketSphinxTranscriber speech(engine, systemSleep, [] { return std::string("en_US"); });
        return LiveTranscriber::start(speech, std::nullopt, {}, std::move(onSegment), token);
    };
    probe->prepareTranscriber();
    beginRun();
    ASSERT_TRUE(handleEventsUntil([&] { return model->transcriber() && model->stats().isMeasuring(); }));

    deliver(soundAt(4, 2), [&] { return model->lastHeard() == "Hello there"; });
    deliver(soundAt(10, 1.5), [&] { return model->lastHeard() == "again"; });
    const std::vector<Transcript::Segment> heard = {segment(4.25, 5, "Hello there"), segment(10.5, 11, "again")};
    EXPECT_EQ(probe->liveSegments(), heard);
    EXPECT_EQ(model->stats().phrases(), 2);

    // The journal's next pass writes them: the idle watch, the ticker and the journal sleep.
    ASSERT_TRUE(sleep.waitUntilSleeping(3));
    sleep.advance(probe->journalInterval());
    ASSERT_TRUE(handleEventsUntil([&] { return std::filesystem::exists(history / RecoveryJournal::fileName); }));
    ASSERT_TRUE(handleEventsUntil([&] { return probe->journalWritten(); }));
    const auto journal = RecoveryJournal(history).take();
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->segments, heard);

    // Finishing takes the live transcript as the run's own.
    model->stop();
    finishes();
    EXPECT_EQ(model->phase(), Phase::done);
    ASSERT_TRUE(model->transcript());
    EXPECT_EQ(model->transcript()->segments, heard);
    EXPECT_FALSE(model->transcribedInCloud());
    EXPECT_EQ(model->transcriber(), nullptr);
}

TEST_F(RecordTranscribersTest, ServerTranscriberGetsTheRunsPiecesAndItsTranscriptReachesFinishing)
{
    ServerStandIn server;
    server.start();
    server.setDefault(StandInReply::json(404, {{"error", "unexpected"}}));
    server.script("POST", "/v1/transcribe",
        std::vector<StandInReply> {
            StandInReply::json(200,
                {{"segments", {{{"start", 0.5}, {"end", 2.5}, {"text", "Welcome to the review."}}}},
                    {"language", "en"}}),
            StandInReply::json(
                200, {{"segments", {{{"start", 10.25}, {"end", 11}, {"text", "Thank you."}}}}, {"language", "en"}}),
        });
    std::optional<CloudTranscriber::Settings> asked;
    model->makeCloudTranscriber = [&, base = server.baseURL()](const CloudTranscriber::Settings& settings) {
        asked = settings;
        return CloudTranscriber::make(
            std::make_shared<ProxyTranscriptionClient>(base, "key-1", std::make_shared<CurlTransport>()), settings);
    };
    model->setIncludesMicrophone(true);
    beginRun();
    ASSERT_TRUE(handleEventsUntil([&] { return model->cloud() != nullptr; }));
    EXPECT_EQ(asked, (CloudTranscriber::Settings {150, 200, 0.01f}));

    // Sound and microphone in quarter seconds, as the capture hands them out; the hole before
    // second 10 ends the first piece, which goes up while the run goes on.
    const auto both = [&](double start, int quarters) {
        for (int i = 0; i < quarters; ++i) {
            const auto at = std::int64_t((start + i * 0.25) * 16000);
            script->send({CaptureEvent::Audio {chunk(0.25, 0.2f, at)}});
            script->send({CaptureEvent::Microphone {chunk(0.25, 0.2f, at)}});
        }
    };
    both(0, 12);
    ASSERT_TRUE(handleEventsUntil([&] { return model->stats().microphoneSeconds() == 3; }));
    both(10, 6);
    ASSERT_TRUE(handleEventsUntil([&] { return server.requestCount() == 1; }));
    EXPECT_EQ(model->phase(), Phase::recording);

    model->stop();
    finishes();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Each piece as 16-bit samples at 16 kHz, from its own start.
    for (const auto& [request, start, seconds] :
        {std::tuple(requests[0], "start=0.000", 3.0), std::tuple(requests[1], "start=10.000", 1.5)}) {
        EXPECT_EQ(request.path, "/v1/transcribe");
        EXPECT_EQ(request.query, start);
        EXPECT_EQ(request.header("authorization"), "Bearer key-1");
        EXPECT_EQ(request.bodySize, std::size_t(seconds * 16000 * 2));
    }

    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_TRUE(model->transcribedInCloud());
    ASSERT_TRUE(model->transcript());
    EXPECT_EQ(model->transcript()->segments,
        (std::vector<Transcript::Segment> {
            segment(0.5, 2.5, "Welcome to the review."), segment(10.25, 11, "Thank you.")}));
    EXPECT_EQ(model->cloud(), nullptr);
    EXPECT_FALSE(model->audioProblem());
    EXPECT_TRUE(problems.empty());
}

} // namespace
