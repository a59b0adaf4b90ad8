#include "BrevitorKit/Summary/MapReduceBrevitor.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Models/ProxyBackend.h"
#include "support/ScriptedBackend.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>
#include <mutex>
#include <ostream>
#include <stdexcept>

namespace BrevitorKit {

// Has to live in the namespace of SummaryProgress: GoogleTest finds PrintTo by argument-dependent
// lookup, and would fall back to a generic rendering of the value in failure messages if it were
// elsewhere.
void PrintTo(const SummaryProgress& progress, std::ostream* out)
{
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            // Only the two tested types are matched by name. Whatever else the variant holds lands
            // in the last branch, which compiles only if it has level, done and total, so a new
            // kind of progress needs its own branch here.
            if constexpr (std::is_same_v<T, SummaryProgress::Chunked>)
                *out << "chunked(" << value.total << ")";
            else if constexpr (std::is_same_v<T, SummaryProgress::Mapped>)
                *out << "mapped(" << value.done << " of " << value.total << ")";
            else
                *out << "combined(level " << value.level << ", " << value.done << " of " << value.total << ")";
        },
        progress.value());
}

// An event carries either progress or the final result, so a null progress() is taken to mean that
// finished() can be dereferenced.
void PrintTo(const SummaryEvent& event, std::ostream* out)
{
    if (const auto* progress = event.progress())
        PrintTo(*progress, out);
    else
        *out << "finished(\"" << event.finished()->text << "\", " << event.finished()->calls << " calls)";
}

} // namespace BrevitorKit

using namespace BrevitorKit;
using BrevitorKit::Testing::ScriptedBackend;
using BrevitorKit::Testing::StandInReply;
using nlohmann::json;

namespace {

// Paragraphs of about 120 estimated tokens each: against a budget of 200, one chunk each.
std::string paragraphs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        if (i > 0) text += "\n\n";
        // For the first paragraph, the 16 characters of the opening plus 92 times the 5 of " more"
        // make exactly 476, and the full stop makes 477. At about four characters a token that is
        // just under 120, so two paragraphs need nearly 240 and can't share a budget of 200. The
        // number in the opening keeps paragraphs distinct, so chunks sent in the wrong order would
        // fail a comparison.
        std::string paragraph = "Paragraph " + std::to_string(i + 1) + " says";
        while (paragraph.size() < 476) paragraph += " more";
        text += paragraph + ".";
    }
    return text;
}

// The overlap of 0 means chunks carry no text from their neighbours, which keeps the chunk count
// equal to the paragraph count in the tests that use it.
const Chunker smallChunker(200, 0, Chunker::Mode::packed);

// A count left as nullopt means the backend didn't report it, which the metering tests treat
// differently from zero.
LLMResponse llmReply(std::string text, std::optional<std::int64_t> in = std::nullopt,
    std::optional<std::int64_t> out = std::nullopt, bool truncated = false,
    std::optional<std::string> route = std::nullopt)
{
    return LLMResponse{std::move(text), in, out, truncated, std::move(route)};
}

// Waits, without polling, until the token is stopped.
void waitForStop(std::stop_token token)
{
    // The predicate never turns true and nothing notifies the condition variable, so a stop
    // request is the only way out; one made before the wait starts ends it at once. A token
    // without a stop source would block here forever.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    never.wait(lock, token, [] { return false; });
}

// Collects progress in the order reported. The callback holds a pointer to this object, so the
// object must stay in place and outlive the run it is passed to.
struct Recorded {
    std::vector<SummaryProgress> progress;
    MapReduceBrevitor::Progress callback()
    {
        return [this](const SummaryProgress& value) { progress.push_back(value); };
    }
};

