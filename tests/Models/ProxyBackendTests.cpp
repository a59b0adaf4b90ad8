#include "BrevitorKit/Models/ProxyBackend.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Summary/TokenEstimate.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The system transport with every request's time-out shortened, for tests of time-outs.
class ShortTimeoutTransport : public HTTPTransport {
public:
    HTTPReply send(const HTTPRequest& request, std::stop_token token) override
    {
        // The request arrives const, so the shorter limit goes on a copy and the caller's request
        // keeps its own.
        HTTPRequest shortened = request;
        // The limit holds per attempt: a call with two retries against a silent server gives up
        // after about 0.6 seconds.
        shortened.timeoutSeconds = 0.2;
        return inner_.send(shortened, token);
    }

private:
    CurlTransport inner_;
};

// A transport that must never be asked: the backend has to refuse before sending.
class RefusingTransport : public HTTPTransport {
public:
    HTTPReply send(const HTTPRequest& request, std::stop_token) override
    {
        // ADD_FAILURE marks the test failed without returning, which FAIL could not do here
        // because this function returns a value. The throw then ends the call, as there is no
        // reply to hand back.
        ADD_FAILURE() << "sent to " << request.url;
        throw TransportError(TransportError::Code::other, "unexpected send");
    }
};

// Shared by the tests that don't care about the kind of task. Its document text also matters for
// the 413 cases, where the expected token count is estimated from it.
const SummaryTask singleTask{SummaryTask::Single{"The whole document."}, SummaryStyle::brief};

// Builds a request whose system and prompt texts are markers: the body comparisons would fail if
// either reached the server. The default of 16000 output tokens reappears as max_output_tokens in
// the expected bodies.
LLMRequest requestFor(SummaryTask task, std::int64_t maxOutputTokens = 16000)
{
    LLMRequest request;
    request.system = "never sent";
    request.prompt = "never sent either";
    request.maxOutputTokens = maxOutputTokens;
    request.task = std::move(task);
    return request;
}

// Adds to the server fixture a backend pointed at it and a log of the waits. GoogleTest makes a
// new fixture object for each test, so waits starts empty in each.
class ProxyBackendTest : public ServerStandInTest {
protected:
    // Without a transport it makes a CurlTransport. The chunk size of 50000 is the limit expected
    // in inputTooLong errors when the server's reply gives no usable number.
    ProxyBackend backend(std::int64_t maxRetries = 2, std::shared_ptr<HTTPTransport> transport = nullptr)
    {
        return ProxyBackend(server.baseURL(), "key-123", 50000, maxRetries,
            transport ? std::move(transport) : std::make_shared<CurlTransport>(), recordingSleep());
    }

    // Records each wait it is asked for and returns at once (or throws once stopped).
    Sleep recordingSleep()
    {
        // The closure holds the fixture's this pointer, so a backend using it must not outlive the
        // test. The wait is logged before the stop check, so a cancelled wait still counts as
        // asked for.
        return [this](double seconds, std::stop_token token) {
            waits.push_back(seconds);
            throwIfCancelled(token);
        };
    }


    // Seconds asked for, in order. Tests that loop over cases clear it before each call whose
    // waits they check.
    std::vector<double> waits;
};

