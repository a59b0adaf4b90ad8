#include "Brevitor/Diagnostics/ProblemReports.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/ManualClock.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

using namespace Brevitor;
using namespace BrevitorKit;
using Brevitor::Testing::handleEventsUntil;
using BrevitorKit::Testing::CapturedLog;
using BrevitorKit::Testing::ManualClock;
using BrevitorKit::Testing::ServerStandIn;
using BrevitorKit::Testing::StandInReply;
using BrevitorKit::Testing::TemporaryFolder;
using ReportKind = ProblemReport::Kind;

namespace {

// Keeps every delivered report; its deliveries can be held back until the test lets them go.
class RecordingDelivery {
public:
    ProblemReports::Delivery delivery()
    {
        // The returned function keeps a pointer to this recorder, which therefore has to outlive
        // the reporter that calls it.
        return [this](const ProblemReport& report, std::stop_token token) {
            std::unique_lock lock(mutex_);
            // Counted before the wait, so a test can see that a delivery has begun while it is
            // still held back.
            ++started_;
            changed_.notify_all();
            // A stop request ends this wait too, so a reporter can go away while its delivery is
            // held. The result isn't looked at: a stopped delivery is recorded like any other.
            changed_.wait(lock, token, [this] { return !held_; });
            delivered_.push_back(report);
            changed_.notify_all();
        };
    }

    void hold(bool held)
    {
        std::lock_guard lock(mutex_);
        held_ = held;
        changed_.notify_all();
    }

    // Waits for a condition on the deliveries begun and the reports delivered. The limit is a
    // safety net, never a measure of time.
    bool waitUntil(const std::function<bool(std::size_t started, const std::vector<ProblemReport>& delivered)>& done)
    {
        std::unique_lock lock(mutex_);
        // The condition runs with the mutex locked, so it must use its two arguments and not call
        // delivered() or hold(), which would lock the same mutex again.
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(started_, delivered_); });
    }

    std::vector<ProblemReport> delivered() const
    {
        std::lock_guard lock(mutex_);
        return delivered_;
    }

private:
    mutable std::mutex mutex_;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed_;
    std::vector<ProblemReport> delivered_;
    std::size_t started_ = 0;
    bool held_ = false;
};

// A chain of `frames` frames named F0, F1, ..., each at offset 16.
std::string stack(int frames)
{
    std::string text = R"({"callStacks":[{"callStackRootFrames":[)";
    // Each frame after the first opens inside the subFrames list of the one before, and all are
    // left open here. The offset 16 shows up as +0x10 in the summaries.
    for (int i = 0; i < frames; ++i)
        text += (i ? R"(,"subFrames":[)" : "") + std::string(R"({"binaryName":"F)") + std::to_string(i)
            + R"(","offsetIntoBinaryTextSegment":16)";
    // Closes from the inside out. With two frames, "}]" ends F1 and the list holding it, then "}"
    // ends F0. With none, both loops do nothing and the list of root frames stays empty.
    for (int i = 0; i < frames; ++i)
        text += i + 1 < frames ? "}]" : "}";
    return text + "]}]}";
}

class ProblemReportsTest : public ::testing::Test {
protected:
    // Reports an error that no other report shares and returns what was delivered after the last
    // marker and before this one: reports go out in order, so nothing sent earlier is still on its way.
    std::vector<ProblemReport> deliveredBeforeAMarker()
    {
        // The growing number gives each marker a key of its own. With a fixed summary the second
        // marker would be held back as a repeat, and the wait below would run out.
        const ProblemReport marker {ReportKind::error, "marker", std::to_string(++markers), std::nullopt};
        reporter->error(marker.code, marker.summary);
        EXPECT_TRUE(recorder.waitUntil([&](std::size_t, const auto& delivered) {
            return std::find(delivered.begin(), delivered.end(), marker) != delivered.end();
        }));
        const auto all = recorder.delivered();
        // The marker is the last report and is left out. If two reports precede the first marker,
        // three were delivered: the first two are returned and seen becomes 3, where the next call
        // starts.
        std::vector<ProblemReport> found(all.begin() + std::ptrdiff_t(seen), all.end() - 1);
        seen = all.size();
        return found;
    }

    CapturedLog log;
    TemporaryFolder folder;
    UserDefaults defaults {QString::fromStdString((folder / "settings.json").string())};
    AppSettings settings {defaults};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordingDelivery recorder;
    // Declared after the settings, clock and recorder it works with, so it is destroyed before
    // them.
    std::unique_ptr<ProblemReports> reporter = std::make_unique<ProblemReports>(settings, clock, recorder.delivery());
    int markers = 0;
    std::size_t seen = 0;
};