TEST(MapReduceBrevitor, TextThatFitsIsOneSingleCallWithTheWholeText)
{
    // An empty text takes the same path as a short one: it still costs one call rather than being
    // answered locally.
    for (const std::string& text : {std::string(), std::string("A short note about the budget.")}) {
        SCOPED_TRACE(text);
        auto backend = std::make_shared<ScriptedBackend>();
        backend->answer(llmReply("The summary.", 12, 3, false, "fast"));
        MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 16000);
        Recorded recorded;

        auto result = brevitor.summarize(text, recorded.callback(), {});

        const SummaryPrompt prompts(SummaryStyle::brief);
        ASSERT_EQ(backend->callCount(), 1u);
        EXPECT_EQ(backend->requests()[0],
            (LLMRequest{prompts.system(), prompts.user(text), 16000,
                SummaryTask(SummaryTask::Single{text}, SummaryStyle::brief)}));
        // Progress belongs to the chunked path, so a single call reports none, not even a chunk
        // count of one.
        EXPECT_TRUE(recorded.progress.empty());
        EXPECT_EQ(result, (SummaryResult{"The summary.", {{12, 3}}, 1, 12, 3, false, "fast"}));
    }
}

// With nothing scripted, the backend answers "reply 1", "reply 2" and so on by call number. That
// makes it visible which replies became notes (1 to 3) and which one became the result (4).
TEST(MapReduceBrevitor, NotesThatFitAreWrittenUpInOneFinalCall)
{
    auto backend = std::make_shared<ScriptedBackend>();
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::meeting, 900);
    const auto text = paragraphs(3);
    const auto chunks = smallChunker.chunks(text);
    ASSERT_EQ(chunks.size(), 3u);
    Recorded recorded;

    auto result = brevitor.summarize(text, recorded.callback(), {});

    // The final write-up is reported as a combine level of its own, with one batch, even when no
    // merging came before it.
    EXPECT_EQ(recorded.progress,
        (std::vector<SummaryProgress>{SummaryProgress::chunked(3), SummaryProgress::mapped(1, 3),
            SummaryProgress::mapped(2, 3), SummaryProgress::mapped(3, 3), SummaryProgress::combined(1, 1, 1)}));
    const SummaryPrompt prompts(SummaryStyle::meeting);
    const auto requests = backend->requests();
    // An assertion rather than an expectation, because the indexing below would run past the end
    // if fewer requests had been made.
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(requests[i],
            (LLMRequest{prompts.mapSystem(), prompts.map(chunks[i], 3), 900,
                SummaryTask(SummaryTask::Map{chunks[i], 3}, SummaryStyle::meeting)}))
            << "map call " << i;
    const std::vector<std::string> notes = {"reply 1", "reply 2", "reply 3"};
    // The write-up uses the style's ordinary system prompt, the same one as a single call, and
    // marks its reduce task as final. The map calls above have a system prompt of their own.
    EXPECT_EQ(requests[3],
        (LLMRequest{prompts.system(), prompts.reduce(notes, true), 900,
            SummaryTask(SummaryTask::Reduce{notes, true}, SummaryStyle::meeting)}));
    EXPECT_EQ(result.text, "reply 4");
    EXPECT_EQ(result.calls, 4);
}

// The six calls are three maps, two merges at level 1 and the write-up at level 2. Merging repeats
// on its own output until the notes fit the final prompt.
TEST(MapReduceBrevitor, NotesTooLongForOnePromptAreMergedInBatchesFirst)
{
    auto backend = std::make_shared<ScriptedBackend>();
    // Three notes of 60 tokens: two fit one merge prompt, all three overflow the final one.
    const std::vector<std::string> notes = {std::string(240, 'a'), std::string(240, 'b'), std::string(240, 'c')};
    for (const auto& note : notes) backend->answer(note);
    backend->answer("merged 1");
    backend->answer("merged 2");
    backend->answer("The minutes.");
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);
    Recorded recorded;

    auto result = brevitor.summarize(paragraphs(3), recorded.callback(), {});

    EXPECT_EQ(recorded.progress,
        (std::vector<SummaryProgress>{SummaryProgress::chunked(3), SummaryProgress::mapped(1, 3),
            SummaryProgress::mapped(2, 3), SummaryProgress::mapped(3, 3), SummaryProgress::combined(1, 1, 2),
            SummaryProgress::combined(1, 2, 2), SummaryProgress::combined(2, 1, 1)}));
    const SummaryPrompt prompts(SummaryStyle::brief);
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 6u);
    // Batches are filled in order, so the third note ends up alone. It still gets a merge call
    // instead of being passed on as it is, hence two merges and not one.
    const std::vector<std::string> first = {notes[0], notes[1]}, second = {notes[2]}, merged = {"merged 1", "merged 2"};
    // An intermediate merge differs from the write-up in two ways: it uses the reduce system
    // prompt, and its task isn't marked final.
    EXPECT_EQ(requests[3],
        (LLMRequest{prompts.reduceSystem(), prompts.reduce(first, false), 500,
            SummaryTask(SummaryTask::Reduce{first, false}, SummaryStyle::brief)}));
    EXPECT_EQ(requests[4].task, SummaryTask(SummaryTask::Reduce{second, false}, SummaryStyle::brief));
    EXPECT_EQ(requests[5],
        (LLMRequest{prompts.system(), prompts.reduce(merged, true), 500,
            SummaryTask(SummaryTask::Reduce{merged, true}, SummaryStyle::brief)}));
    EXPECT_EQ(result.text, "The minutes.");
    EXPECT_EQ(result.calls, 6);
}

