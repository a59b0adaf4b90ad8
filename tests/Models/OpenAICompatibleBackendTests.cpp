#include "BrevitorKit/Models/OpenAICompatibleBackend.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "support/RedirectingTransport.h"
#include "support/ServerStandInFixture.h"
#include "support/LLMFailure.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using nlohmann::json;
using Field = OpenAICompatibleBackend::TokenLimitField;

namespace {

// The prompt and the limit of 2000 are fixed because the body check in the first test expects
// exactly these values. A null system and an empty one lead to different requests.
LLMRequest chatRequest(std::optional<std::string> system)
{
    LLMRequest request;
    request.system = std::move(system);
    request.prompt = "Summarise this.";
    request.maxOutputTokens = 2000;
    return request;
}


// Leaves finish_reason out when none is given, so the decoder also meets choices without that key.
json choice(json message, std::optional<std::string> finish = std::nullopt)
{
    json value = {{"message", std::move(message)}};
    if (finish) value["finish_reason"] = *finish;
    return value;
}

// extra holds further top-level keys such as usage. choices is set last and would replace a key of
// the same name.
json reply(json choices, json extra = json::object())
{
    extra["choices"] = std::move(choices);
    return extra;
}

class OpenAICompatibleBackendTest : public ServerStandInTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the transport is built from the server's address.
        ServerStandInTest::SetUp();
        transport = std::make_shared<RedirectingTransport>(server.baseURL(), server.baseURL());
    }

    OpenAICompatibleBackend backend(std::optional<std::string> key = "sk-1", Field field = Field::maxCompletionTokens,
        std::int64_t maxRetries = 2, std::string base = {})
    {
        return OpenAICompatibleBackend(base.empty() ? server.url("v1") : base, std::move(key), "gpt-test", 64000,
            field, maxRetries, transport, recordingSleep());
    }

    // Notes the seconds asked for and returns at once, so retries take no real time. It still
    // honours the stop token, so a stop isn't lost in the wait.
    Sleep recordingSleep()
    {
        return [this](double seconds, std::stop_token token) {
            waits.push_back(seconds);
            throwIfCancelled(token);
        };
    }

    std::shared_ptr<RedirectingTransport> transport;
    // Seconds of the recorded waits, in order. A loop that compares them has to clear this before
    // each case.
    std::vector<double> waits;
};

TEST_F(OpenAICompatibleBackendTest, SendsOneChatCompletionUnderTheBaseURL)
{
    struct Case {
        const char* name;
        std::optional<std::string> key;
        Field field;
        std::optional<std::string> system;
        std::optional<std::string> authorization;
        json messages;
    };
    const json user = {{"role", "user"}, {"content", "Summarise this."}};
    // Null and empty are kept apart for both values. A null key sends no authorization header,
    // while an empty one sends "Bearer " with nothing after it. An empty system text still makes a
    // system message, while null makes none.
    const std::vector<Case> cases = {
        {"key, system, max_completion_tokens", "sk-1", Field::maxCompletionTokens, "Be brief.", "Bearer sk-1",
            json::array({{{"role", "system"}, {"content", "Be brief."}}, user})},
        {"no key, empty system, max_tokens", std::nullopt, Field::maxTokens, "", std::nullopt,
            json::array({{{"role", "system"}, {"content", ""}}, user})},
        {"empty key, no system", "", Field::maxTokens, std::nullopt, "Bearer ", json::array({user})},
    };
    server.setDefault(StandInReply::json(200, reply({choice({{"content", "Done."}})})));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(backend(c.key, c.field).complete(chatRequest(c.system), {}).text, "Done.");
        const HTTPRequest given = transport->requests().back();
        EXPECT_EQ(given.url, server.url("v1/chat/completions"));
        EXPECT_EQ(given.timeoutSeconds, 600);
        const RecordedRequest sent = server.requests().back();
        EXPECT_EQ(sent.method, "POST");
        EXPECT_EQ(sent.path, "/v1/chat/completions");
        EXPECT_EQ(sent.header("content-type"), "application/json");
        // The exact value as sent; a server trims the space after "Bearer" when it reads the field.
        EXPECT_EQ(given.headers.value("authorization"), c.authorization);
        EXPECT_EQ(sent.header("authorization").has_value(), c.authorization.has_value());
        const std::string limitKey(OpenAICompatibleBackend::rawValue(c.field));
        // Comparing json objects ignores the order of keys but not additional ones. So this also
        // shows that only the chosen limit field is sent, and no further option.
        EXPECT_EQ(sent.json(), (json{{"model", "gpt-test"}, {"messages", c.messages}, {limitKey, 2000}}));
        // ordered_json keeps the keys in the order they were sent, so dumping the parsed body
        // gives the same bytes only if it had no spare white space.
        EXPECT_EQ(nlohmann::ordered_json::parse(sent.body).dump(), sent.body) << "compact JSON";
    }
}

