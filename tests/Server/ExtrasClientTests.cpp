/*
 * Checks the client for the extra language tasks and for feedback against a scripted HTTP server.
 * Requests pass through a recording transport around the curl one, so a test can look at both
 * ends: the server holds what arrived, and the transport holds what never goes over the wire, such
 * as the time-out. A table of operations describes each task once and serves both the test of good
 * replies and that of bad ones. Replies have to be scripted before the call that uses them. The
 * later tests cover status codes, refused destinations, cancelling, feedback and ill-formed text.
 */
#include "BrevitorKit/Server/ExtrasClient.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Feedback/FeedbackError.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/RecordingTransport.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

class ExtrasClientTest : public ServerStandInTest {
protected:
    // A new client for each call, but always on the same transport, so the record of requests goes
    // on through the whole test.
    ExtrasClient client() const { return ExtrasClient(server.baseURL(), "key-123", transport); }

    // The failure of `call` as an LLMError; fails the test when it succeeds or throws something else.
    static LLMError failure(const std::function<void()>& call) { return failureOf(call); }

    std::shared_ptr<RecordingTransport> transport =
        std::make_shared<RecordingTransport>(std::make_shared<CurlTransport>());
};

// One kind of request, with all that the tests need to know about it. The call checks its own
// result, so a test only has to run it.
struct Operation {
    const char* name;
    std::function<void(const ExtrasClient&)> call;
    json expectedBody;
    // In seconds.
    double timeout;
    json reply;
    // The text of the decoding error when the reply lacks the field this kind needs.
    const char* failureText;
};

const std::vector<Operation>& operations()
{
    static const std::vector<Operation> table = {
        {"ask", [](const ExtrasClient& c) {
             // When the reply is bad, ask() throws before the comparison is made, so the same call
             // also serves the test of failures.
             EXPECT_EQ(c.ask("Who spoke?", "A summary.", {"line one", "line two"}, {}), AskAnswer{"Ana did."});
         },
            {{"kind", "ask"}, {"question", "Who spoke?"}, {"summary", "A summary."}, {"passages", {"line one", "line two"}}},
            60, {{"answer", "Ana did."}}, "no answer"},
        {"translateSummary", [](const ExtrasClient& c) {
             EXPECT_EQ(c.translateSummary("Hello.", "pt-BR", {}), TranslatedText{"Olá."});
         },
            {{"kind", "translate_summary"}, {"language", "pt-BR"}, {"summary", "Hello."}}, 120, {{"summary", "Olá."}},
            "no summary"},
        {"translateTranscript", [](const ExtrasClient& c) {
             // The order is paragraphs, context, language. The two lists have the same type, so
             // swapping them would compile; the expected body below would show it.
             EXPECT_EQ(c.translateTranscript({"One.", "Two."}, {"Zero."}, "Deutsch", {}),
                 (TranslatedParagraphs{{"Eins.", "Zwei."}}));
         },
            {{"kind", "translate_transcript"}, {"language", "Deutsch"}, {"paragraphs", {"One.", "Two."}},
                {"context", {"Zero."}}},
            180, {{"paragraphs", {"Eins.", "Zwei."}}}, "no paragraphs"},
        {"minutesNotes", [](const ExtrasClient& c) {
             // Part 7 of 3 makes no sense as a position, but the numbers go out as they are given,
             // with no check of their range.
             EXPECT_EQ(c.minutesNotes("Part text.", 7, 3, {}), TranslatedText{"Notes."});
         },
            {{"kind", "minutes_notes"}, {"part", "Part text."}, {"index", 7}, {"total", 3}}, 180, {{"notes", "Notes."}},
            "no notes"},
        {"minutes", [](const ExtrasClient& c) {
             EXPECT_EQ(c.minutes("Last part.", {"a", "b"}, {}), TranslatedText{"# Minutes"});
         },
            {{"kind", "minutes"}, {"part", "Last part."}, {"notes", {"a", "b"}}}, 180, {{"minutes", "# Minutes"}},
            "no minutes"},
    };
    return table;
}

} // namespace

TEST_F(ExtrasClientTest, EachKindPostsItsFieldsWithTheKeyAndItsTimeOut)
{
    for (const auto& operation : operations()) {
        SCOPED_TRACE(operation.name);
        server.script("POST", "/v1/extras", StandInReply::json(200, operation.reply));
        operation.call(client());
        const auto received = server.requests().back();
        EXPECT_EQ(received.method, "POST");
        EXPECT_EQ(received.path, "/v1/extras");
        EXPECT_EQ(received.header("authorization"), "Bearer key-123");
        EXPECT_EQ(received.header("content-type"), "application/json");
        // Compared as parsed JSON, so the order of the fields does not matter, but a field too
        // many or too few does.
        EXPECT_EQ(received.json(), operation.expectedBody);
        // The server cannot see the time-out, so it is read from the recording transport.
        EXPECT_EQ(transport->requests().back().timeoutSeconds, operation.timeout);
    }
    EXPECT_EQ(server.requestCount(), operations().size());
}