// At four characters a token, 360 characters are 90 tokens. When no two notes fit one merge
// prompt, merging could go on without reducing their number, so the run has to fail instead of
// looping.
TEST(MapReduceBrevitor, NotesThatCannotBeBatchedFailWithoutAMergeCall)
{
    auto backend = std::make_shared<ScriptedBackend>();
    // Each note fits a merge prompt alone; the two together do not.
    backend->answer(std::string(360, 'a'));
    backend->answer(std::string(360, 'b'));
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

    try {
        brevitor.summarize(paragraphs(2), {}, {});
        FAIL() << "expected notesDidNotShrink";
    } catch (const SummarizeError& error) {
        EXPECT_EQ(error, SummarizeError::notesDidNotShrink(2));
        EXPECT_STREQ(error.what(),
            "Couldn't combine 2 partial summaries: they're too long to merge within the model's context.");
    }
    // Only the two map calls were made: the notes are found unmergeable before any merge request
    // is sent.
    EXPECT_EQ(backend->callCount(), 2u);
}

// Two paragraphs give two map calls and one write-up, which is why each case scripts exactly three
// replies. The per-call usages are kept in call order beside the totals.
TEST(MapReduceBrevitor, UsageIsMeteredOverAllCalls)
{
    struct Case {
        const char* name;
        std::vector<LLMResponse> replies;
        std::optional<std::int64_t> inputTokens, outputTokens;
        bool truncated;
        std::optional<std::string> route;
    };
    // A total is given only if each call reported that count: 10, nothing and 30 give no input
    // total rather than 40, while the output total of the same run is still 6. One truncated call
    // marks the whole result as truncated. INT64_MAX - 5 plus 20 would overflow, so the sum stays
    // at INT64_MAX. The route is the last one reported, so "two" survives a final reply without
    // any.
    const std::vector<Case> cases = {
        {"every count reported", {llmReply("a", 10, 1), llmReply("b", 20, 2), llmReply("c", 30, 3)}, 60, 6, false, {}},
        {"one input count missing", {llmReply("a", 10, 1), llmReply("b", {}, 2), llmReply("c", 30, 3)}, {}, 6, false,
            {}},
        {"last output count missing", {llmReply("a", 10, 1), llmReply("b", 20, 2), llmReply("c", 30, {})}, 60, {},
            false, {}},
        {"one call truncated", {llmReply("a"), llmReply("b", {}, {}, true), llmReply("c")}, {}, {}, true, {}},
        {"absurd server counts saturate", {llmReply("a", INT64_MAX - 5, 1), llmReply("b", 20, 2), llmReply("c", 30, 3)},
            INT64_MAX, 6, false, {}},
        {"last reported route kept",
            {llmReply("a", {}, {}, false, "one"), llmReply("b", {}, {}, false, "two"), llmReply("c")}, {}, {}, false,
            "two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<ScriptedBackend>();
        for (const auto& r : c.replies) backend->answer(r);
        MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::bullets, 500);

        auto result = brevitor.summarize(paragraphs(2), {}, {});

        std::vector<CallUsage> usages;
        for (const auto& r : c.replies) usages.push_back({r.inputTokens, r.outputTokens});
        EXPECT_EQ(result, (SummaryResult{"c", usages, 3, c.inputTokens, c.outputTokens, c.truncated, c.route}));
    }
}

