#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using namespace std::chrono_literals;

namespace {

// Sets an environment variable while it lives, and restores it after. Each test runs in a
// process of its own, before any thread of the test reads the environment.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value) : name_(std::move(name))
    {
        // The old value is copied before setenv, which may invalidate the pointer from getenv. The
        // optional keeps a variable that was unset apart from one that was set to an empty text,
        // so the destructor can restore either state.
        if (const char* old = std::getenv(name_.c_str())) old_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Answers one request with `size` bytes written from a small buffer, so that the test
// process holds no copy of the reply but the one the transport makes.
class StreamingServer {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. The socket already listens when the constructor returns, so a client may connect
    // before the thread reaches accept.
    StreamingServer(std::size_t size, bool announced) : size_(size), announced_(announced)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(listener_, 1) != 0
            || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("The streaming server could not listen.");
        port_ = ntohs(address.sin_port);
        thread_ = std::jthread([this] { serve(); });
    }
    ~StreamingServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown before this wakes a thread that still waits in accept when no client ever
        // came. The descriptor is closed only after the join, so its number cannot be reused while
        // serve() may still use it.
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/large"; }

private:
    void serve()
    {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        // Reads byte by byte up to the blank line that ends the request's header. A client that
        // closes earlier also ends the loop.
        std::string request;
        char byte = 0;
        while (request.find("\r\n\r\n") == std::string::npos && ::recv(connection, &byte, 1, 0) == 1) request += byte;
        std::string head = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
        // With a length announced, the client knows the size before the first byte of the body;
        // with chunks it learns the size only as they arrive. Both ways lead to different paths
        // for a receiver's buffer.
        head += announced_ ? "Content-Length: " + std::to_string(size_) + "\r\n\r\n" : "Transfer-Encoding: chunked\r\n\r\n";
        bool open = writeAll(connection, head);
        const std::string block(std::size_t{1} << 16, 'x');
        for (std::size_t sent = 0; open && sent < size_; sent += block.size()) {
            // The last piece may be shorter than a block. For 60 MiB and blocks of 64 KiB there
            // are exactly 960 full pieces.
            const std::string_view piece(block.data(), std::min(block.size(), size_ - sent));
            // A chunk is its size in hexadecimal, a line end, the data and another line end; a
            // full block of 65536 bytes is announced as "10000".
            if (!announced_) open = writeAll(connection, hex(piece.size()) + "\r\n");
            open = open && writeAll(connection, piece) && (announced_ || writeAll(connection, "\r\n"));
        }
        // A chunk of size zero marks the end of the body. It is left out after a failed write, as
        // the connection is of no more use then.
        if (open && !announced_) writeAll(connection, "0\r\n\r\n");
        ::shutdown(connection, SHUT_WR);
        // Waits for the client to close its side. Closing with unread input could reset the
        // connection and cost the client the end of the reply.
        while (::recv(connection, &byte, 1, 0) > 0) {
        }
        ::close(connection);
    }

    static std::string hex(std::size_t number)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%zx", number);
        return text;
    }

    static bool writeAll(int connection, std::string_view data)
    {
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a connection closed by the client into an error return, where
            // SIGPIPE would end the test process. A send may take only part of the data, so the
            // loop goes on with the rest.
            const ssize_t written = ::send(connection, data.data(), data.size(), MSG_NOSIGNAL);
            if (written <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(written));
        }
        return true;
    }

    std::size_t size_;
    bool announced_;
    int listener_ = -1;
    int port_ = 0;
    std::jthread thread_;
};

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t memoryField(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    // A line looks like "VmRSS:   1234 kB". stoul skips the blanks and stops at the unit, and the
    // factor 1024 turns the number into bytes. A field that is not found gives 0.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(name + ":")) return std::stoul(line.substr(name.size() + 1)) * 1024;
    return 0;
}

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

    // Returns the TransportError so that the caller can check its code and text. Any other
    // exception passes through and fails the test. A send that succeeds is recorded as a failure
    // here, and the error returned then only satisfies the return type.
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
    // The audio body is built with a length of 13, because a plain literal would end at its
    // leading zero byte. The 13 bytes are the 12 written ones and the literal's closing zero, so a
    // transport that treats bodies as C strings would fail here.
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
        // Comparing the count before and after shows that each send makes exactly one request,
        // with no silent repeat.
        const auto before = server.requestCount();
        transport.send(sent, {});
        ASSERT_EQ(server.requestCount(), before + 1);
        const RecordedRequest got = server.requests().back();
        EXPECT_EQ(got.method, c.method);
        EXPECT_EQ(got.path, "/v1/extras/ask");
        EXPECT_EQ(got.query, "lang=de&x=1");
        EXPECT_EQ(got.header("Authorization"), "Bearer key-1");
        EXPECT_EQ(got.header("content-type"), "application/json");
        // The caller set neither field, so finding one would mean that something below the caller
        // had added it.
        EXPECT_EQ(got.header("expect"), std::nullopt);
        EXPECT_EQ(got.header("user-agent"), std::nullopt);
        // A request without a body and one with an empty body look the same to the server.
        EXPECT_EQ(got.body, c.body.value_or(""));
    }
}

