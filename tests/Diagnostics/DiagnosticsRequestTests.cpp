/*
 * Covers how a crash is named and how a report is sent. send posts the report as JSON below a base
 * address, through the transport it is given. RecordingTransport wraps the real curl transport and
 * notes requests, which tells a request not made from one that failed on its way. The local server
 * plays scripted replies and keeps what arrived.
 */
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "support/RecordingTransport.h"
#include "support/ServerStandInFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <memory>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using nlohmann::json;

namespace {

TEST(Diagnostics, CrashCodesNameTheExceptionAndTheSignal)
{
    struct Case {
        std::optional<std::int64_t> exceptionType;
        std::optional<std::int64_t> signal;
        const char* code;
    };
    // A known number becomes its name and an unknown one is printed behind the prefix, negative
    // ones included. A part without a value is left out, and "crash" remains when both are.
    const Case cases[] = {
        {1, SIGSEGV, "EXC_BAD_ACCESS SIGSEGV"},
        {std::nullopt, SIGABRT, "SIGABRT"},
        {99, std::nullopt, "EXC_99"},
        {std::nullopt, std::nullopt, "crash"},
        {12, 3, "EXC_GUARD SIG3"},
        {10, SIGBUS, "EXC_CRASH SIGBUS"},
        {-1, -2, "EXC_-1 SIG-2"},
    };
    for (const auto& [exceptionType, signal, code] : cases)
        EXPECT_EQ(Diagnostics::crashCode(exceptionType, signal), code) << code;
    // Linux's own numbers: SIGBUS is 7 here, and there is no SIGEMT.
    EXPECT_EQ(Diagnostics::crashCode(std::nullopt, 7), "SIGBUS");
    EXPECT_EQ(Diagnostics::crashCode(std::nullopt, 10), "SIG10");
}

// GoogleTest builds a new fixture object for each test, so the recorded requests start empty every
// time.
class DiagnosticsRequest : public ServerStandInTest {
protected:
    std::shared_ptr<RecordingTransport> transport
        = std::make_shared<RecordingTransport>(std::make_shared<CurlTransport>());
    const ProblemReport report {ProblemReport::Kind::error, "summary_failed", "NSCocoaErrorDomain 4", std::nullopt};
};

TEST_F(DiagnosticsRequest, OnePostOfTheBodyWithNoKey)
{
    server.script("POST", "/v1/diagnostics", StandInReply::json(200, json::object()));
    // The empty braces make a stop_token without a source, which can never be stopped.
    Diagnostics::send(report, server.baseURL(), *transport, {});

    ASSERT_EQ(server.requestCount(), 1u);
    const auto received = server.requests().front();
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.path, "/v1/diagnostics");
    EXPECT_EQ(received.header("content-type"), "application/json");
    // Looking up an absent header gives std::nullopt, so this shows that no credentials are sent
    // along.
    EXPECT_EQ(received.header("authorization"), std::nullopt);
    EXPECT_EQ(received.json(),
        (json {{"kind", "error"}, {"code", "summary_failed"}, {"app_version", Diagnostics::appVersion()},
            {"os_version", Diagnostics::osVersion()}, {"summary", "NSCocoaErrorDomain 4"}}));

    const auto sent = transport->requests().front();
    // The server also sees headers that curl adds itself, so the exact list is checked on the
    // request as it was given to the transport.
    EXPECT_EQ(sent.headers.fields(),
        (std::vector<std::pair<std::string, std::string>> {{"content-type", "application/json"}}));
    EXPECT_EQ(sent.timeoutSeconds, 20);
}

TEST_F(DiagnosticsRequest, FailuresAndStopsChangeNothingAndNothingIsRetried)
{
    server.setDefault(StandInReply::text(500, "down"));
    // The 500 reply is not reported to the caller, and a count of one shows that it is not tried
    // again.
    Diagnostics::send(report, server.baseURL(), *transport, {});
    EXPECT_EQ(server.requestCount(), 1u);

    std::stop_source stopped;
    stopped.request_stop();
    Diagnostics::send(report, server.baseURL(), *transport, stopped.get_token());

    // Read while the server still runs; the last send then goes to an address where it no longer
    // answers.
    const auto address = server.baseURL();
    server.stop();
    Diagnostics::send(report, address, *transport, {});
    // One for each send above: the stopped one reaches the transport too, and the unanswered one
    // is not repeated.
    EXPECT_EQ(transport->requests().size(), 3u);
}

TEST_F(DiagnosticsRequest, GoesOnlyOverHTTPSOrToThisMachine)
{
    // In order: plain HTTP to another host, plain HTTP within a private network, another scheme,
    // no scheme, and nothing at all. An empty record means that send turned them down before using
    // the transport.
    for (const char* address : {"http://example.com", "http://192.168.1.10:8080", "ftp://localhost", "localhost", ""})
        Diagnostics::send(report, address, *transport, {});
    EXPECT_TRUE(transport->requests().empty());

    server.script("POST", "/v1/diagnostics", StandInReply::json(200, json::object()));
    // Plain HTTP is accepted here because the host is this machine.
    Diagnostics::send(report, "http://localhost:" + std::to_string(server.port()), *transport, {});
    EXPECT_EQ(server.requestCount(), 1u);
}

} // namespace