// Compares the whole JSON body, so an extra key fails as surely as a missing one; that is how a
// leaked prompt text would show.
TEST_F(ProxyBackendTest, SendsTheTaskOfEachKindNeverThePromptTexts)
{
    struct Case {
        const char* name;
        SummaryTask task;
        json body;
    };
    // A chunk's index counts from 0 and the part sent counts from 1, so Chunk 1 of 3 goes out as
    // part 2. An empty context leaves the key out of the body altogether, as in the first map
    // case.
    const std::vector<Case> cases = {
        {"single", singleTask,
            {{"style", "brief"}, {"max_output_tokens", 16000}, {"task", "single"}, {"text", "The whole document."}}},
        {"first map", {SummaryTask::Map{Chunk{0, "", "First part."}, 3}, SummaryStyle::bullets},
            {{"style", "bullets"}, {"max_output_tokens", 16000}, {"task", "map"}, {"text", "First part."}, {"part", 1},
                {"total", 3}}},
        {"map with context", {SummaryTask::Map{Chunk{1, "First part. ", "Second part."}, 3}, SummaryStyle::meeting},
            {{"style", "meeting"}, {"max_output_tokens", 16000}, {"task", "map"}, {"text", "Second part."},
                {"part", 2}, {"total", 3}, {"context", "First part. "}}},
        {"reduce", {SummaryTask::Reduce{{"a", "b"}, true}, SummaryStyle::chapters},
            {{"style", "chapters"}, {"max_output_tokens", 16000}, {"task", "reduce"}, {"notes", {"a", "b"}},
                {"final", true}}},
    };
    server.setDefault(StandInReply::json(200, {{"text", "Done."}}));
    ProxyBackend proxy = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.complete(requestFor(c.task), {});
        // The call has returned by now, so the last recorded request is the one this case sent.
        const RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/complete");
        EXPECT_EQ(sent.header("authorization"), "Bearer key-123");
        EXPECT_EQ(sent.header("accept"), "application/json");
        EXPECT_EQ(sent.header("user-agent"), "BrevitorKit/0.0.1");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        EXPECT_EQ(sent.json(), c.body);
    }
}

// Covers the optional fields too: a missing usage or route becomes an empty optional, and a null
// truncated reads as false.
TEST_F(ProxyBackendTest, ReadsTheReplyIntoTheResponse)
{
    struct Case {
        json reply;
        LLMResponse expected;
    };
    // The text comes back trimmed, so two leading spaces and a final line break vanish. Each usage
    // count is judged by itself: with -1 in and 0 out, the input count is dropped while 0 is kept
    // as a real count.
    const std::vector<Case> cases = {
        {{{"text", "  Summary.\n"}, {"truncated", true}, {"usage", {{"input_tokens", 120}, {"output_tokens", 30}}},
             {"route", "fast"}},
            {"Summary.", 120, 30, true, "fast"}},
        {{{"text", "Summary."}, {"truncated", nullptr}}, {"Summary.", std::nullopt, std::nullopt, false, std::nullopt}},
        {{{"text", "Summary."}, {"usage", {{"output_tokens", 9}}}}, {"Summary.", std::nullopt, 9, false, std::nullopt}},
        // Negative counts are a fault of the server's, never a usage.
        {{{"text", "Summary."}, {"usage", {{"input_tokens", -1}, {"output_tokens", 0}}}},
            {"Summary.", std::nullopt, 0, false, std::nullopt}},
        {{{"text", "Summary."}, {"usage", {{"input_tokens", 7}, {"output_tokens", std::numeric_limits<std::int64_t>::min()}}}},
            {"Summary.", 7, std::nullopt, false, std::nullopt}},
    };
    ProxyBackend proxy = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply.dump());
        server.script("POST", "/v1/complete", StandInReply::json(200, c.reply));
        EXPECT_EQ(proxy.complete(requestFor(singleTask), {}), c.expected);
    }
}

TEST_F(ProxyBackendTest, RequestWithoutATaskIsRefusedUnsent)
{
    LLMRequest request = requestFor(singleTask);
    // Leaves the prompt texts in place, so the refusal must come from the missing task and not
    // from an empty request.
    request.task.reset();
    EXPECT_EQ(failureOf([&] { backend().complete(request, {}); }),
        LLMError::unsupportedRequest("The proxy needs a summary task, not a free-form prompt."));
    EXPECT_EQ(server.requestCount(), 0u);

    // With the stop already requested, the same request must end as Cancelled and not as
    // unsupportedRequest: cancellation takes precedence over the check of the request.
    std::stop_source stopped;
    stopped.request_stop();
    EXPECT_THROW(backend().complete(request, stopped.get_token()), Cancelled);
    EXPECT_EQ(server.requestCount(), 0u);
}