TEST_F(ProblemReportsTest, TheSameErrorGoesOutOnceIn600Seconds)
{
    // The four errors come at 0, 599, 600 and 1199 seconds. The first and third go out: at exactly
    // 600 the wait is over, and the fourth is 599 seconds after the third. If a held-back error
    // moved the stored time, the third would be one second after the second and would be held back
    // too.
    const auto start = clock->now();
    reporter->error("summary_failed", "NSCocoaErrorDomain 4");
    clock->advance(599);
    reporter->error("summary_failed", "NSCocoaErrorDomain 4");
    clock->advance(1);
    reporter->error("summary_failed", "NSCocoaErrorDomain 4");
    // The stored time moved to the second send.
    EXPECT_EQ(reporter->lastSent().at("summary_failedNSCocoaErrorDomain 4"),
        Date(start.timeIntervalSinceReferenceDate + 600));
    clock->advance(599);
    reporter->error("summary_failed", "NSCocoaErrorDomain 4");

    const ProblemReport expected {ReportKind::error, "summary_failed", "NSCocoaErrorDomain 4", std::nullopt};
    EXPECT_EQ(deliveredBeforeAMarker(), (std::vector<ProblemReport> {expected, expected}));
    // The held-back errors leave no line in the log. The last line comes from the marker sent by
    // the check above.
    EXPECT_EQ(log.messages("reports"),
        (std::vector<std::string> {"Sending a error report: summary_failed", "Sending a error report: summary_failed",
            "Sending a error report: marker"}));
    EXPECT_EQ(log.records().front().subsystem, BREVITOR_APP_ID);
}

TEST_F(ProblemReportsTest, KeysAreTheCodeAndTheSummaryRunTogether)
{
    struct Case {
        const char* name;
        std::string firstCode;
        std::optional<std::string> firstSummary;
        std::string secondCode;
        std::optional<std::string> secondSummary;
        std::size_t reports;
    };
    // A missing summary and an empty one both give the key "k1", and both splits in the last row
    // give "k3abc", so the second report counts as a repeat. The clock stands still throughout, so
    // each row needs a prefix of its own to keep clear of the others.
    const std::vector<Case> cases = {
        {"no summary and an empty one", "k1", std::nullopt, "k1", "", 1},
        {"two summaries", "k2", "one", "k2", "two", 2},
        {"ab with c, a with bc", "k3ab", "c", "k3a", "bc", 1},
    };
    for (const auto& [name, firstCode, firstSummary, secondCode, secondSummary, reports] : cases) {
        reporter->error(firstCode, firstSummary);
        reporter->error(secondCode, secondSummary);
        const auto delivered = deliveredBeforeAMarker();
        ASSERT_EQ(delivered.size(), reports) << name;
        // The report that goes out is the first of the two, with a missing summary still missing
        // rather than turned into an empty one.
        EXPECT_EQ(delivered.front(), (ProblemReport {ReportKind::error, firstCode, firstSummary, std::nullopt}))
            << name;
    }
}

TEST_F(ProblemReportsTest, NothingGoesOutOrIsRememberedWhileSendingIsOff)
{
    settings.setSendsReports(false);
    reporter->error("summary_failed", "x");
    std::thread([&] {
        reporter->didReceive({DiagnosticPayload {{{1, 11, "reason", stack(2), "{}"}}, {{3, stack(1), "{}"}}}});
    }).join();
    // The thread has been joined, so anything it queued for the GUI thread is handled here, while
    // sending is still off.
    QCoreApplication::processEvents();
    EXPECT_TRUE(reporter->lastSent().empty());
    EXPECT_TRUE(log.messages("reports").empty());

    settings.setSendsReports(true);
    // Turning sending on doesn't bring back what was refused before.
    EXPECT_TRUE(deliveredBeforeAMarker().empty());
    // Not remembered: it goes out at once now that sending is on.
    reporter->error("summary_failed", "x");
    // The clock hasn't moved, so a remembered error would have been held back as a repeat.
    EXPECT_EQ(deliveredBeforeAMarker().size(), 1u);
}

