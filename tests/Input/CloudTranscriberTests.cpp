#include "BrevitorKit/Input/CloudTranscriber.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

Transcript::Segment cloudSegment(double start, double end, std::string text)
{
    return {start, end, std::move(text), std::nullopt};
}

// In order: the length in seconds from which a quiet chunk may cut a piece, the length at which it
// is cut in any case, and the RMS level below which a chunk is quiet.
constexpr CloudTranscriber::Settings recordingSettings {150, 200, 0.01f};
// Lengths that no test using them reaches, so only gaps and finish cut pieces.
constexpr CloudTranscriber::Settings longPieces{1000, 2000, 0.01f};

// A piece transcriber whose answers the test scripts; by default every piece gives one
// segment over its own range, in English.
class ScriptedPieces : public PieceTranscribing {
public:
    // The size is in bytes of 16-bit samples at 16 kHz, so 32000 bytes are one second.
    struct Call {
        double start;
        std::size_t bytes;
        std::optional<std::string> language;
    };
    // Piece start and attempt (1 or 2) to the answer; throwing fails the attempt.
    std::function<TranscribedPiece(double start, int attempt, std::stop_token token)> answer;

    TranscribedPiece transcribe(
        std::string& pcm, double start, const std::optional<std::string>& language, std::stop_token token) override
    {
        int attempt = 0;
        {
            // Several uploads call in at once, so the records need the lock. It is released before
            // the answer runs: an answer that blocks, as UploadGate does, would otherwise keep the
            // other pieces from being recorded.
            std::lock_guard lock(mutex_);
            calls_.push_back({start, pcm.size(), language});
            // Attempts are counted by start time, so a retry of the same piece is attempt 2.
            attempt = ++attempts_[start];
        }
        if (answer) return answer(start, attempt, token);
        return standard(start, pcm.size());
    }

    static TranscribedPiece standard(double start, std::size_t bytes)
    {
        // 32000 bytes at start 600 give a segment from 600 to 601 with the text "at 600.000000",
        // as to_string writes six decimals.
        return {{cloudSegment(start, start + double(bytes / 2) / 16000, "at " + std::to_string(start))}, "en"};
    }