// Maps HTTP statuses and reply bodies to LLMError values, and checks which of them are retried. In
// this table those are 429, 502 and 503; the other rows must fail on the first reply.
TEST_F(ProxyBackendTest, EveryStatusRowAndBadReply)
{
    const std::string document = std::get<SummaryTask::Single>(singleTask.kind).document;
    // The bytes ff and fe cannot occur in UTF-8, so this body can't serve as a message and the
    // error falls back to "HTTP 422".
    const std::string invalidUTF8 = "\xff\xfe broken";
    struct Case {
        const char* name;
        StandInReply reply;
        LLMError expected;
        // True where the backend's two retries are used up, giving three requests and two waits.
        bool retried = false;
    };
    auto error = [](json detail) { return json{{"error", std::move(detail)}}; };
    // The message comes from error.message when there is one, otherwise from the body's text,
    // otherwise from the status as "HTTP 403". When error is a string and not an object, as in the
    // 409 row, the whole body is the message. A 413 takes its numbers only if they are
    // non-negative integers; otherwise it uses the document's estimate and the backend's 50000.
    const std::vector<Case> cases = {
        {"401 with message", StandInReply::json(401, error({{"message", "Bad key."}})), LLMError::unauthorized("Bad key.")},
        {"403 empty", StandInReply::text(403, ""), LLMError::unauthorized("HTTP 403")},
        {"413 with both numbers", StandInReply::json(413, error({{"input_tokens", 123456}, {"max_chunk_tokens", 80000}})),
            LLMError::inputTooLong(123456, 80000)},
        {"413 empty", StandInReply::text(413, ""), LLMError::inputTooLong(TokenEstimate::tokens(document), 50000)},
        {"413 negative numbers", StandInReply::json(413, error({{"input_tokens", -5}, {"max_chunk_tokens", -1}})),
            LLMError::inputTooLong(TokenEstimate::tokens(document), 50000)},
        {"413 numbers of the wrong type",
            StandInReply::json(413, error({{"input_tokens", "many"}, {"max_chunk_tokens", 1.5}})),
            LLMError::inputTooLong(TokenEstimate::tokens(document), 50000)},
        {"451 with message", StandInReply::json(451, error({{"message", "Not this."}})),
            LLMError::contentBlocked("Not this.")},
        {"451 empty", StandInReply::text(451, ""), LLMError::contentBlocked("HTTP 451")},
        {"400", StandInReply::json(400, error({{"message", "No."}})), LLMError::invalidRequest("No.")},
        {"404 plain text", StandInReply::text(404, "not here"), LLMError::invalidRequest("not here")},
        {"422 not UTF-8", StandInReply::text(422, invalidUTF8), LLMError::invalidRequest("HTTP 422")},
        {"418 plain text", StandInReply::text(418, "I'm a teapot"), LLMError::server(418, "I'm a teapot")},
        {"409 error not an object", StandInReply::json(409, {{"error", "conflict"}}),
            LLMError::server(409, R"({"error":"conflict"})")},
        {"429 retry-after seconds", StandInReply::text(429, "").withHeader("retry-after", "7"),
            LLMError::rateLimited(7.0), true},
        {"429 retry-after date",
            StandInReply::text(429, "").withHeader("retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"),
            LLMError::rateLimited(std::nullopt), true},
        {"502 page", StandInReply::text(502, "<html>bad gateway</html>", "text/html"),
            LLMError::server(502, "<html>bad gateway</html>"), true},
        {"503 message", StandInReply::json(503, error({{"message", "Down for maintenance."}})),
            LLMError::server(503, "Down for maintenance."), true},
        {"200 white space", StandInReply::json(200, {{"text", " \n\t"}}), LLMError::emptyResponse()},
    };
    ProxyBackend proxy = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default reply answers each attempt alike, so a retried case meets the same failure
        // three times and the last one is reported.
        server.setDefault(c.reply);
        waits.clear();
        const auto before = server.requestCount();
        EXPECT_EQ(failureOf([&] { proxy.complete(requestFor(singleTask), {}); }), c.expected);
        // One first attempt plus two retries makes 3; a failure that isn't retried makes 1.
        EXPECT_EQ(server.requestCount() - before, c.retried ? 3u : 1u);
        EXPECT_EQ(waits.size(), c.retried ? 2u : 0u);
    }
}