// Three paragraphs would take four calls. The failure of the second must reach the caller
// unchanged and stop the third map call, so the count ends at two.
TEST(MapReduceBrevitor, AFailedCallEndsTheRunWithThatFailure)
{
    const auto failure = LLMError::server(503, "The model is down.");
    auto backend = std::make_shared<ScriptedBackend>();
    backend->answer("notes");
    backend->fail(std::make_exception_ptr(failure));
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

    try {
        brevitor.summarize(paragraphs(3), {}, {});
        FAIL() << "expected the backend's failure";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, failure);
    }
    EXPECT_EQ(backend->callCount(), 2u);
}

TEST(MapReduceBrevitor, ACancelledRunMakesNoFurtherCall)
{
    struct Case {
        const char* name;
        bool backendFailsAfterStop;
    };
    // Once a stop is requested, it decides the outcome whichever way the call in progress ends. A
    // normal answer isn't used to carry on, and a transport error, which an aborted call may well
    // cause, is reported as Cancelled and not as a failure.
    for (const auto& c : {Case{"first call answers", false}, Case{"first call fails once stopped", true}}) {
        SCOPED_TRACE(c.name);
        std::stop_source source;
        auto backend = std::make_shared<ScriptedBackend>();
        backend->then([&](const LLMRequest&, std::stop_token) {
            source.request_stop();
            if (c.backendFailsAfterStop) throw LLMError::transport("aborted");
            return llmReply("notes");
        });
        MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

        EXPECT_THROW(brevitor.summarize(paragraphs(3), {}, source.get_token()), Cancelled);
        EXPECT_EQ(backend->callCount(), 1u);
    }
}

// Without the stop, these notes would end the run with notesDidNotShrink. Cancellation has to be
// checked after the last map call and before that error is raised, or a user who cancelled would
// be shown a failure.
TEST(MapReduceBrevitor, NotesThatCannotBeBatchedAfterAStopEndTheRunAsCancelled)
{
    std::stop_source source;
    auto backend = std::make_shared<ScriptedBackend>();
    backend->answer(std::string(360, 'a'));
    // The last map call stops the run and answers with a note too long to merge with the first.
    backend->then([&](const LLMRequest&, std::stop_token) {
        source.request_stop();
        return llmReply(std::string(360, 'b'));
    });
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

    EXPECT_THROW(brevitor.summarize(paragraphs(2), {}, source.get_token()), Cancelled);
    EXPECT_EQ(backend->callCount(), 2u);
}

TEST(MapReduceBrevitor, EventsStreamProgressThenTheResult)
{
    auto backend = std::make_shared<ScriptedBackend>();
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::chapters, 500);

    auto stream = brevitor.events(paragraphs(2));
    std::vector<SummaryEvent> events;
    while (auto event = stream.next()) events.push_back(*event);

    // The result arrives as the last event of the stream, after which next() returns nullopt. The
    // three empty usages stand for calls that reported no counts, so both totals are absent too.
    EXPECT_EQ(events,
        (std::vector<SummaryEvent>{SummaryEvent::progress(SummaryProgress::chunked(2)),
            SummaryEvent::progress(SummaryProgress::mapped(1, 2)), SummaryEvent::progress(SummaryProgress::mapped(2, 2)),
            SummaryEvent::progress(SummaryProgress::combined(1, 1, 1)),
            SummaryEvent::finished(SummaryResult{"reply 3", {{}, {}, {}}, 3, {}, {}, false, {}})}));
}

// Moving hands the run over to the new stream. The old one must read as ended, and cancelling it
// must not reach the run that the new one now owns.
TEST(MapReduceBrevitor, AMovedFromEventStreamHasEndedAndCancelsNothing)
{
    auto backend = std::make_shared<ScriptedBackend>();
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

    auto stream = brevitor.events(paragraphs(2));
    SummaryEvents moved = std::move(stream);
    EXPECT_EQ(stream.next(), std::nullopt); // NOLINT(bugprone-use-after-move): what is tested
    stream.cancel();
    std::size_t events = 0;
    while (moved.next()) ++events;
    // The full run for two chunks: one chunked, two mapped, one combined and one finished event.
    EXPECT_EQ(events, 5u);
}