    std::vector<Call> calls() const
    {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<double, int> attempts_;
};

// Records the pauses asked for and never waits.
struct RecordedSleep {
    // Shared, so that copies of this struct and the function handed to the transcriber all write
    // to one list that the test can still read.
    std::shared_ptr<std::vector<double>> pauses = std::make_shared<std::vector<double>>();
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    Sleep sleep()
    {
        return [pauses = pauses, mutex = mutex](double seconds, std::stop_token) {
            std::lock_guard lock(*mutex);
            pauses->push_back(seconds);
        };
    }
};

// `seconds` of a square wave of RMS `level`, 16 kHz mono float, starting at `start`.
AudioChunk chunk(double start, double seconds, float level = 0.5f)
{
    const auto frames = std::int64_t(std::llround(seconds * 16000));
    auto buffer = *PCMBuffer::make(PCMFormat::speech(), frames);
    buffer.setFrameLength(frames);
    // Alternating between plus and minus the level makes the RMS equal to the level itself, which
    // lets tests place a chunk exactly at the quiet threshold.
    for (std::int64_t i = 0; i < frames; ++i) buffer.floatChannelData(0)[i] = i % 2 ? level : -level;
    // A chunk's position is counted in frames at its own buffer's rate, here 16 kHz.
    return AudioChunk(std::move(buffer), std::llround(start * 16000));
}

// Chunks of `step` seconds covering start to end.
void appendSpan(CloudTranscriber& transcriber, double start, double end, double step = 1, float level = 0.5f)
{
    // The small margin keeps rounding errors in the summed steps from adding a sliver of a chunk
    // at the end; the last chunk is shortened to stop at the end asked for.
    for (double t = start; t + 1e-9 < end; t += step) transcriber.append(chunk(t, std::min(step, end - t), level));
}

// Gives each uploaded piece as its start and length in seconds, sorted because parallel uploads
// are recorded in no fixed order.
std::vector<std::pair<double, double>> pieces(const ScriptedPieces& client)
{
    std::vector<std::pair<double, double>> found;
    for (const auto& call : client.calls()) found.emplace_back(call.start, double(call.bytes / 2) / 16000);
    std::ranges::sort(found);
    // Retries send the same piece again.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

struct CloudFixture {
    // The order of these members matters: the transcriber is built from the client and the sleep,
    // so both must be declared before it.
    std::shared_ptr<ScriptedPieces> client = std::make_shared<ScriptedPieces>();
    RecordedSleep sleep;
    std::shared_ptr<CloudTranscriber> transcriber;

    explicit CloudFixture(CloudTranscriber::Settings settings, std::optional<std::string> language = std::nullopt)
        : transcriber(CloudTranscriber::make(client, settings, std::move(language), sleep.sleep()))
    {
    }
    Transcript finish(std::optional<Transcript> fallback = std::nullopt)
    {
        return transcriber->finish(fallback, {});
    }
};

TEST(CloudTranscriberCuts, AGapOfMoreThanHalfASecondCutsThePiece)
{
    struct Case {
        double sound;
        std::vector<std::pair<double, double>> pieces;
    };
    // The next chunk starts at 10.0 s; more than 0.5 s after 9.4 s, not after 9.6 s.
    const std::vector<Case> cases = {
        {9.4, {{0, 9.4}, {10.0, 0.3}}},
        {9.6, {{0, 9.9}}},
    };
    for (const Case& testCase : cases) {
        CloudFixture fixture(longPieces);
        appendSpan(*fixture.transcriber, 0, testCase.sound, 0.1);
        fixture.transcriber->append(chunk(10.0, 0.3));
        const Transcript transcript = fixture.finish();
        // The gap itself is not filled with silence: 9.6 s of sound and 0.3 s after the gap upload
        // as 9.9 s, while the duration still runs to 10.3 s.
        EXPECT_EQ(pieces(*fixture.client), testCase.pieces) << testCase.sound;
        EXPECT_DOUBLE_EQ(transcript.duration, 10.3);
    }
}

TEST(CloudTranscriberCuts, APieceIsCutAtAQuietChunkOnceLongEnoughOrAtItsLongest)
{
    struct Case {
        const char* name;
        std::function<float(double t)> level; // of the 1-second chunk starting at t
        std::vector<std::pair<double, double>> pieces;
    };
    const std::vector<Case> cases = {
        // Quiet chunks before 150 s cut nothing; the one reaching 150 s closes its piece.
        {"quiet throughout", [](double) { return 0.0f; }, {{0, 150}, {150, 50}}},
        {"loud until 160 s", [](double t) { return t < 160 ? 0.5f : 0.001f; }, {{0, 161}, {161, 39}}},
        {"always loud", [](double) { return 0.5f; }, {{0, 200}}},
        {"level at the threshold is loud", [](double) { return 0.01f; }, {{0, 200}}},
    };
    for (const Case& testCase : cases) {
        CloudFixture fixture(recordingSettings);
        // In the case that is loud until 160 s, the chunk from 160 to 161 s is the first quiet one
        // past 150 s. It stays in the piece it closes, which is therefore 161 s long, and finish
        // cuts the remaining 39 s.
        for (double t = 0; t < 200; t += 1) fixture.transcriber->append(chunk(t, 1, testCase.level(t)));
        fixture.finish();
        EXPECT_EQ(pieces(*fixture.client), testCase.pieces) << testCase.name;
    }
}

TEST(CloudTranscriberCuts, PiecesBelowATenthOfASecondAreDroppedWithoutTrace)
{
    // A tenth of a second is 1600 samples at 16 kHz, so the two sizes lie just below the limit and
    // exactly on it.
    for (const std::int64_t samples : {1599, 1600}) {
        CloudFixture fixture(longPieces);
        auto buffer = *PCMBuffer::make(PCMFormat::speech(), samples);
        buffer.setFrameLength(samples);
        std::fill_n(buffer.floatChannelData(0), samples, 0.5f);
        // One cut by a gap, one by finish.
        fixture.transcriber->append(AudioChunk(buffer, 0));
        fixture.transcriber->append(AudioChunk(buffer, 16000 * 5));
        const Transcript transcript = fixture.finish();

        const std::size_t expected = samples == 1600 ? 2 : 0;
        EXPECT_EQ(fixture.client->calls().size(), expected) << samples;
        EXPECT_EQ(transcript.segments.size(), expected) << samples;
        EXPECT_DOUBLE_EQ(transcript.duration, 5 + double(samples) / 16000) << "the end of the last chunk";
        // A piece that is too short is not a failure, so nothing would be retried or filled for
        // it, although its time still counts in the duration.
        EXPECT_EQ(fixture.transcriber->failedPieces(), 0);
    }
}

TEST(CloudTranscriberCuts, OddChunksKeepTheRules)
{
    CloudFixture fixture(longPieces);
    CloudTranscriber& transcriber = *fixture.transcriber;
    transcriber.append(chunk(0, 0)); // no frames: opens the piece at 0
    transcriber.append(chunk(0, 1));
    transcriber.append(chunk(0.2, 1)); // behind the piece's end: joins it
    // 48 kHz stereo goes through the converter: 1 s becomes 16 000 samples, give or take
    // what the resampler holds back.
    auto stereo = *PCMBuffer::make({48000, 2, PCMFormat::Sample::float32}, 48000);
    stereo.setFrameLength(48000);
    std::fill_n(stereo.floatChannelData(0), 48000, 0.5f);
    // NaN in one channel must not stop the conversion; only the length of the result is checked.
    std::fill_n(stereo.floatChannelData(1), 48000, std::nanf(""));
    // Frame 96000 at 48 kHz is 2 s. The piece already holds two seconds of samples, so there is no
    // gap, even though the chunk just before it ended at 1.2 s.
    transcriber.append(AudioChunk(stereo, 48000 * 2));
    // Far ahead: a new piece.
    transcriber.append(chunk(1e9, 1));
    const Transcript transcript = fixture.finish();

    const auto found = pieces(*fixture.client);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].first, 0);
    EXPECT_NEAR(found[0].second, 3, 0.01);
    // The start of 1e9 s is sample 1.6e13, which needs 64-bit positions to come through exactly.
    EXPECT_EQ(found[1], (std::pair<double, double>{1e9, 1}));
    EXPECT_DOUBLE_EQ(transcript.duration, 1e9 + 1);
}