// A 200 whose body can't be used is final: asking again is not tried, unlike with a 503.
TEST_F(ProxyBackendTest, RepliesThatDoNotDecodeFailWithDecodingAtOnce)
{
    // Wrong types count even in optional fields. The blank text with a wrongly typed truncated
    // must fail as decoding and not as an empty response. The last body nests 200000 arrays, so
    // parsing must end in an error and not exhaust the stack.
    const std::vector<StandInReply> replies = {
        StandInReply::text(200, "<html>hello</html>", "text/html"),
        StandInReply::json(200, json::array({"text"})),
        StandInReply::json(200, {{"summary", "no text key"}}),
        StandInReply::json(200, {{"text", 5}}),
        StandInReply::text(200, R"({"text": "cut sho)", "application/json"),
        StandInReply::json(200, {{"text", "x"}, {"truncated", "yes"}}),
        StandInReply::json(200, {{"text", "x"}, {"route", 3}}),
        StandInReply::json(200, {{"text", " "}, {"truncated", "yes"}}),
        StandInReply::text(200, std::string(200000, '[') + std::string(200000, ']'), "application/json"),
    };
    ProxyBackend proxy = backend();
    for (const auto& reply : replies) {
        // Cuts the trace to 40 characters, since the nested body is 400000 characters long.
        SCOPED_TRACE(reply.body.substr(0, 40));
        server.setDefault(reply);
        const auto before = server.requestCount();
        EXPECT_EQ(failureOf([&] { proxy.complete(requestFor(singleTask), {}); }).kind(), LLMError::Kind::decoding);
        EXPECT_EQ(server.requestCount() - before, 1u);
    }
}

// The transport is capped at 1024 bytes while the reply's text alone has 4096. The failure must be
// decoding and not transport, because a transport failure would be retried and the large reply
// fetched again.
TEST_F(ProxyBackendTest, ReplyOverTheSizeCapIsReadOnce)
{
    // Once announced, once sent without a length.
    const std::vector<StandInReply> replies = {
        StandInReply::json(200, {{"text", std::string(4096, 'x')}}),
        StandInReply::json(200, {{"text", std::string(4096, 'x')}}).withoutLength(),
    };
    for (const auto& reply : replies) {
        server.setDefault(reply);
        waits.clear();
        const auto before = server.requestCount();
        const LLMError failure = failureOf(
            [&] { backend(2, std::make_shared<CurlTransport>(1024)).complete(requestFor(singleTask), {}); });
        EXPECT_EQ(failure.kind(), LLMError::Kind::decoding) << failure.text();
        // The message has to name the limit that was exceeded, here the value given to the
        // transport.
        EXPECT_NE(failure.text().find("1024 bytes"), std::string::npos) << failure.text();
        EXPECT_EQ(server.requestCount() - before, 1u);
        EXPECT_TRUE(waits.empty());
    }
}