TEST_F(CurlTransportTest, ReturnsEveryStatusHeadersAndBodyAsTheyCame)
{
    server.script("GET", "/a", StandInReply::text(500, "<html>down</html>", "text/html").withHeader("retry-after", "7"));
    server.script("GET", "/b", StandInReply::text(302, "").withHeader("location", server.url("c")));
    server.script("GET", "/d", StandInReply::json(429, {{"error", {{"message", "Slow down."}}}}));
    CurlTransport transport;

    // A status of 500 is a reply like any other: it is returned with its body and not thrown, so
    // judging the status is left to the caller.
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
    // The bound is far above the time-out of 0.2 s, so a slow machine does not fail the test,
    // while a send that ignores the time-out does.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(error.code(), TransportError::Code::timedOut);
    EXPECT_NE(error.localizedDescription().find("timed out"), std::string::npos) << error.localizedDescription();
    EXPECT_FALSE(isCancellation(error));
}

TEST_F(CurlTransportTest, TimeOutBoundsSilenceNotTheWholeSend)
{
    const std::string body = "0123456789abcdefghij";
    struct Case {
        const char* name;
        StandInReply reply;
        bool succeeds;
    };
    // In the first case 10 steps of 200 ms take about 2 s against a time-out of 1 s, yet no single
    // gap comes near the limit. The other two have one silence of 30 s, before the reply or within
    // its body.
    const std::vector<Case> cases = {
        {"a reply trickling for twice the time-out", StandInReply::trickle(body, 10, 200ms), true},
        {"silence before the reply", StandInReply::text(200, body).after(30s), false},
        {"silence in the middle of the body", StandInReply::trickle(body, 2, 30s), false},
    };
    CurlTransport transport;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/slow", c.reply);
        HTTPRequest sent = request("GET", "slow");
        sent.timeoutSeconds = 1;
        const auto started = std::chrono::steady_clock::now();
        if (c.succeeds) {
            EXPECT_EQ(transport.send(sent, {}).body, body);
        } else {
            EXPECT_EQ(sendFailing(sent).code(), TransportError::Code::timedOut);
            EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
        }
    }
}

TEST_F(CurlTransportTest, RequestsToThisMachineNeverGoThroughAProxy)
{
    ServerStandIn proxy;
    proxy.start();
    proxy.setDefault(StandInReply::text(200, "through the proxy"));
    server.setDefault(StandInReply::text(200, "direct"));
    CurlTransport transport;
    for (const char* variable : {"http_proxy", "ALL_PROXY", "all_proxy"}) {
        for (const char* host : {"127.0.0.1", "localhost"}) {
            SCOPED_TRACE(std::string(variable) + " " + host);
            // Set anew in each round and restored at its end, so the variables are tried one at a
            // time. Three variables and two host names make the 6 requests counted below.
            const ScopedVariable set(variable, proxy.baseURL());
            HTTPRequest sent = to("http://" + std::string(host) + ":" + std::to_string(server.port()) + "/v1/config");
            sent.headers.set("authorization", "Bearer key-1");
            sent.timeoutSeconds = 10;
            EXPECT_EQ(transport.send(sent, {}).body, "direct");
        }
    }
    EXPECT_EQ(proxy.requestCount(), 0u);
    EXPECT_EQ(server.requestCount(), 6u);
}