// A failure comes out of next() as an exception, but only after the events that preceded it. A
// mapped event follows its call's success, so the failed second call leaves mapped(1, 2) as the
// last one.
TEST(MapReduceBrevitor, EventsEndWithTheRunsFailure)
{
    const auto failure = LLMError::unauthorized("Bad key.");
    auto backend = std::make_shared<ScriptedBackend>();
    backend->answer("notes");
    backend->fail(std::make_exception_ptr(failure));
    MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);

    auto stream = brevitor.events(paragraphs(2));
    std::vector<SummaryEvent> events;
    try {
        while (auto event = stream.next()) events.push_back(*event);
        FAIL() << "expected the stream to end with the failure";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, failure);
    }
    EXPECT_EQ(events,
        (std::vector<SummaryEvent>{SummaryEvent::progress(SummaryProgress::chunked(2)),
            SummaryEvent::progress(SummaryProgress::mapped(1, 2))}));
}

// Cancelling and destroying the stream must both stop the run. The run advances without next()
// being called, since the test waits for the first call before reading anything.
TEST(MapReduceBrevitor, GivingUpOnTheEventsStopsTheRunBeforeTheNextCall)
{
    for (const bool dropInsteadOfCancel : {false, true}) {
        SCOPED_TRACE(dropInsteadOfCancel ? "stream dropped" : "stream cancelled");
        auto backend = std::make_shared<ScriptedBackend>();
        std::latch inFirstCall(1);
        // The first call answers only once the run is stopped: the next one must never be made.
        backend->then([&](const LLMRequest&, std::stop_token token) {
            inFirstCall.count_down();
            waitForStop(token);
            return llmReply("notes");
        });
        MapReduceBrevitor brevitor(backend, smallChunker, SummaryStyle::brief, 500);
        {
            auto stream = brevitor.events(paragraphs(3));
            // Makes sure the first call has begun; giving up earlier could end the run with no
            // call made, and the count of one would fail.
            inFirstCall.wait();
            // When the stream is dropped, the end of this block is what stops the run: the
            // scripted call returns only on a stop, so a destructor that didn't request one would
            // leave it blocked. After an explicit cancel, next() reports a plain end and doesn't
            // throw Cancelled.
            if (!dropInsteadOfCancel) {
                stream.cancel();
                EXPECT_EQ(stream.next(), std::nullopt);
            }
        }
        EXPECT_EQ(backend->callCount(), 1u);
    }
}

TEST(MapReduceBrevitor, DefaultChunkerComesFromTheBackendsContext)
{
    struct Case {
        std::int64_t contextTokens;
        std::optional<std::int64_t> budgetTokens;
    };
    // The first two budgets are the context less 1024: 1188 gives 164 and 8192 gives 7168. For
    // 200000 that would be 198976, but the budget stays at 90000. A context of 1187 would leave
    // 163 and is refused by the constructor, before any text is seen.
    for (const auto& c : {Case{1188, 164}, Case{8192, 7168}, Case{200000, 90000}, Case{1187, std::nullopt}}) {
        SCOPED_TRACE(c.contextTokens);
        auto backend = std::make_shared<ScriptedBackend>(c.contextTokens);
        if (!c.budgetTokens) {
            EXPECT_THROW(MapReduceBrevitor(backend, std::nullopt, SummaryStyle::brief, 500), std::invalid_argument);
            continue;
        }
        MapReduceBrevitor brevitor(backend, std::nullopt, SummaryStyle::brief, 500);
        EXPECT_EQ(brevitor.chunker(), Chunker(*c.budgetTokens, 100, Chunker::Mode::packed));
    }
}