// Checks what(), the wording for the user, where other tests check text(), the detail. For the 502
// page the detail holds the raw HTML, while the user is shown the offline message.
TEST_F(ProxyBackendTest, UserSeesTheFallbackMessages)
{
    struct Case {
        StandInReply reply;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {StandInReply::text(502, "<html>bad gateway</html>", "text/html"), std::string(UserMessage::offline)},
        {StandInReply::json(503, {{"error", {{"message", "Down for maintenance."}}}}), "Down for maintenance."},
        {StandInReply::text(429, ""), std::string(UserMessage::tooManyRequests)},
        {StandInReply::text(418, ""), UserMessage::somethingWentWrong()},
        {StandInReply::text(451, ""), std::string(LLMError::contentBlockedMessage)},
    };
    // No retries, so a 502, 503 or 429 is reported after its first reply.
    ProxyBackend proxy = backend(0);
    for (const auto& c : cases) {
        server.setDefault(c.reply);
        EXPECT_EQ(failureOf([&] { proxy.complete(requestFor(singleTask), {}); }).what(), c.shown);
    }
}

// The wait doubles from 1 second with each retry unless the server names a usable retry-after,
// which replaces it.
TEST_F(ProxyBackendTest, RetriesWaitBackoffOrRetryAfterUpToTheLimit)
{
    struct Case {
        const char* name;
        std::int64_t maxRetries;
        std::vector<StandInReply> replies;
        bool succeeds;
        // The exact waits expected, in seconds. Comparing doubles for equality works because whole
        // numbers and 0.25 are represented exactly.
        std::vector<double> waits;
    };
    const auto busy = [] { return StandInReply::text(503, ""); };
    const auto done = [] { return StandInReply::json(200, {{"text", "Done."}}); };
    // A retry-after of 86400 is cut to 60, and a fraction is taken as it is. A negative number or
    // a date is ignored in favour of the backoff: in those rows the second wait is 2, since one
    // retry has already used the 1. A retry count of -3 behaves like 0.
    const std::vector<Case> cases = {
        {"two 503 then 200", 2, {busy(), busy(), done()}, true, {1, 2}},
        {"three 503", 2, {busy(), busy(), busy()}, false, {1, 2}},
        {"retry-after 7", 2, {StandInReply::text(429, "").withHeader("retry-after", "7"), done()}, true, {7}},
        {"retry-after fraction", 2, {StandInReply::text(429, "").withHeader("retry-after", "0.25"), done()}, true,
            {0.25}},
        {"retry-after too long", 2, {StandInReply::text(429, "").withHeader("retry-after", "86400"), done()}, true,
            {60}},
        {"retry-after negative", 2, {busy(), StandInReply::text(429, "").withHeader("retry-after", "-5"), done()},
            true, {1, 2}},
        {"retry-after date", 2,
            {busy(), StandInReply::text(429, "").withHeader("retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"), done()},
            true, {1, 2}},
        {"no retries", 0, {busy()}, false, {}},
        {"negative retries count as none", -3, {busy()}, false, {}},
        {"five retries", 5, {busy(), busy(), busy(), busy(), busy(), done()}, true, {1, 2, 4, 8, 16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waits.clear();
        const auto before = server.requestCount();
        // The replies are given out in order, one per attempt, so the list also describes the
        // course of the whole call.
        server.script("POST", "/v1/complete", c.replies);
        ProxyBackend proxy = backend(c.maxRetries);
        if (c.succeeds)
            EXPECT_EQ(proxy.complete(requestFor(singleTask), {}).text, "Done.");
        else
            EXPECT_EQ(failureOf([&] { proxy.complete(requestFor(singleTask), {}); }), LLMError::server(503, "HTTP 503"));
        // Equality shows that each scripted reply was used and that no attempt followed the last
        // one.
        EXPECT_EQ(server.requestCount() - before, c.replies.size());
        EXPECT_EQ(waits, c.waits);
    }
}

// Failures without any HTTP reply are retried with the same backoff as a 503 and end as the
// transport kind.
TEST_F(ProxyBackendTest, TimeOutAndRefusedConnectionAreRetriedTransportFailures)
{
    server.setDefault(StandInReply::never());
    const LLMError timedOut = failureOf([&] {
        backend(2, std::make_shared<ShortTimeoutTransport>()).complete(requestFor(singleTask), {});
    });
    EXPECT_EQ(timedOut.kind(), LLMError::Kind::transport);
    EXPECT_NE(timedOut.text().find("timed out"), std::string::npos) << timedOut.text();
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(waits, (std::vector<double>{1, 2}));

    ServerStandIn gone;
    gone.start();
    const std::string closed = gone.baseURL();
    gone.stop();
    waits.clear();
    // Built directly because backend() points at the running server. With one retry there is a
    // single wait of 1 second.
    ProxyBackend refused(closed, "key-123", 50000, 1, std::make_shared<CurlTransport>(), recordingSleep());
    const LLMError failure = failureOf([&] { refused.complete(requestFor(singleTask), {}); });
    EXPECT_EQ(failure.kind(), LLMError::Kind::transport);
    EXPECT_EQ(failure.what(), UserMessage::offline);
    EXPECT_EQ(waits, (std::vector<double>{1}));
}

// A stop while the reply is outstanding must surface as Cancelled; treated as a transport failure
// it would be retried.
TEST_F(ProxyBackendTest, StopDuringTheSendIsACancellationNeverRetried)
{
    server.setDefault(StandInReply::json(200, {{"text", "Late."}}).after(30s));
    std::stop_source source;
    std::jthread stopper([&] {
        // Waiting for the request to arrive ensures that the stop hits a transfer in progress and
        // not a call that has yet to send.
        if (server.waitForRequests(1)) source.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(backend().complete(requestFor(singleTask), source.get_token()), Cancelled);
    // The reply is due after 30 seconds, so ending within 10 shows that the stop broke off the
    // transfer instead of waiting for it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(waits.empty());
}

// The stop comes between two attempts. Whether or not the sleep reports it, the backend must not
// send again.
TEST_F(ProxyBackendTest, StopDuringTheWaitEndsTheCallWithoutAnotherAttempt)
{
    server.setDefault(StandInReply::text(503, ""));
    struct Case {
        const char* name;
        bool waitThrows;
    };
    for (const Case c : {Case{"wait ends with a cancellation", true}, Case{"wait returns anyway", false}}) {
        SCOPED_TRACE(c.name);
        std::stop_source source;
        int waitsAsked = 0;
        // Requests the stop from inside the wait. In the first case systemSleep then gets a token
        // that is already stopped and throws; in the second the wait returns normally, so the
        // backend itself has to look at the token before the next attempt.
        Sleep stopping = [&](double seconds, std::stop_token token) {
            ++waitsAsked;
            source.request_stop();
            if (c.waitThrows) systemSleep(seconds, token);
        };
        const auto before = server.requestCount();
        // Built directly because backend() would install the recording sleep in place of this one.
        ProxyBackend proxy(server.baseURL(), "key-123", 50000, 2, std::make_shared<CurlTransport>(), stopping);
        EXPECT_THROW(proxy.complete(requestFor(singleTask), source.get_token()), Cancelled);
        EXPECT_EQ(server.requestCount() - before, 1u);
        EXPECT_EQ(waitsAsked, 1);
    }
}

// Both complete and connect must reject such an address before the transport is asked, since the
// request would carry the key in its authorization header.
TEST_F(ProxyBackendTest, AccountKeyGoesOnlyToHTTPSOrThisMachine)
{
    // Each address fails differently: plain http to a remote host, a loopback address that isn't
    // among the three allowed, an allowed host under another scheme, and a host with no scheme.
    for (const std::string address : {"http://example.com", "http://127.0.0.2:8080", "ftp://localhost", "localhost"}) {
        SCOPED_TRACE(address);
        ProxyBackend proxy(address, "key-123", 50000, 2, std::make_shared<RefusingTransport>(), recordingSleep());
        const LLMError failure = failureOf([&] { proxy.complete(requestFor(singleTask), {}); });
        EXPECT_EQ(failure.kind(), LLMError::Kind::invalidRequest);
        EXPECT_EQ(failure.text(),
            "The Glanceway server address must start with https://. Plain http:// is allowed only for localhost, "
            "127.0.0.1 and ::1, so a key is never sent unencrypted.");
        // Error texts may be shown or logged, so the key must not appear in them.
        EXPECT_EQ(failure.text().find("key-123"), std::string::npos);
        EXPECT_EQ(failureOf([&] {
            ProxyBackend::connect(address, "key-123", 2, std::make_shared<RefusingTransport>(), recordingSleep(), {});
        }).kind(),
            LLMError::Kind::invalidRequest);
    }
    // The refusal is final: no wait was asked for in any of the calls above.
    EXPECT_TRUE(waits.empty());
}

// Fetching the configuration follows the same retry rule as complete: the 503 costs one wait of 1
// second and the second reply is used.
TEST_F(ProxyBackendTest, ConnectAsksForTheConfigurationAndTakesItsChunkSize)
{
    server.script("GET", "/v1/config",
        {StandInReply::text(503, ""), StandInReply::json(200, {{"contract", 1}, {"max_chunk_tokens", 30000}})});
    const ProxyBackend proxy =
        ProxyBackend::connect(server.baseURL(), "key-123", 2, std::make_shared<CurlTransport>(), recordingSleep(), {});
    EXPECT_EQ(proxy.maxChunkTokens(), 30000);
    // The context size is the chunk size plus 1024, here 30000 + 1024.
    EXPECT_EQ(proxy.contextTokens(), 31024);
    EXPECT_EQ(proxy.maxRetries(), 2);
    EXPECT_EQ(proxy.name(), "proxy");
    EXPECT_EQ(waits, (std::vector<double>{1}));

    const RecordedRequest sent = server.requests().back();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.path, "/v1/config");
    EXPECT_EQ(sent.header("authorization"), "Bearer key-123");
    EXPECT_EQ(sent.header("accept"), "application/json");
    EXPECT_EQ(sent.header("user-agent"), "BrevitorKit/0.0.1");
    EXPECT_EQ(sent.body, "");
}

// The contract number has to be 1 and the chunk size an integer of at least 164; larger sizes are
// cut so that adding 1024 still fits in 64 bits.
TEST_F(ProxyBackendTest, ConnectRefusesAnotherContractOrAnUnusableChunkSize)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        std::string reply;
        std::optional<std::int64_t> maxChunkTokens; // none: the connect fails
        LLMError::Kind failure = LLMError::Kind::decoding;
    };
    // The largest signed integer is lowered by 1024, so the context size lands exactly on the
    // maximum. 18446744073709551615 is beyond the signed range but nlohmann::json still holds it
    // as an unsigned integer, so it is cut the same way. 1e30 is read as a floating-point number
    // and refused.
    const std::vector<Case> cases = {
        {"contract 2", R"({"contract":2,"max_chunk_tokens":90000})", std::nullopt, LLMError::Kind::unsupportedRequest},
        {"zero", R"({"contract":1,"max_chunk_tokens":0})", std::nullopt},
        {"negative", R"({"contract":1,"max_chunk_tokens":-5})", std::nullopt},
        {"below the chunker's floor", R"({"contract":1,"max_chunk_tokens":163})", std::nullopt},
        {"at the chunker's floor", R"({"contract":1,"max_chunk_tokens":164})", 164},
        {"largest integer", R"({"contract":1,"max_chunk_tokens":9223372036854775807})", largest - 1024},
        {"beyond 64 bits", R"({"contract":1,"max_chunk_tokens":18446744073709551615})", largest - 1024},
        {"not an integer", R"({"contract":1,"max_chunk_tokens":1e30})", std::nullopt},
        {"a text", R"({"contract":1,"max_chunk_tokens":"90000"})", std::nullopt},
        {"missing", R"({"contract":1})", std::nullopt},
        {"no contract", R"({"max_chunk_tokens":90000})", std::nullopt},
        {"not JSON", "contract one", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setDefault(StandInReply::text(200, c.reply, "application/json"));
        const auto before = server.requestCount();
        auto connect = [&] {
            return ProxyBackend::connect(
                server.baseURL(), "key-123", 2, std::make_shared<CurlTransport>(), recordingSleep(), {});
        };
        if (c.maxChunkTokens) {
            const ProxyBackend proxy = connect();
            EXPECT_EQ(proxy.maxChunkTokens(), *c.maxChunkTokens);
            // Would fail if the added 1024 wrapped round to a negative number.
            EXPECT_GE(proxy.contextTokens(), proxy.maxChunkTokens());
        } else {
            EXPECT_EQ(failureOf(connect).kind(), c.failure);
        }
        // An unusable configuration is fetched once, like a reply that doesn't decode; asking
        // again is left to the caller.
        EXPECT_EQ(server.requestCount() - before, 1u);
    }
    server.setDefault(StandInReply::text(200, R"({"contract":2,"max_chunk_tokens":90000})", "application/json"));
    EXPECT_EQ(failureOf([&] {
        ProxyBackend::connect(server.baseURL(), "k", 2, std::make_shared<CurlTransport>(), recordingSleep(), {});
    }),
        LLMError::unsupportedRequest("The proxy speaks contract 2; this app speaks 1. Update the app."));
}

// Both replies would fail for reasons of their own, the first for contract 2 and the second for a
// chunk size of 5, below the floor of 164. Cancelled must win over either.
TEST_F(ProxyBackendTest, ConnectStoppedDuringTheFetchIsCancelledWhateverTheReply)
{
    // Answers as the server would, but the work is stopped while the reply comes in.
    class StoppingTransport : public HTTPTransport {
    public:
        explicit StoppingTransport(std::stop_source source) : source_(std::move(source)) {}
        HTTPReply send(const HTTPRequest& request, std::stop_token token) override
        {
            // The stop must follow the send: made earlier, it would cancel the transfer itself and
            // the reply would never be looked at.
            HTTPReply reply = inner_.send(request, token);
            source_.request_stop();
            return reply;
        }

    private:
        CurlTransport inner_;
        // Copies of a stop_source share one stop state, so a stop requested here reaches the token
        // the test passed to connect.
        std::stop_source source_;
    };
    for (const char* reply : {R"({"contract":2,"max_chunk_tokens":90000})", R"({"contract":1,"max_chunk_tokens":5})"}) {
        SCOPED_TRACE(reply);
        server.setDefault(StandInReply::text(200, reply, "application/json"));
        std::stop_source source;
        EXPECT_THROW(ProxyBackend::connect(server.baseURL(), "key-123", 2, std::make_shared<StoppingTransport>(source),
                         recordingSleep(), source.get_token()),
            Cancelled);
    }
}

// The constructor takes the chunk size as given, without the limits connect applies, so the sum
// itself must stop at the largest integer: largest - 1024 reaches it exactly and largest stays
// there. Negative sizes are simply added to, -5000 + 1024 giving -3976.
TEST(ProxyBackend, ContextTokensNeverOverflow)
{
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    struct Case {
        std::int64_t maxChunkTokens;
        std::int64_t contextTokens;
    };
    for (const Case c : {Case{90000, 91024}, Case{largest - 1024, largest}, Case{largest, largest},
             Case{-5000, -3976}, Case{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 1024}}) {
        // No server is needed, as reading the context size sends nothing to this address.
        const ProxyBackend proxy("https://x.example", "k", c.maxChunkTokens, 2, std::make_shared<CurlTransport>());
        EXPECT_EQ(proxy.contextTokens(), c.contextTokens) << c.maxChunkTokens;
    }
}

} // namespace