TEST_F(ProblemReportsTest, DiagnosticsFromAnotherThreadAreSentInOrderOnTheGUIThread)
{
    // The first crash has an exception type, a signal and a frame; the second has a signal and a
    // reason but no frames, and a hang comes with it. The empty payload at the end must add no
    // report.
    const std::vector<DiagnosticPayload> payloads = {
        {{{1, 11, std::nullopt, stack(1), R"({"crash":1})"}}, {}},
        {{{std::nullopt, 6, "abort() called", stack(0), R"({"crash":2})"}}, {{2.5, stack(3), R"({"hang":1})"}}},
        {},
    };
    std::thread([&] { reporter->didReceive(payloads); }).join();
    // The reports wait for the GUI thread, which has not run yet.
    EXPECT_TRUE(recorder.delivered().empty());

    ASSERT_TRUE(handleEventsUntil([&] { return recorder.delivered().size() == 3; }));
    // The code joins the exception's name and the signal's, or is the signal's alone where there
    // is no exception type. The hang of 2.5 seconds is rounded to 3, and its summary has one line
    // for each frame.
    EXPECT_EQ(recorder.delivered(),
        (std::vector<ProblemReport> {
            {ReportKind::crash, "EXC_BAD_ACCESS SIGSEGV", "F0 +0x10", R"({"crash":1})"},
            {ReportKind::crash, "SIGABRT", "abort() called", R"({"crash":2})"},
            {ReportKind::hang, "hang 3s", "F0 +0x10\nF1 +0x10\nF2 +0x10", R"({"hang":1})"},
        }));
}

TEST_F(ProblemReportsTest, DiagnosticsForAReporterThatHasGoneAreDropped)
{
    // Joined before the reporter is destroyed, so the call has returned and its work is still
    // waiting for the GUI thread. Running the events afterwards must not reach the reporter that
    // has gone.
    std::thread([&] { reporter->didReceive({{{{std::nullopt, 11, std::nullopt, "", ""}}, {}}}); }).join();
    reporter.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(recorder.delivered().empty());
}

TEST_F(ProblemReportsTest, AtMost32ReportsWaitWhileOneIsDelivered)
{
    recorder.hold(true);
    reporter->error("first", std::nullopt);
    // Without this wait "first" might still be in the queue and take one of the 32 places, and the
    // counts below would be off by one.
    ASSERT_TRUE(recorder.waitUntil([](std::size_t started, const auto&) { return started == 1; }));
    // The summaries run from 0 to 32. Numbers 0 to 31 fill the queue, and 32 finds it full.
    for (int i = 0; i < 33; ++i)
        reporter->error("waiting", std::to_string(i));
    recorder.hold(false);
    // The marker has room once the waiting ones are out; the one beyond them never comes.
    ASSERT_TRUE(recorder.waitUntil(
        [](std::size_t, const auto& delivered) { return delivered.size() == 1 + ProblemReports::waitingLimit; }));

    const auto delivered = deliveredBeforeAMarker();
    ASSERT_EQ(delivered.size(), 1 + ProblemReports::waitingLimit);
    EXPECT_EQ(delivered.front().code, "first");
    // The newest report is the one dropped; those already waiting keep their places.
    EXPECT_EQ(delivered.back().summary, "31");
    // "first" and the 33 others each log a sending line, at 0 to 33, so the drop is at 34. The
    // sending line of the dropped report is written before the queue turns it away.
    EXPECT_EQ(log.messages("reports").at(1 + 1 + ProblemReports::waitingLimit),
        "Dropped a error report, 32 waiting: waiting");
}

TEST(ProblemReportsBuilding, HangCodesRoundHalvesAwayFromZeroAndSaturate)
{
    // Anything below zero and not-a-number give 0. 9007199254740993 is 2^53 + 1, which a double
    // can't hold, so the literal is already 9007199254740992. 9223372036854775808 is 2^63, one
    // more than a signed 64-bit integer holds, so it and all larger values end at the maximum;
    // converting them unchecked would be undefined behaviour.
    const std::vector<std::pair<double, std::string>> cases = {
        {2.4, "hang 2s"},
        {2.5, "hang 3s"},
        {0.49, "hang 0s"},
        {0, "hang 0s"},
        {-0.4, "hang 0s"},
        {-3, "hang 0s"},
        {std::nan(""), "hang 0s"},
        {-std::numeric_limits<double>::infinity(), "hang 0s"},
        {9007199254740993.0, "hang 9007199254740992s"},
        {9223372036854775808.0, "hang 9223372036854775807s"},
        {1e300, "hang 9223372036854775807s"},
        {std::numeric_limits<double>::infinity(), "hang 9223372036854775807s"},
    };
    for (const auto& [seconds, code] : cases)
        EXPECT_EQ(ProblemReports::reports({}, {{seconds, "", ""}}).front().code, code) << seconds;
}