TEST_F(OpenAICompatibleBackendTest, ReadsTheFirstChoice)
{
    struct Case {
        const char* name;
        json reply;
        std::variant<LLMResponse, LLMError> expected;
    };
    // A refusal or the finish reason content_filter wins over content, but an empty refusal is
    // ignored. The reason "length" marks the text as cut even with 9 tokens against a limit of
    // 2000. Usage counts are optional, and -1 is read as no count. Null content, white space and
    // an empty choices list all end as an empty response.
    const std::vector<Case> cases = {
        {"first of two, trimmed, with usage",
            reply({choice({{"content", "  First.\n"}}, "stop"), choice({{"content", "Second."}})},
                {{"usage", {{"prompt_tokens", 40}, {"completion_tokens", 5}}}}),
            LLMResponse{"First.", 40, 5, false, std::nullopt}},
        {"length truncates", reply({choice({{"content", "Cut"}}, "length")}, {{"usage", {{"completion_tokens", 9}}}}),
            LLMResponse{"Cut", std::nullopt, 9, true, std::nullopt}},
        {"empty refusal beside content", reply({choice({{"content", "Fine."}, {"refusal", ""}})}),
            LLMResponse{"Fine.", std::nullopt, std::nullopt, false, std::nullopt}},
        {"refusal", reply({choice({{"content", "No."}, {"refusal", "I can't."}})}), LLMError::refused(std::nullopt)},
        {"content filter with content", reply({choice({{"content", "Text."}}, "content_filter")}),
            LLMError::refused("content_filter")},
        {"white space", reply({choice({{"content", " \n\t"}})}), LLMError::emptyResponse()},
        {"no content", reply({choice({{"content", nullptr}})}), LLMError::emptyResponse()},
        {"no choices", reply(json::array()), LLMError::emptyResponse()},
        {"negative count", reply({choice({{"content", "A."}})}, {{"usage", {{"prompt_tokens", -1}}}}),
            LLMResponse{"A.", std::nullopt, std::nullopt, false, std::nullopt}},
    };
    OpenAICompatibleBackend openai = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.setDefault(StandInReply::json(200, c.reply));
        const auto before = server.requestCount();
        if (const auto* response = std::get_if<LLMResponse>(&c.expected))
            EXPECT_EQ(openai.complete(chatRequest(std::nullopt), {}), *response);
        else
            EXPECT_EQ(
                failureOf([&] { openai.complete(chatRequest(std::nullopt), {}); }), std::get<LLMError>(c.expected));
        // An empty or refused answer is final, so the request isn't sent again.
        EXPECT_EQ(server.requestCount() - before, 1u);
    }
}

