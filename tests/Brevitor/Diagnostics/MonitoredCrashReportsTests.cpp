#include "Brevitor/Diagnostics/ProblemReports.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticsService.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "support/ChildProcess.h"
#include "support/EventWait.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <filesystem>

using namespace Brevitor;
using namespace BrevitorKit;
using BrevitorKit::Testing::Child;
using BrevitorKit::Testing::ServerStandIn;
using BrevitorKit::Testing::StandInReply;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// Passes the service's call on to the reporter and tells when it has.
class Forwarding final : public DiagnosticSubscriber {
public:
    explicit Forwarding(DiagnosticSubscriber& target)
        : target_(target)
    {
    }

    void didReceive(const std::vector<DiagnosticPayload>& payloads) override
    {
        // The count goes up after the reporter has returned, so a test that sees calls at 1 knows
        // the reporter has already taken the payloads or turned them down.
        target_.didReceive(payloads);
        ++calls;
    }

    std::atomic<int> calls {0};

private:
    // Not owned. The tests declare the reporter before the forwarder, so it is destroyed after it.
    DiagnosticSubscriber& target_;
};

// A run of the crash child that wrote to a null pointer, left in `folder` for the next launch.
void leaveCrashedRun(const std::filesystem::path& folder)
{
    // handle_segv=0 keeps AddressSanitizer from taking the signal itself. The child then ends by
    // SIGSEGV, as the check on its exit expects, also in a sanitizer build.
    Child child(BREVITOR_CRASH_CHILD, {folder.string(), "null-write", "m"},
        {"CRASH_CHILD_MARKER=m", "ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1"});
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.wait().signal, SIGSEGV);
    ASSERT_FALSE(std::filesystem::is_empty(folder));
}

class MonitoredCrashReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.start();
        server.script("POST", "/v1/diagnostics", StandInReply::json(200, nlohmann::json::object()));
    }

    ProblemReports::Delivery delivery()
    {
        // The delivery uses the fixture's server and transport by reference. Both outlive the
        // reporter, which is a local of the test body.
        return [this](const ProblemReport& report, std::stop_token token) {
            Diagnostics::send(report, server.baseURL(), curl, token);
        };
    }

    ServerStandIn server;
    CurlTransport curl;
    TemporaryFolder temporary;
    // Members are initialised in the order they are declared, so the temporary folder has to stand
    // above the paths built from it.
    const std::filesystem::path records = temporary / "diagnostics";
    UserDefaults defaults {QString::fromStdString((temporary / "settings.json").string())};
    AppSettings settings {defaults};
};

TEST_F(MonitoredCrashReports, ACrashOfTheLastRunArrivesAsOneReportWithItsSignalAndReason)
{
    leaveCrashedRun(records);
    ProblemReports reports(settings, systemClock(), delivery());
    Forwarding forwarding(reports);
    DiagnosticsService service(records);
    service.add(forwarding);

    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return server.requestCount() >= 1; }));
    const auto request = server.requests().front();
    EXPECT_EQ(request.path, "/v1/diagnostics");
    const auto body = request.json();
    EXPECT_EQ(body.at("kind"), "crash");
    EXPECT_EQ(body.at("code"), "SIGSEGV");
    // Just the start is compared, because the offset after +0x differs from build to build.
    // SEGV_MAPERR says that nothing is mapped at the address written to, which fits a null
    // pointer.
    EXPECT_THAT(body.at("summary").get<std::string>(), ::testing::StartsWith("SIGSEGV (SEGV_MAPERR)\nCrashChild +0x"));
    EXPECT_EQ(body.at("payload").at("signalName"), "SIGSEGV");
    // A record is gone once it has been handed over, so the next launch wouldn't report the same
    // crash again.
    EXPECT_TRUE(std::filesystem::is_empty(records));
    service.remove(forwarding);
    EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(MonitoredCrashReports, NothingArrivesWhileReportsAreOffAndTheRecordIsGoneAnyway)
{
    leaveCrashedRun(records);
    // Switched off before the service exists, so the setting is already in force when the record
    // is handed over.
    settings.setSendsReports(false);
    ProblemReports reports(settings, systemClock(), delivery());
    Forwarding forwarding(reports);
    DiagnosticsService service(records);
    service.add(forwarding);
    // No request will come to wait for here, so the forwarder's count is what shows that the
    // handover took place.
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return forwarding.calls.load() == 1; }));
    service.remove(forwarding);
    EXPECT_TRUE(std::filesystem::is_empty(records));

    // Reports go out in order: once an error sent after turning them on has arrived, nothing of the
    // crash was on its way.
    settings.setSendsReports(true);
    reports.error("summary_failed", "after");
    ASSERT_TRUE(Brevitor::Testing::handleEventsUntil([&] { return server.requestCount() >= 1; }));
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().json().at("code"), "summary_failed");
}

} // namespace