TEST(SummaryProgress, StageDoneAndTotal)
{
    struct Case {
        SummaryProgress progress;
        SummaryStage stage;
        std::int64_t done, total;
    };
    // A chunked event counts as the mapping stage with nothing done yet, so a progress display can
    // start at 0 of 4. For a combined event, done and total count batches within its level, and
    // the level itself isn't part of them.
    for (const auto& c : {Case{SummaryProgress::chunked(4), SummaryStage::mapping, 0, 4},
             Case{SummaryProgress::mapped(2, 4), SummaryStage::mapping, 2, 4},
             Case{SummaryProgress::combined(2, 1, 3), SummaryStage::combining, 1, 3}}) {
        SCOPED_TRACE(::testing::PrintToString(c.progress));
        EXPECT_EQ(c.progress.stage(), c.stage);
        EXPECT_EQ(c.progress.done(), c.done);
        EXPECT_EQ(c.progress.total(), c.total);
    }
    EXPECT_EQ(rawValue(SummaryStage::mapping), "mapping");
    EXPECT_EQ(rawValue(SummaryStage::combining), "combining");
}

// End to end: the server backend over the system transport, against the stand-in.
class MapReduceThroughServer : public BrevitorKit::Testing::ServerStandInTest {
protected:
    std::shared_ptr<ProxyBackend> proxy(std::int64_t maxChunkTokens)
    {
        // The function passed last ignores its duration and returns without waiting, so no real
        // time is spent in it, while a stopped token is still noticed.
        return std::make_shared<ProxyBackend>(server.baseURL(), "key-123", maxChunkTokens, 0,
            std::make_shared<CurlTransport>(), [](double, std::stop_token token) { throwIfCancelled(token); });
    }

    static StandInReply completion(const std::string& text, json extra = json::object())
    {
        // Written into the caller's extra fields, which arrive by value, so a JSON object passed
        // in by name can be used again.
        extra["text"] = text;
        return StandInReply::json(200, extra);
    }

    std::vector<json> sentBodies() const
    {
        std::vector<json> bodies;
        for (const auto& request : server.requests()) bodies.push_back(request.json());
        return bodies;
    }
};

TEST_F(MapReduceThroughServer, TextThatFitsIsOneSingleRequest)
{
    // The reply is padded with spaces and a line break to show that the summary is trimmed on its
    // way to the result.
    server.script("POST", "/v1/complete",
        completion("  The summary.\n", {{"usage", {{"input_tokens", 7}, {"output_tokens", 2}}}, {"route", "r1"}}));
    MapReduceBrevitor brevitor(proxy(ProxyBackend::defaultMaxChunkTokens), std::nullopt, SummaryStyle::bullets, 16000);
    const std::string text = "A short talk about the budget.";

    auto result = brevitor.summarize(text, {}, {});

    EXPECT_EQ(sentBodies(),
        (std::vector<json>{
            {{"style", "bullets"}, {"max_output_tokens", 16000}, {"task", "single"}, {"text", text}}}));
    EXPECT_EQ(result, (SummaryResult{"The summary.", {{7, 2}}, 1, 7, 2, false, "r1"}));
}