TEST(CloudTranscriberFinish, AFailedRetryIsFilledOverExactlyItsRange)
{
    CloudFixture fixture(recordingSettings);
    fixture.client->answer = [](double start, int attempt, std::stop_token) -> TranscribedPiece {
        // This piece fails on both attempts and has to be filled, while the one at 600 s recovers
        // on its second.
        if (start == 300) throw std::runtime_error("down");
        if (start == 600 && attempt == 1) throw std::runtime_error("once");
        return ScriptedPieces::standard(start, 32000);
    };
    appendSpan(*fixture.transcriber, 300, 500);  // one piece of 300 to 500 s, cut at its longest
    fixture.transcriber->append(chunk(600, 1)); // a second piece, cut by finish

    Transcript live;
    live.language = "en-US";
    // Segments are picked by their start, with both ends of the failed range included: 300.0 and
    // 500.0 are taken, 299.5 and 500.5 are not, although "before" reaches into the range and
    // "last" runs out of it.
    live.segments = {cloudSegment(299.5, 301, "before"), cloudSegment(300.0, 302, "first"),
        cloudSegment(500.0, 501, "last"), cloudSegment(500.5, 502, "after")};
    const Transcript transcript = fixture.finish(live);

    std::vector<std::string> texts;
    for (const auto& cloudSegment : transcript.segments)
        texts.push_back(cloudSegment.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"first", "last", "at 600.000000"}));
    EXPECT_EQ(fixture.transcriber->failedPieces(), 1);
    // One pause of two seconds for each piece that is tried again, which also accounts for the
    // four calls: two pieces, two attempts each.
    EXPECT_EQ(*fixture.sleep.pauses, (std::vector<double>{2, 2}));
    EXPECT_EQ(fixture.client->calls().size(), 4u);
    EXPECT_EQ(transcript.language, "en") << "the piece that came through names its language";
}

