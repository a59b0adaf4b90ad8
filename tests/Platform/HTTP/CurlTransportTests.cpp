#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>

#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

class CurlTransportTest : public ServerStandInTest {
protected:
    HTTPRequest request(std::string method, std::string path, std::optional<std::string> body = std::nullopt)
    {
        HTTPRequest request = to(server.url(path));
        request.method = std::move(method);
        request.body = std::move(body);
        request.timeoutSeconds = 10;
        return request;
    }

    static HTTPRequest to(std::string url)
    {
        HTTPRequest request;
        request.url = std::move(url);
        return request;
    }

    TransportError sendFailing(const HTTPRequest& request, CurlTransport transport = CurlTransport())
    {
        try {
            transport.send(request, {});
        } catch (const TransportError& error) {
            return error;
        }
        ADD_FAILURE() << "the send did not fail with a TransportError";
        return TransportError(TransportError::Code::other, "");
    }

    // A port on this machine where nothing listens.
    static int closedPort()
    {
        ServerStandIn gone;
        gone.start();
        const int port = gone.port();
        gone.stop();
        return port;
    }
};

TEST_F(CurlTransportTest, SendsMethodHeadersBodyAndQueryAsGiven)
{
    struct Case {
        std::string method;
        std::optional<std::string> body;
    };
    const std::vector<Case> cases = {
        {"GET", std::nullopt},
        {"POST", R"({"style":"brief"})"},
        {"POST", std::nullopt},
        {"PUT", std::string("\x00\x01raw audio\xff", 13)},
        {"PATCH", "{}"},
        {"DELETE", std::nullopt},
    };
    CurlTransport transport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        HTTPRequest sent = request(c.method, "v1/extras/ask?lang=de&x=1", c.body);
        sent.headers.set("authorization", "Bearer key-1");
        sent.headers.set("content-type", "application/json");
        const auto before = server.requestCount();
        transport.send(sent, {});
        ASSERT_EQ(server.requestCount(), before + 1);
        const RecordedRequest got = server.requests().back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.path, "/v1/extras/ask");
        EXPECT_EQ(got.query, "lang=de&x=1");
        EXPECT_EQ(got.header("Authorization"), "Bearer key-1");
        EXPECT_EQ(got.header("content-type"), "application/json");
        EXPECT_EQ(got.header("expect"), std::nullopt);
        EXPECT_EQ(got.header("user-agent"), std::nullopt);
        EXPECT_EQ(got.body, c.body.value_or(""));
    }
}

TEST_F(CurlTransportTest, ReturnsEveryStatusHeadersAndBodyAsTheyCame)
{
    server.script("GET", "/a", StandInReply::text(500, "<html>down</html>", "text/html").withHeader("retry-after", "7"));
    server.script("GET", "/b", StandInReply::text(302, "").withHeader("location", server.url("c")));
    server.script("GET", "/d", StandInReply::json(429, {{"error", {{"message", "Slow down."}}}}));
    CurlTransport transport;

    const HTTPReply failed = transport.send(request("GET", "a"), {});
    EXPECT_EQ(failed.response.statusCode, 500);
    EXPECT_EQ(failed.body, "<html>down</html>");
    EXPECT_EQ(failed.response.value("Retry-After"), "7");
    EXPECT_EQ(failed.response.value("content-type"), "text/html");

    const HTTPReply redirect = transport.send(request("GET", "b"), {});
    EXPECT_EQ(redirect.response.statusCode, 302);
    EXPECT_EQ(redirect.response.value("location"), server.url("c"));
    EXPECT_EQ(server.requestCount(), 2u) << "a redirect is returned, not followed";

    const HTTPReply limited = transport.send(request("GET", "d"), {});
    EXPECT_EQ(limited.response.statusCode, 429);
    EXPECT_EQ(nlohmann::json::parse(limited.body)["error"]["message"], "Slow down.");
}

TEST_F(CurlTransportTest, ServerThatNeverAnswersTimesOut)
{
    server.script("POST", "/v1/complete", StandInReply::never());
    HTTPRequest sent = request("POST", "v1/complete", "{}");
    sent.timeoutSeconds = 0.2;
    const auto started = std::chrono::steady_clock::now();
    const TransportError error = sendFailing(sent);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(error.code(), TransportError::Code::timedOut);
    EXPECT_NE(error.localizedDescription().find("timed out"), std::string::npos) << error.localizedDescription();
    EXPECT_FALSE(isCancellation(error));
}

TEST_F(CurlTransportTest, RefusedConnectionCannotConnect)
{
    const TransportError error =
        sendFailing(to("http://127.0.0.1:" + std::to_string(closedPort()) + "/v1/config"));
    EXPECT_EQ(error.code(), TransportError::Code::cannotConnect);
    EXPECT_NE(error.localizedDescription().find("connect"), std::string::npos) << error.localizedDescription();
}

TEST_F(CurlTransportTest, BrokenRepliesFailAsTransportFailures)
{
    const std::string large(4096, 'x');
    struct Case {
        const char* name;
        StandInReply reply;
        std::size_t maxReplyBytes;
    };
    const std::vector<Case> cases = {
        {"closed without a reply", StandInReply::close(), CurlTransport::defaultMaxReplyBytes},
        {"body cut short", StandInReply::cut(large), CurlTransport::defaultMaxReplyBytes},
        {"body over the cap", StandInReply::text(200, large), 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/broken", c.reply);
        const TransportError error = sendFailing(request("GET", "broken"), CurlTransport(c.maxReplyBytes));
        EXPECT_EQ(error.code(), TransportError::Code::other);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    server.script("GET", "/fits", StandInReply::text(200, large));
    EXPECT_EQ(CurlTransport(4096).send(request("GET", "fits"), {}).body, large);
}

TEST_F(CurlTransportTest, StopDuringTheSendEndsItPromptlyAsCancellation)
{
    server.script("POST", "/v1/complete", StandInReply::json(200, {{"text", "late"}}).after(30s));
    std::stop_source source;
    std::jthread stopper([&] {
        if (server.waitForRequests(1)) source.request_stop();
    });
    CurlTransport transport;
    const auto started = std::chrono::steady_clock::now();
    try {
        transport.send(request("POST", "v1/complete", "{}"), source.get_token());
        FAIL() << "the send finished";
    } catch (const std::exception& error) {
        EXPECT_TRUE(isCancellation(error, {}));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(CurlTransportTest, NothingIsSentForAStoppedTokenOrAnUnsafeHeader)
{
    std::stop_source source;
    source.request_stop();
    CurlTransport transport;
    EXPECT_THROW(transport.send(request("GET", "x"), source.get_token()), Cancelled);

    HTTPRequest injected = request("GET", "x");
    injected.headers.set("authorization", "Bearer k\r\nx-forged: 1");
    EXPECT_EQ(sendFailing(injected).code(), TransportError::Code::badURL);
    EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(CurlTransportTest, OtherSchemesAreNotLoaded)
{
    CurlTransport transport;
    try {
        transport.send(to("file:///etc/hostname"), {});
        FAIL() << "a file was loaded";
    } catch (const LLMError& error) {
        EXPECT_EQ(error, LLMError::transport("Non-HTTP response"));
    }
    EXPECT_EQ(sendFailing(to("http://")).code(), TransportError::Code::badURL);
}

} // namespace