TEST_F(ExtrasClientTest, AMissingOrMistypedReplyFieldFailsWithDecoding)
{
    // The replies run from no JSON at all, through JSON that is not an object, to an object
    // without the field. The fifth holds every field with a wrong type, so each operation meets
    // its own. In the last, one number among the paragraphs must fail the whole list, not just be
    // skipped.
    const std::vector<StandInReply> replies = {
        StandInReply::text(200, ""),
        StandInReply::text(200, "not json"),
        StandInReply::json(200, json::array({1})),
        StandInReply::json(200, {{"other", "x"}}),
        StandInReply::json(200, {{"answer", 1}, {"summary", 2}, {"paragraphs", "x"}, {"notes", nullptr}, {"minutes", {"x"}}}),
        StandInReply::json(200, {{"paragraphs", {"fine", 3}}}),
    };
    for (const auto& operation : operations())
        for (const auto& reply : replies) {
            SCOPED_TRACE(std::string(operation.name) + " given " + reply.body);
            server.script("POST", "/v1/extras", reply);
            const auto error = failure([&] { operation.call(client()); });
            EXPECT_EQ(error.kind(), LLMError::Kind::decoding);
            EXPECT_EQ(error.text(), operation.failureText);
        }
}

TEST_F(ExtrasClientTest, StatusesMapToTheServerConventions)
{
    struct Case {
        StandInReply reply;
        LLMError expected;
    };
    // The server's message is used when it is a string; an "error" or a "message" of another type
    // gives an empty text, not a decoding failure. A refused key gets a fixed sentence even if the
    // server sent its own, and a 451 without a message falls back on the default one. The redirect
    // is reported by its status.
    const std::vector<Case> cases = {
        {StandInReply::json(401, {{"error", {{"message", "Bad key."}}}}), LLMError::unauthorized("The account key wasn't accepted.")},
        {StandInReply::text(403, ""), LLMError::unauthorized("The account key wasn't accepted.")},
        {StandInReply::text(451, ""), LLMError::contentBlocked(std::string(LLMError::contentBlockedMessage))},
        {StandInReply::json(451, {{"error", {{"message", "Blocked here."}}}}), LLMError::contentBlocked("Blocked here.")},
        {StandInReply::json(500, {{"error", "plain"}}), LLMError::server(500, "")},
        {StandInReply::json(500, {{"error", {{"message", 12}}}}), LLMError::server(500, "")},
        {StandInReply::text(500, ""), LLMError::server(500, "")},
        {StandInReply::json(429, {{"error", {{"message", "Slow down."}}}}), LLMError::server(429, "Slow down.")},
        {StandInReply::text(302, "").withHeader("location", "/elsewhere"), LLMError::server(302, "")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
        server.script("POST", "/v1/extras", c.reply);
        EXPECT_EQ(failure([&] { client().ask("q", "s", {}, {}); }), c.expected);
    }
    EXPECT_EQ(server.requestCount(), cases.size()); // nothing retried, no redirect followed
}

TEST_F(ExtrasClientTest, ARefusedKeyDestinationSendsNothing)
{
    // Plain HTTP to another host, where the key would travel unencrypted.
    const ExtrasClient elsewhere("http://example.com", "key-123", transport);
    const auto error = failure([&] { elsewhere.ask("q", "s", {}, {}); });
    EXPECT_EQ(error.kind(), LLMError::Kind::invalidRequest);
    // Feedback carries the key too, so it is refused in the same way.
    EXPECT_THROW(elsewhere.sendFeedback(Feedback{5, "Great.", "", "", true, {}}, {}), LLMError);
    EXPECT_TRUE(transport->requests().empty());
}

TEST_F(ExtrasClientTest, ATransportFailureReachesTheCallerUnchangedAndAStopCancels)
{
    // With the server gone the connection itself fails. That must stay a TransportError and not
    // become an LLMError, which is for what a server answered.
    server.stop();
    EXPECT_THROW(client().ask("q", "s", {}, {}), TransportError);

    // A second server, because the fixture's own is stopped by now. It takes the request and never
    // answers, so the stop has to end the call, long before the 180 seconds allowed for minutes.
    ServerStandIn silent;
    silent.start();
    silent.setDefault(StandInReply::never());
    std::stop_source stop;
    // Waits until the request has arrived, so that the stop meets a call already under way and not
    // one that has yet to start. Declared after the server and the stop source, the thread is
    // joined before either of them is destroyed.
    std::jthread stopper([&] {
        silent.waitForRequests(1);
        stop.request_stop();
    });
    const ExtrasClient waiting(silent.baseURL(), "key", transport);
    EXPECT_THROW(waiting.minutes("p", {}, stop.get_token()), Cancelled);
}

TEST_F(ExtrasClientTest, FeedbackGoesOutWithTheVersionAndItsRefusalsBecomeFeedbackErrors)
{
    server.script("POST", "/v1/feedback", StandInReply::json(200, {{"ok", true}}));
    client().sendFeedback(Feedback{5, "  Love it.\n", "Ana", "", true, std::nullopt}, {});
    // The text is sent without the spaces and the line break around it. The empty string after the
    // name and the missing last value add no field to the body.
    json expected = {{"rating", 5}, {"text", "Love it."}, {"quote_ok", true}, {"name", "Ana"}};
    // The version is sent only when the bundle has one, so the expected body follows the same
    // rule.
    if (const auto version = BundleInfo::shortVersion()) expected["app_version"] = *version;
    const auto received = server.requests().back();
    EXPECT_EQ(received.path, "/v1/feedback");
    EXPECT_EQ(received.header("authorization"), "Bearer key-123");
    EXPECT_EQ(received.json(), expected);
    EXPECT_EQ(transport->requests().back().timeoutSeconds, 30);

    struct Case {
        StandInReply reply;
        std::string message;
    };
    // For 400 and 429 the server's message is passed on if it reads as a plain sentence. One with
    // braces in it, or an empty body, is replaced by the general text.
    const std::vector<Case> refusals = {
        {StandInReply::json(400, {{"error", {{"message", "Feedback is too long."}}}}), "Feedback is too long."},
        {StandInReply::json(429, {{"error", {{"message", "Try again tomorrow."}}}}), "Try again tomorrow."},
        {StandInReply::json(400, {{"error", {{"message", "Bad {json}."}}}}), "That couldn't be sent. Try again."},
        {StandInReply::text(429, ""), "That couldn't be sent. Try again."},
    };
    const Feedback note{3, "Fine.", "", "", false, {}};
    for (const auto& refusal : refusals) {
        server.script("POST", "/v1/feedback", refusal.reply);
        // Caught by hand to look at the error itself. ADD_FAILURE does not throw, so the other
        // refusals are still tried; an LLMError would pass this handler and fail the test.
        try {
            client().sendFeedback(note, {});
            ADD_FAILURE() << "sent";
        } catch (const FeedbackError& error) {
            EXPECT_EQ(error, FeedbackError(refusal.message));
            EXPECT_STREQ(error.what(), refusal.message.c_str());
        }
    }
    server.script("POST", "/v1/feedback", StandInReply::text(500, ""));
    // Other statuses do not become feedback errors: a 500 or a refused key is reported just as for
    // the other requests.
    EXPECT_EQ(failure([&] { client().sendFeedback(note, {}); }), LLMError::server(500, ""));
    server.script("POST", "/v1/feedback", StandInReply::text(401, ""));
    EXPECT_EQ(failure([&] { client().sendFeedback(note, {}); }).kind(), LLMError::Kind::unauthorized);
}

TEST_F(ExtrasClientTest, IllFormedTextIsSentAsReplacementCharacters)
{
    server.script("POST", "/v1/extras", StandInReply::json(200, {{"answer", "ok"}}));
    // A lone E9 byte opens a three-byte sequence in UTF-8 that "?" does not continue, and FF can
    // never occur in it. The JSON library throws by default when it writes such text, so it has to
    // be repaired before the body is made.
    client().ask("caf\xe9?", "s", {"\xff"}, {});
    const auto body = server.requests().back().json();
    // One bad byte gives one replacement character, and the question mark after it is kept.
    EXPECT_EQ(body["question"], "caf\xEF\xBF\xBD?");
    EXPECT_EQ(body["passages"][0], "\xEF\xBF\xBD");
}

TEST(ExtrasProviding, TheSharedFeedbackDefaultRefuses)
{
    // Overrides everything but sendFeedback, so the call below reaches the default of the base
    // class.
    struct NoFeedback : ExtrasProviding {
        AskAnswer ask(const std::string&, const std::string&, const std::vector<std::string>&, std::stop_token) const override { return {}; }
        TranslatedText translateSummary(const std::string&, const std::string&, std::stop_token) const override { return {}; }
        TranslatedParagraphs translateTranscript(const std::vector<std::string>&, const std::vector<std::string>&,
            const std::string&, std::stop_token) const override { return {}; }
        TranslatedText minutesNotes(const std::string&, std::int64_t, std::int64_t, std::stop_token) const override { return {}; }
        TranslatedText minutes(const std::string&, const std::vector<std::string>&, std::stop_token) const override { return {}; }
    };
    // EXPECT_THROW checks only the type. The inner handler checks the message and throws the same
    // error again, without which the macro would see no exception.
    EXPECT_THROW(
        try { NoFeedback().sendFeedback(Feedback{}, {}); } catch (const FeedbackError& error) {
            EXPECT_EQ(error.message(), "Feedback can't be sent from here.");
            throw;
        },
        FeedbackError);
}