TEST(ProblemReportsBuilding, SummariesAreTheReasonThenTheTopFrames)
{
    struct Case {
        const char* name;
        std::optional<std::string> reason;
        std::string stack;
        std::optional<std::string> summary;
    };
    // With twelve frames given, F0 to F7 follow the reason and F8 to F11 are left out.
    std::string nineLines = "Namespace SIGNAL, Code 11";
    for (int i = 0; i < 8; ++i)
        nineLines += "\nF" + std::to_string(i) + " +0x10";
    // A missing reason adds no line, while an empty one does: it puts a line break before the
    // first frame, or gives an empty summary if there are no frames. A stack that can't be parsed
    // counts as having no frames.
    const std::vector<Case> cases = {
        {"nothing", std::nullopt, "", std::nullopt},
        {"an empty reason and no frames", "", "not json", std::nullopt},
        {"an empty reason and frames", "", stack(1), "\nF0 +0x10"},
        {"frames only", std::nullopt, stack(2), "F0 +0x10\nF1 +0x10"},
        {"a reason and 12 frames", "Namespace SIGNAL, Code 11", stack(12), nineLines},
    };
    for (const auto& [name, reason, tree, summary] : cases) {
        const auto built = ProblemReports::reports({{std::nullopt, 11, reason, tree, "{}"}}, {});
        EXPECT_EQ(built.front().summary, summary) << name;
    }

    const auto crash = ProblemReports::reports({{std::nullopt, 11, std::nullopt, "", "{}"}}, {}).front();
    // With neither reason nor frames, a crash leaves the summary out of its JSON, while a hang
    // sends an empty string.
    EXPECT_FALSE(nlohmann::json::parse(crash.body("1", "2")).contains("summary"));
    const auto hang = ProblemReports::reports({}, {{1, "", "{}"}}).front();
    EXPECT_EQ(nlohmann::json::parse(hang.body("1", "2"))["summary"], "");

    // Ill-formed text still goes out, replaced.
    const auto illFormed = ProblemReports::reports({{std::nullopt, 11, "bad \xC3", "", "{}"}}, {}).front();
    // 0xC3 opens a two-byte UTF-8 sequence that nothing completes here. The JSON library throws by
    // default when it writes such text, so the byte has to be replaced for the report to go out.
    EXPECT_EQ(nlohmann::json::parse(illFormed.body("1", "2"))["summary"], "bad \uFFFD");
}

// Stays silent, and says how the transfer ended.
class EndingTransport final : public HTTPTransport {
public:
    HTTPReply send(const HTTPRequest& request, std::stop_token token) override
    {
        try {
            return curl_.send(request, token);
        } catch (const Cancelled&) {
            // Noted and thrown on, so the sending code above sees the cancellation just as it
            // would from the plain transport.
            cancelled = true;
            throw;
        }
    }

    std::atomic<bool> cancelled = false;

private:
    CurlTransport curl_;
};

TEST_F(ProblemReportsTest, GoingAwayAbortsTheDeliveryUnderWay)
{
    ServerStandIn silent;
    silent.start();
    silent.setDefault(StandInReply::never());
    auto transport = std::make_shared<EndingTransport>();
    // The transport is captured as a shared pointer of its own, and the test keeps another, so the
    // flag can still be read after the reporter and its delivery function are gone.
    auto sending = std::make_unique<ProblemReports>(
        settings, clock, [&, transport](const ProblemReport& report, std::stop_token token) {
            Diagnostics::send(report, silent.baseURL(), *transport, token);
        });
    // Nothing waits for the delivery: error() is back while the server says nothing.
    sending->error("summary_failed", std::nullopt);
    // The request has reached the server by now, so the reset below meets a transfer that is under
    // way and not one still waiting to start.
    ASSERT_TRUE(silent.waitForRequests(1));
    // The flag is read right after this, so the destructor has to ask the delivery to stop and
    // also wait until it has ended.
    sending.reset();
    // Ended by the stop, not by the 20 s time-out.
    EXPECT_TRUE(transport->cancelled);
}

TEST_F(ProblemReportsTest, TheStandardDeliveryGoesToTheServerAddressOfTheEnvironment)
{
    ServerStandIn server;
    server.start();
    server.script("POST", "/v1/diagnostics", StandInReply::json(200, nlohmann::json::object()));
    setenv("BREVITOR_SERVER_URL", ("http://localhost:" + std::to_string(server.port())).c_str(), 1);
    // Called directly, without a reporter or its queue, so the request has been answered when the
    // call returns and needs no wait. The empty stop token can never ask for a stop.
    ProblemReports::standardDelivery()({ReportKind::error, "summary_failed", "x", std::nullopt}, {});
    // Removed before the checks, since a failing ASSERT leaves the test at once and the address
    // would stay set for later tests in the same process.
    unsetenv("BREVITOR_SERVER_URL");
    ASSERT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(server.requests().front().path, "/v1/diagnostics");
    EXPECT_EQ(server.requests().front().json()["code"], "summary_failed");
}

} // namespace