TEST_F(MapReduceThroughServer, LongTextIsMappedInOrderThenMergedAndWrittenUp)
{
    // A budget of 400 tokens with 100 of overlap: six paragraphs make three chunks, and three
    // notes of 150 tokens need one merge level of two batches.
    auto backend = proxy(400);
    MapReduceBrevitor brevitor(backend, std::nullopt, SummaryStyle::meeting, 16000);
    const auto text = paragraphs(6);
    const auto chunks = brevitor.chunker().chunks(text);
    ASSERT_EQ(chunks.size(), 3u);
    const std::vector<std::string> notes = {std::string(600, 'a'), std::string(600, 'b'), std::string(600, 'c')};
    // Leaves the key out entirely when there is no output count, which is how the server's reply
    // expresses a count that wasn't reported.
    const auto usage = [](int in, std::optional<int> out) {
        json counts = {{"input_tokens", in}};
        if (out) counts["output_tokens"] = *out;
        return json{{"usage", counts}};
    };
    auto routed = [](json llmReply, const char* route) {
        llmReply["route"] = route;
        return llmReply;
    };
    // The flag sits on a map reply, not on the last one, to show that truncation anywhere in the
    // run marks the final result.
    auto truncated = usage(30, 3);
    truncated["truncated"] = true;
    server.script("POST", "/v1/complete",
        std::vector<StandInReply>{completion(notes[0], usage(10, 1)), completion(notes[1], routed(usage(20, 2), "r-a")),
            completion(notes[2], truncated), completion("merged 1", routed(usage(40, 4), "r-b")),
            completion("merged 2", usage(50, std::nullopt)), completion("The minutes.", usage(60, 6))});
    Recorded recorded;

    auto result = brevitor.summarize(text, recorded.callback(), {});

    std::vector<json> expected;
    for (const auto& chunk : chunks) {
        // Chunk indexes start at 0 but parts are sent counting from 1. The overlap travels apart
        // from the body as context, and the key is absent, not empty, when a chunk has none.
        json map = {{"style", "meeting"}, {"max_output_tokens", 16000}, {"task", "map"}, {"text", chunk.body},
            {"part", chunk.index + 1}, {"total", 3}};
        if (!chunk.overlap.empty()) map["context"] = chunk.overlap;
        expected.push_back(map);
    }
    const auto reduce = [](std::vector<std::string> batch, bool final) {
        return json{{"style", "meeting"}, {"max_output_tokens", 16000}, {"task", "reduce"}, {"notes", batch},
            {"final", final}};
    };
    expected.push_back(reduce({notes[0], notes[1]}, false));
    expected.push_back(reduce({notes[2]}, false));
    expected.push_back(reduce({"merged 1", "merged 2"}, true));
    // Comparing the whole list also fixes the order: maps by part, then merges by batch, then the
    // write-up.
    EXPECT_EQ(sentBodies(), expected);
    // Guards the expectation built above: if no chunk had an overlap, the context key would never
    // be compared and the test would still pass.
    EXPECT_FALSE(chunks[1].overlap.empty()) << "the later chunks carry their context";
    EXPECT_EQ(recorded.progress,
        (std::vector<SummaryProgress>{SummaryProgress::chunked(3), SummaryProgress::mapped(1, 3),
            SummaryProgress::mapped(2, 3), SummaryProgress::mapped(3, 3), SummaryProgress::combined(1, 1, 2),
            SummaryProgress::combined(1, 2, 2), SummaryProgress::combined(2, 1, 1)}));
    // Input adds up to 10 + 20 + 30 + 40 + 50 + 60 = 210. The fifth reply gave no output count, so
    // there is no output total, and "r-b" comes from the fourth reply because the later two named
    // no route.
    EXPECT_EQ(result,
        (SummaryResult{"The minutes.", {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, std::nullopt}, {60, 6}}, 6, 210,
            std::nullopt, true, "r-b"}));
}

// A 401 becomes an unauthorized error carrying the server's own message. Two requests in total
// mean the refused one wasn't sent again and the remaining chunk was never tried.
TEST_F(MapReduceThroughServer, ARefusedCallEndsTheRunWithTheServersFailure)
{
    server.script("POST", "/v1/complete",
        std::vector<StandInReply>{completion("notes"),
            StandInReply::json(401, {{"error", {{"message", "Key revoked."}}}})});
    MapReduceBrevitor brevitor(proxy(400), std::nullopt, SummaryStyle::brief, 16000);

    try {
        brevitor.summarize(paragraphs(6), {}, {});
        FAIL() << "expected the server's refusal";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::unauthorized("Key revoked."));
    }
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(MapReduceThroughServer, CancellingTheEventsAbortsTheCallInFlight)
{
    // The server never answers, so the run can end only if cancelling reaches the transport and
    // aborts the transfer.
    server.script("POST", "/v1/complete", StandInReply::never());
    MapReduceBrevitor brevitor(proxy(400), std::nullopt, SummaryStyle::brief, 16000);
    {
        auto stream = brevitor.events(paragraphs(6));
        EXPECT_EQ(stream.next(), SummaryEvent::progress(SummaryProgress::chunked(3)));
        // Waits until the request has arrived. The chunked event comes before the first call, so
        // cancelling straight after it could stop the run with no request sent.
        ASSERT_TRUE(server.waitForRequests(1));
        stream.cancel();
        EXPECT_EQ(stream.next(), std::nullopt);
    }
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