TEST_F(CurlTransportTest, EveryOneOfManyHeaderFieldsIsKept)
{
    // As many short fields as the client takes in one reply (300 KB of header lines).
    constexpr int distinct = 16000;
    constexpr int repeated = 10000;
    StandInReply reply = StandInReply::text(200, "ok");
    for (int i = 0; i < distinct; ++i) reply.headers.emplace_back("f" + std::to_string(i), "1");
    std::string joined;
    for (int i = 0; i < repeated; ++i) {
        reply.headers.emplace_back("s", std::to_string(i));
        // Repeated fields are expected as one value in the order they came, joined like "0, 1, 2".
        joined += (i ? ", " : "") + std::to_string(i);
    }
    server.script("GET", "/many", std::move(reply));
    const HTTPReply got = CurlTransport().send(request("GET", "many"), {});
    EXPECT_EQ(got.body, "ok");
    // At least the 16000 distinct names and the one joined "s" must be there; the server may add
    // fields of its own, so the count is a lower bound.
    EXPECT_GE(got.response.headers.fields().size(), std::size_t{distinct + 1});
    EXPECT_EQ(got.response.value("F0"), "1");
    EXPECT_EQ(got.response.value("f15999"), "1");
    EXPECT_EQ(got.response.value("S"), joined);
}

TEST_F(CurlTransportTest, ReplyNearTheCapCostsAboutItsSizeInMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own bookkeeping hides what the transport holds";
#endif
    constexpr std::size_t size = std::size_t{60} << 20;
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "length announced" : "chunked");
        StreamingServer streaming(size, announced);
        HTTPRequest sent = to(streaming.url());
        sent.timeoutSeconds = 30;
        CurlTransport transport;
        // Writing 5 here resets the peak that Linux reports as VmHWM to the current size. Without
        // it the second round would still see the peak of the first.
        std::ofstream("/proc/self/clear_refs") << "5";
        const std::size_t before = memoryField("VmRSS");
        HTTPReply got = transport.send(sent, {});
        const std::size_t peak = memoryField("VmHWM");
        EXPECT_EQ(got.body.size(), size);
        // For 60 MiB the growth may reach 75 MiB. Holding the body twice would take about 120 MiB
        // and fail.
        EXPECT_LT(peak - before, size + size / 4) << "peak " << (peak - before) / 1048576 << " MiB";
    }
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
    };
    const std::vector<Case> cases = {
        {"closed without a reply", StandInReply::close()},
        {"body cut short", StandInReply::cut(large)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.script("GET", "/broken", c.reply);
        const TransportError error = sendFailing(request("GET", "broken"));
        EXPECT_EQ(error.code(), TransportError::Code::other);
        EXPECT_FALSE(error.localizedDescription().empty());
    }
    server.script("GET", "/fits", StandInReply::text(200, large));
    // A body of exactly the cap is accepted, so the limit is inclusive; the next test uses a cap
    // one byte smaller for the same size.
    EXPECT_EQ(CurlTransport(4096).send(request("GET", "fits"), {}).body, large);
}

TEST_F(CurlTransportTest, ReplyOverTheCapFailsForGoodAnnouncedOrNot)
{
    const std::string large(4096, 'x');
    // The first reply announces its length, the second does not, and the third also arrives in
    // pieces. The cap thus has to hold for the bytes received as well as for the announced size.
    for (StandInReply reply : {StandInReply::text(200, large), StandInReply::text(200, large).withoutLength(),
             StandInReply::trickle(large, 8, 1ms).withoutLength()}) {
        server.script("GET", "/large", std::move(reply));
        try {
            CurlTransport(4095).send(request("GET", "large"), {});
            ADD_FAILURE() << "a reply over the cap was read";
        } catch (const LLMError& error) {
            // This is an LLMError of the kind "decoding", not a TransportError, so sendFailing
            // cannot be used here.
            EXPECT_EQ(error.kind(), LLMError::Kind::decoding);
            EXPECT_EQ(error.text(), "The server's reply was larger than 4095 bytes, so it was not read.");
        }
    }
}

TEST_F(CurlTransportTest, StopDuringTheSendEndsItPromptlyAsCancellation)
{
    server.script("POST", "/v1/complete", StandInReply::json(200, {{"text", "late"}}).after(30s));
    std::stop_source source;
    std::jthread stopper([&] {
        // Waits until the server has the request, so the stop falls into the running send and not
        // before it. The reply is delayed by 30 s, which means that a send ending within 10 s was
        // ended by the stop.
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
    // The token is stopped before the send begins, and the request count at the end shows that the
    // server was never reached.
    EXPECT_THROW(transport.send(request("GET", "x"), source.get_token()), Cancelled);

    HTTPRequest injected = request("GET", "x");
    // The line break in the value would start a second header field on the wire. The whole request
    // is refused with the code badURL, and nothing is sent.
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
        // Another scheme is reported as an LLMError, whereas the HTTP address without a host below
        // gives a TransportError with the code badURL.
        EXPECT_EQ(error, LLMError::transport("Non-HTTP response"));
    }
    EXPECT_EQ(sendFailing(to("http://")).code(), TransportError::Code::badURL);
}

} // namespace