TEST(CloudTranscriberFinish, SegmentsAreSortedAndTheLanguageIsTheMajority)
{
    struct Case {
        std::vector<std::optional<std::string>> heard;
        std::optional<std::string> argument;
        std::string language;
    };
    // Pieces without a language do not vote, and a language that was heard wins over the argument.
    // The argument comes next, and "und" is left when there is neither.
    const std::vector<Case> cases = {
        {{"en", "de", "en"}, std::nullopt, "en"},
        {{"de", std::nullopt, "de"}, "fr", "de"},
        {{std::nullopt, std::nullopt, std::nullopt}, std::nullopt, "und"},
        {{std::nullopt, std::nullopt, std::nullopt}, "fr", "fr"},
    };
    for (const Case& testCase : cases) {
        // The language given at construction goes along with each upload but does not name the
        // transcript: with nothing heard and no argument the result is still "und".
        CloudFixture fixture(longPieces, "xx");
        fixture.client->answer = [&](double start, int, std::stop_token) {
            const auto index = std::size_t(start / 10);
            // Out of order and outside the piece: kept, sorted at the end.
            return TranscribedPiece {
                {cloudSegment(start + 5, start + 6, "late"), cloudSegment(start - 100, start, "early")},
                testCase.heard[index]};
        };
        for (double start : {0.0, 10.0, 20.0}) fixture.transcriber->append(chunk(start, 1));
        const Transcript transcript = fixture.transcriber->finish(testCase.argument, {}, {});

        EXPECT_EQ(transcript.language, testCase.language);
        std::vector<double> starts;
        for (const auto& cloudSegment : transcript.segments)
            starts.push_back(cloudSegment.start);
        EXPECT_EQ(starts, (std::vector<double>{-100, -90, -80, 5, 15, 25}));
        for (const auto& call : fixture.client->calls()) EXPECT_EQ(call.language, "xx");
    }
}

// Answers a piece only when the test lets it, honouring the stop token.
struct UploadGate {
    std::mutex mutex;
    // The _any variant is needed because only it has a wait that takes a stop token.
    std::condition_variable_any changed;
    // Starts stay in the set once let through, so it does not matter whether a piece arrives
    // before or after its let call.
    std::set<double> open;
    int waiting = 0;
    int mostWaiting = 0;

    TranscribedPiece pass(double start, std::stop_token token)
    {
        std::unique_lock lock(mutex);
        mostWaiting = std::max(mostWaiting, ++waiting);
        // Wakes waitForWaiting, which shares this condition with the held pieces; that is why
        // notify_all is used throughout.
        changed.notify_all();
        // False only when the stop came while the piece was still closed; an upload that was
        // cancelled then ends with Cancelled, like a real one.
        const bool opened = changed.wait(lock, token, [&] { return open.contains(start); });
        --waiting;
        if (!opened) throw Cancelled();
        return ScriptedPieces::standard(start, 32000);
    }
    void let(double start)
    {
        std::lock_guard lock(mutex);
        open.insert(start);
        changed.notify_all();
    }
    void waitForWaiting(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return waiting >= count; });
    }
};

TEST(CloudTranscriberUploads, TheTranscriptSoFarHoldsThePiecesDoneInStartOrder)
{
    CloudFixture fixture(longPieces);
    UploadGate gate;
    fixture.client->answer = [&](double start, int, std::stop_token token) { return gate.pass(start, token); };
    for (double start : {0.0, 10.0, 20.0}) fixture.transcriber->append(chunk(start, 1));
    // Its arrival cuts the piece at 20 s, but it stays unsent until finish, so three uploads wait
    // at the gate and not four.
    fixture.transcriber->append(chunk(30, 1)); // still open
    gate.waitForWaiting(3);
    EXPECT_TRUE(fixture.transcriber->transcribedSoFar().empty());

    // Finished in reverse order on purpose: the result must follow the start times, not the order
    // of completion.
    gate.let(20);
    gate.let(0);
    gate.waitForWaiting(1);
    // The two pieces are stored before their tasks end; wait for both stores.
    std::vector<Transcript::Segment> soFar;
    while ((soFar = fixture.transcriber->transcribedSoFar()).size() < 2) std::this_thread::yield();
    EXPECT_EQ(soFar[0].start, 0);
    EXPECT_EQ(soFar[1].start, 20);

    gate.let(10);
    // Opened ahead of time, because finish sends this last piece and then waits for its answer.
    gate.let(30);
    EXPECT_EQ(fixture.finish().segments.size(), 4u);
    EXPECT_EQ(fixture.transcriber->transcribedSoFar().size(), 4u);
}