TEST_F(OpenAICompatibleBackendTest, RepliesThatDoNotDecodeFailWithDecodingAtOnce)
{
    // Parts that aren't used still have to fit: the 3 in second place fails the whole reply,
    // although only the first choice is read. 1e400 is valid JSON but too large for a double, so
    // the parser rejects it. An absent choices key fails here, whereas an empty list decodes and
    // ends as an empty response.
    const std::vector<std::string> bodies = {
        "not json",
        "[]",
        R"({"id": "x"})",
        R"({"choices": {"message": {}}})",
        R"({"choices": [{"finish_reason": "stop"}]})",
        R"({"choices": [{"message": "text"}]})",
        R"({"choices": [{"message": {"content": ["a"]}}]})",
        R"({"choices": [{"message": {"content": "a", "refusal": false}}]})",
        R"({"choices": [{"message": {"content": "a"}}, 3]})",
        R"({"choices": [{"message": {"content": "a"}, "finish_reason": 1}]})",
        R"({"choices": [{"message": {"content": "a"}}], "usage": {"completion_tokens": 1e400}})",
        R"({"choices": [{"message": {"content": "a"}}], "usage": "none"})",
        std::string(100000, '{'),
    };
    OpenAICompatibleBackend openai = backend();
    for (const auto& body : bodies) {
        // The longest body has 100000 characters, so the trace shows only the beginning.
        SCOPED_TRACE(body.substr(0, 60));
        server.setDefault(StandInReply::text(200, body, "application/json"));
        const auto before = server.requestCount();
        EXPECT_EQ(failureOf([&] { openai.complete(chatRequest(std::nullopt), {}); }).kind(), LLMError::Kind::decoding);
        EXPECT_EQ(server.requestCount() - before, 1u);
    }
}

TEST_F(OpenAICompatibleBackendTest, EveryStatusRowWithItsMessage)
{
    auto error = [](json detail) { return json{{"error", std::move(detail)}}.dump(); };
    struct Case {
        int status;
        std::string body;
        LLMError expected;
        bool retried = false;
    };
    // A 429 depends on its detail: insufficient_quota, given as code or as type, is an
    // invalidRequest and final, while the other 429 rows are rateLimited and tried again. Where
    // the error shows a message, it is error.message, else the raw body, else "HTTP " and the
    // status; a body that isn't valid UTF-8 counts as none. One unreadable array element spoils
    // the detail, so the row with "error": 5 gives the raw body and not "First.".
    const std::vector<Case> cases = {
        {401, error({{"message", "Bad key."}}), LLMError::unauthorized("Bad key.")},
        {403, "", LLMError::unauthorized("HTTP 403")},
        {429, error({{"message", "Quota."}, {"code", "insufficient_quota"}}), LLMError::invalidRequest("Quota.")},
        {429, error({{"message", "Quota."}, {"type", "insufficient_quota"}, {"code", nullptr}}),
            LLMError::invalidRequest("Quota.")},
        {429, "", LLMError::rateLimited(std::nullopt), true},
        {429, error({{"message", "Slow down."}, {"code", "rate_limit_exceeded"}}), LLMError::rateLimited(std::nullopt),
            true},
        {400, json::array({{{"error", {{"message", "In an array."}}}}}).dump(), LLMError::invalidRequest("In an array.")},
        {400, R"([{"error": {"message": "First."}}, {"error": 5}])",
            LLMError::invalidRequest(R"([{"error": {"message": "First."}}, {"error": 5}])")},
        {404, error({{"message", 12}}), LLMError::invalidRequest(error({{"message", 12}}))},
        {413, "too big", LLMError::invalidRequest("too big")},
        {422, error({{"message", "Unprocessable."}}), LLMError::invalidRequest("Unprocessable.")},
        {529, "", LLMError::overloaded(), true},
        {409, error({{"message", "Conflict."}}), LLMError::server(409, "Conflict.")},
        {502, "", LLMError::server(502, "HTTP 502"), true},
        {503, "", LLMError::server(503, "HTTP 503"), true},
        {500, "\xc3\x28", LLMError::server(500, "HTTP 500"), true},
        {307, "", LLMError::server(307, "HTTP 307")},
    };
    OpenAICompatibleBackend openai = backend();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
        // Every reply carries a location, but it only has a redirect's meaning for the 307. The
        // single request counted there shows that the redirect isn't followed.
        server.setDefault(StandInReply::text(c.status, c.body).withHeader("location", server.url("elsewhere")));
        waits.clear();
        const auto before = server.requestCount();
        EXPECT_EQ(failureOf([&] { openai.complete(chatRequest(std::nullopt), {}); }), c.expected);
        // With maxRetries at 2 a retried status is sent 1 + 2 = 3 times, with waits of 1 and 2
        // seconds between the tries and none after the last.
        EXPECT_EQ(server.requestCount() - before, c.retried ? 3u : 1u);
        EXPECT_EQ(waits, c.retried ? std::vector<double>({1, 2}) : std::vector<double>());
    }
}