TEST(CloudTranscriberUploads, AtMostFourPiecesUploadAtOnceAndLaterOnesWaitInOrder)
{
    CloudFixture fixture(longPieces);
    UploadGate gate;
    fixture.client->answer = [&](double start, int, std::stop_token token) { return gate.pass(start, token); };
    CloudTranscriber& transcriber = *fixture.transcriber;
    for (int i = 0; i < 6; ++i) transcriber.append(chunk(i * 10, 1));
    transcriber.append(chunk(60, 1)); // cuts the sixth piece; four run, two wait
    gate.waitForWaiting(4);

    // The producer waits for room; the first piece done lets the fifth start, the
    // second the sixth.
    auto room = std::async(std::launch::async, [&] { transcriber.waitForRoom({}); });
    EXPECT_EQ(room.wait_for(0ms), std::future_status::timeout);
    gate.let(0);
    while (fixture.client->calls().size() < 5) std::this_thread::yield();
    // The loop above waits until the fifth call is recorded. Opening both pieces at once would
    // free two places together, and the fifth and sixth calls could then be recorded in either
    // order.
    gate.let(10);
    room.get();
    // With 0 and 10 let through, four at the gate means that 20, 30, 40 and 50 have all arrived,
    // so the sixth call is in the list before it is read.
    gate.waitForWaiting(4);
    std::vector<double> starts;
    for (const auto& call : fixture.client->calls()) starts.push_back(call.start);
    // The first four start together; the waiting ones follow in cut order.
    ASSERT_EQ(starts.size(), 6u);
    // Only the first four are sorted, since they race each other; 40 and 50 must already stand in
    // fifth and sixth place.
    std::sort(starts.begin(), starts.begin() + 4);
    EXPECT_EQ(starts, (std::vector<double>{0, 10, 20, 30, 40, 50}));

    for (double start : {20.0, 30.0, 40.0, 50.0, 60.0}) gate.let(start);
    EXPECT_EQ(fixture.finish().segments.size(), 7u);
    EXPECT_EQ(gate.mostWaiting, 4);
}

TEST(CloudTranscriberUploads, WaitingForRoomEndsOnTheTokenAndOnCancel)
{
    CloudFixture fixture(longPieces);
    UploadGate gate;
    fixture.client->answer = [&](double start, int, std::stop_token token) { return gate.pass(start, token); };
    CloudTranscriber& transcriber = *fixture.transcriber;
    // Six chunks cut five pieces, as the one at 50 s stays open: four upload and the one at 40 s
    // waits for a place.
    for (int i = 0; i < 6; ++i) transcriber.append(chunk(i * 10, 1));
    gate.waitForWaiting(4);

    std::stop_source stop;
    auto stopped = std::async(std::launch::async, [&] { transcriber.waitForRoom(stop.get_token()); });
    stop.request_stop();
    EXPECT_THROW(stopped.get(), Cancelled);

    auto cancelled = std::async(std::launch::async, [&] { transcriber.waitForRoom({}); });
    transcriber.cancel();
    // Returns normally, unlike the wait ended by its token, which throws. Later calls after a
    // cancel must not block either.
    cancelled.get();
    transcriber.waitForRoom({});

    // Cancelled uploads and the piece that never started are failed and filled.
    std::vector<TimeRange> filled;
    const Transcript transcript = transcriber.finish(std::nullopt, [&](TimeRange range, std::stop_token) {
        filled.push_back(range);
        return std::vector<Transcript::Segment> {cloudSegment(range.lowerBound, range.upperBound, "filled")};
    }, {});
    // Four running uploads and the waiting one; the open piece at 50 s is dropped by cancel and
    // neither fails nor gets filled.
    EXPECT_EQ(transcriber.failedPieces(), 5);
    EXPECT_EQ(filled.size(), 5u);
    EXPECT_EQ(filled.back(), (TimeRange{40, 41}));
    EXPECT_EQ(transcript.segments.size(), 5u);
    // Four calls also show that cancelled uploads are not tried again.
    EXPECT_EQ(fixture.client->calls().size(), 4u) << "the waiting piece never went out";
}

class CloudTranscriberOverServer : public ServerStandInTest {
protected:
    // The sleep is taken by value, but its copies share one list, so a test that passes its own
    // can read the pauses afterwards.
    std::shared_ptr<CloudTranscriber> transcriber(RecordedSleep sleep = {})
    {
        auto client = std::make_shared<ProxyTranscriptionClient>(server.baseURL(), "key", std::make_shared<CurlTransport>());
        return CloudTranscriber::make(client, longPieces, std::nullopt, sleep.sleep());
    }
};

TEST_F(CloudTranscriberOverServer, AtMostFourRequestsAreOutWhileTheServerHoldsItsAnswers)
{
    server.setDefault(StandInReply::never());
    auto cloud = transcriber();
    for (int i = 0; i < 6; ++i) cloud->append(chunk(i * 10, 1));
    cloud->append(chunk(60, 1));
    ASSERT_TRUE(server.waitForRequests(4));
    cloud->cancel();
    const Transcript transcript = cloud->finish(std::nullopt, {}, {});
    EXPECT_EQ(cloud->failedPieces(), 6) << "the open piece was dropped by cancel";
    EXPECT_EQ(server.requestCount(), 4u);
    // The chunk from 60 to 61 s still sets the duration, although its piece was dropped.
    EXPECT_DOUBLE_EQ(transcript.duration, 61);
}

TEST_F(CloudTranscriberOverServer, AStoppedFinishReturnsAtOnceWithTheUploadsFailed)
{
    server.setDefault(StandInReply::never());
    // One request uses up this single answer, and the others meet the default that never replies.
    // Which piece gets it depends on arrival, so the checks below count pieces and do not name
    // them.
    server.script("POST", "/v1/transcribe", StandInReply::json(200, {{"segments", {{{"start", 0}, {"end", 1}, {"text", "a"}}}}}));
    auto cloud = transcriber();
    cloud->append(chunk(0, 1));
    cloud->append(chunk(10, 1));
    cloud->append(chunk(20, 1));
    ASSERT_TRUE(server.waitForRequests(2));
    while (cloud->transcribedSoFar().empty()) std::this_thread::yield();
    std::stop_source stop;
    bool filled = false;
    auto finished = std::async(std::launch::async, [&] {
        return cloud->finish(std::nullopt, [&](TimeRange, std::stop_token) {
            filled = true;
            return std::vector<Transcript::Segment>{};
        }, stop.get_token());
    });
    // The third request shows that finish has cut and sent the open piece, so the stop arrives
    // while finish is waiting for uploads.
    ASSERT_TRUE(server.waitForRequests(3));
    stop.request_stop();
    const Transcript transcript = finished.get();
    EXPECT_EQ(cloud->failedPieces(), 2);
    // A stop skips the filling as well as the waiting, but the segment already received is kept.
    EXPECT_FALSE(filled);
    EXPECT_EQ(transcript.segments.size(), 1u);
}

TEST_F(CloudTranscriberOverServer, ABusyTranscriberGoesAwayPromptly)
{
    server.setDefault(StandInReply::never());
    auto cloud = transcriber();
    for (int i = 0; i < 3; ++i) cloud->append(chunk(i * 10, 1));
    // Makes sure that uploads are really under way when the transcriber is destroyed.
    ASSERT_TRUE(server.waitForRequests(2));
    cloud.reset(); // the stand-in would hold the requests until it stops
}

TEST_F(CloudTranscriberOverServer, ABadReplyIsTriedOnceMoreAfterTwoSeconds)
{
    // The replies are used in order, two for each piece. A 200 whose body does not have the
    // expected shape counts as a failed attempt just like the 500.
    server.script("POST", "/v1/transcribe",
        std::vector<StandInReply>{StandInReply::text(200, "{\"segments\": 3}"), StandInReply::text(500, "down"),
            StandInReply::text(200, "[]"), StandInReply::json(200, {{"segments", {{{"start", 10.5}, {"end", 11}, {"text", "b"}}}}})});
    RecordedSleep sleep;
    auto cloud = transcriber(sleep);
    cloud->append(chunk(0, 1));
    cloud->append(chunk(10, 1)); // cuts the first piece, which fails twice
    // Both attempts of the first piece must have taken their replies before finish sends the
    // second piece, or the two would mix up the scripted order.
    ASSERT_TRUE(server.waitForRequests(2));
    Transcript fallback;
    fallback.segments = {cloudSegment(0.5, 1, "from the live transcript")};
    const Transcript transcript = cloud->finish(fallback, {});
    ASSERT_EQ(transcript.segments.size(), 2u);
    EXPECT_EQ(transcript.segments[0].text, "from the live transcript");
    EXPECT_EQ(transcript.segments[1].text, "b");
    // The second piece came through on its retry and is not counted.
    EXPECT_EQ(cloud->failedPieces(), 1);
    EXPECT_EQ(*sleep.pauses, (std::vector<double>{2, 2}));
}

} // namespace