TEST(OpenAICompatibleErrorDetail, IsReadLeniently)
{
    using Detail = OpenAICompatibleBackend::ErrorDetail;
    struct Case {
        std::string body;
        std::optional<Detail> detail;
    };
    // A field of the wrong type becomes null without spoiling the others. Only code also accepts a
    // whole number, 429 as "429", while -3.5 is dropped. Detail{} means there was an error object
    // with nothing usable in it; nullopt means there was none to read. In an array the first
    // element gives the detail, but the rest are checked too: each must be an object whose error
    // is an object, null or absent, or the result is nullopt.
    const std::vector<Case> cases = {
        {R"({"error": {"message": "M", "type": "T", "code": "C"}})", Detail{"M", "T", "C"}},
        {R"({"error": {"message": 5, "type": ["x"], "code": 429}})", Detail{std::nullopt, std::nullopt, "429"}},
        {R"({"error": {"code": -3.5}})", Detail{}},
        {R"([{"error": {"message": "first"}}, {"error": {"message": "second"}}])", Detail{"first", std::nullopt, std::nullopt}},
        {R"([{"other": 1}])", std::nullopt},
        {R"([{"error": {"message": "M"}}, 7])", std::nullopt},
        {R"([{"error": {"message": "M"}}, {"error": "later"}])", std::nullopt},
        {R"([{"error": {"message": "M"}}, {"error": null}, {"other": 1}])", Detail{"M", std::nullopt, std::nullopt}},
        {"[]", std::nullopt},
        {R"({"error": "text"})", std::nullopt},
        {R"({"message": "top level"})", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenAICompatibleBackend::errorDetail(c.body), c.detail) << c.body;
}

TEST_F(OpenAICompatibleBackendTest, RetriesWaitRetryAfterUncappedOrTheBackoff)
{
    struct Case {
        const char* name;
        std::int64_t maxRetries;
        std::vector<StandInReply> replies;
        bool succeeds;
        std::vector<double> waits;
    };
    const auto busy = [] { return StandInReply::text(503, ""); };
    const auto limited = [](std::string after) { return StandInReply::text(429, "").withHeader("retry-after", after); };
    const auto done = [] { return StandInReply::json(200, reply({choice({{"content", "Done."}})})); };
    // A Retry-After in seconds replaces the backoff, so the 7 is waited in full. A date in that
    // header is not used, and the first backoff of 1 applies. Three failures give only two waits,
    // because nothing follows the last try. A retry count of -1 acts like 0: the request is still
    // sent once.
    const std::vector<Case> cases = {
        {"two failures then done", 2, {busy(), busy(), done()}, true, {1, 2}},
        {"three failures", 2, {busy(), busy(), busy()}, false, {1, 2}},
        {"retry-after 7", 2, {limited("7"), done()}, true, {7}},
        {"retry-after an HTTP date", 2, {limited("Wed, 21 Oct 2015 07:28:00 GMT"), done()}, true, {1}},
        {"no retries", 0, {busy()}, false, {}},
        {"negative retries", -1, {busy()}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        waits.clear();
        const auto before = server.requestCount();
        // The replies are used in order. The request count below equals their number, so none is
        // left over for the next case.
        server.script("POST", "/v1/chat/completions", c.replies);
        OpenAICompatibleBackend openai = backend("sk-1", Field::maxCompletionTokens, c.maxRetries);
        if (c.succeeds)
            EXPECT_EQ(openai.complete(chatRequest(std::nullopt), {}).text, "Done.");
        else
            EXPECT_EQ(
                failureOf([&] { openai.complete(chatRequest(std::nullopt), {}); }), LLMError::server(503, "HTTP 503"));
        EXPECT_EQ(server.requestCount() - before, c.replies.size());
        EXPECT_EQ(waits, c.waits);
    }
}

TEST_F(OpenAICompatibleBackendTest, StopDuringTheSendOrTheWaitEndsTheCall)
{
    server.setDefault(StandInReply::never());
    std::stop_source source;
    // Waiting for the request to arrive makes the stop hit the send itself and not the time before
    // it. source is declared first and so outlives this thread, which is joined when the test
    // ends.
    std::jthread stopper([&] {
        if (server.waitForRequests(1)) source.request_stop();
    });
    EXPECT_THROW(backend().complete(chatRequest(std::nullopt), source.get_token()), Cancelled);
    // The aborted send isn't taken for a failure worth another try: there is one request and no
    // wait.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_TRUE(waits.empty());

    server.setDefault(StandInReply::text(429, ""));
    std::stop_source waiting;
    // Requests the stop from inside the first wait and then enters the real sleep, so the stop is
    // already in place when that sleep begins.
    Sleep stopping = [&](double seconds, std::stop_token token) {
        waits.push_back(seconds);
        waiting.request_stop();
        systemSleep(seconds, token);
    };
    OpenAICompatibleBackend openai(
        server.url("v1"), "sk-1", "gpt-test", 64000, Field::maxTokens, 2, transport, stopping);
    EXPECT_THROW(openai.complete(chatRequest(std::nullopt), waiting.get_token()), Cancelled);
    // One request is from the first half and one from here, so the retry after the wait was not
    // sent.
    EXPECT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(waits, std::vector<double>{1});
}

TEST_F(OpenAICompatibleBackendTest, AKeyIsNeverSentUnencrypted)
{
    const std::string text = "base_url must start with https://. Plain http:// is allowed only for localhost, "
                             "127.0.0.1 and ::1, so a key is never sent unencrypted.";
    for (const std::string address : {"http://example.com/v1", "http://127.0.0.2:8080", "ftp://localhost/v1", "v1"}) {
        SCOPED_TRACE(address);
        // An empty key counts as a key, since it would still send the header; only null lifts the
        // rule.
        for (const std::optional<std::string>& key : {std::optional<std::string>("sk-1"), std::optional<std::string>("")}) {
            EXPECT_EQ(
                failureOf([&] { backend(key, Field::maxTokens, 2, address).complete(chatRequest(std::nullopt), {}); }),
                LLMError::invalidRequest(text));
        }
    }
    // The check comes before the first send, and its failure isn't retried.
    EXPECT_TRUE(transport->requests().empty());
    EXPECT_TRUE(waits.empty());

    // Without a key any address may be asked; the transport here refuses to leave this machine.
    EXPECT_EQ(failureOf([&] {
        backend(std::nullopt, Field::maxTokens, 0, "http://example.com/v1").complete(chatRequest(std::nullopt), {});
    }).kind(),
        LLMError::Kind::transport);
    // The recorded request shows that the address check let the call through and that the
    // transport turned it down. With maxRetries at 0 there can be only one try.
    EXPECT_EQ(transport->requests().size(), 1u);
}

TEST(OpenAICompatibleBackendNames, NameTheHostWithoutItsPort)
{
    struct Case {
        std::string baseURL;
        std::string name;
    };
    // User info, port and the brackets of an IPv6 address are left out. Where no host can be
    // found, as in a file URL or plain text, the whole base URL takes its place, so the name still
    // says where the model is.
    const std::vector<Case> cases = {
        {std::string(OpenAICompatibleBackend::defaultBaseURL), "openai-compatible:m@api.openai.com"},
        {"http://localhost:11434/v1", "openai-compatible:m@localhost"},
        {"https://user@[::1]:8443/v1", "openai-compatible:m@::1"},
        {"file:///srv/models", "openai-compatible:m@file:///srv/models"},
        {"not an address", "openai-compatible:m@not an address"},
    };
    for (const auto& c : cases) {
        // Asking for the name sends nothing, so a null transport will do here.
        const OpenAICompatibleBackend backend(c.baseURL, std::nullopt, "m", 1, Field::maxTokens, 0, nullptr);
        EXPECT_EQ(backend.name(), c.name);
    }
}

TEST(OpenAICompatibleBackendEnvironment, TakesTheKeyFromTheNamedVariableUntrimmed)
{
    const auto environment = environmentOf({{"OPENAI_API_KEY", " sk-9 "}, {"EMPTY_KEY", ""}});
    auto build = [&](const std::string& variable) {
        return OpenAICompatibleBackend::fromEnvironment(
            environment, variable, "https://example.com/v1", "m", 4096, Field::maxTokens);
    };
    EXPECT_EQ(build("OPENAI_API_KEY").apiKey(), " sk-9 ");
    // An empty variable name means that no key is wanted. A named variable that is unset or empty
    // is an error, so a forgotten key shows up when the backend is built and not at the first
    // request.
    EXPECT_EQ(build("").apiKey(), std::nullopt);
    EXPECT_EQ(failureOf([&] { build("UNSET_KEY"); }), LLMError::missingAPIKey("UNSET_KEY"));
    // This is stricter than the constructor, which accepts an empty key and sends it.
    EXPECT_EQ(failureOf([&] { build("EMPTY_KEY"); }), LLMError::missingAPIKey("EMPTY_KEY"));

    // build passes neither a retry count nor a transport, so the 2 and the CurlTransport below are
    // defaults.
    const OpenAICompatibleBackend built = build("OPENAI_API_KEY");
    EXPECT_EQ(built.maxRetries(), 2);
    EXPECT_EQ(built.contextTokens(), 4096);
    EXPECT_EQ(built.tokenLimitField(), Field::maxTokens);
    EXPECT_NE(std::dynamic_pointer_cast<CurlTransport>(built.transport()), nullptr);
}

TEST(OpenAICompatibleTokenLimitField, IsItsBodyKey)
{
    EXPECT_EQ(OpenAICompatibleBackend::allTokenLimitFields, (std::array{Field::maxCompletionTokens, Field::maxTokens}));
    // rawValue and tokenLimitField must undo each other. The raw value is also the key in the
    // request body, so a new spelling would change what the server receives.
    for (const Field field : OpenAICompatibleBackend::allTokenLimitFields)
        EXPECT_EQ(OpenAICompatibleBackend::tokenLimitField(OpenAICompatibleBackend::rawValue(field)), field);
    EXPECT_EQ(OpenAICompatibleBackend::rawValue(Field::maxCompletionTokens), "max_completion_tokens");
    EXPECT_EQ(OpenAICompatibleBackend::rawValue(Field::maxTokens), "max_tokens");
    // The match is exact: white space isn't trimmed, case matters, and no other spelling is
    // accepted.
    for (const char* other : {"", "MAX_TOKENS", "max_tokens ", "maxTokens"})
        EXPECT_EQ(OpenAICompatibleBackend::tokenLimitField(other), std::nullopt) << other;
}

} // namespace
