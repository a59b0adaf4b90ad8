#pragma once

#include "Brevitor/Settings/AppSettings.h"
#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Concurrency/BackgroundTask.h"
#include "BrevitorKit/Concurrency/Clock.h"
#include "BrevitorKit/Diagnostics/ProblemReport.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticSubscriber.h"

#include <QObject>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace Brevitor {

// The application's problem reporter, one for the whole run: it turns the crashes and hangs
// the monitor hands over, and the errors the application notices, into problem reports and
// passes them on while the user lets it (AppSettings::sendsReports). Best effort: nothing is
// retried, kept for later or shown. Lives on the GUI thread; only didReceive may be called from
// another.
class ProblemReports : public QObject, public BrevitorKit::DiagnosticSubscriber {
    Q_OBJECT

public:
    // Carries one report to the server on the reporter's worker; a stop ends it early.
    using Delivery = std::function<void(const BrevitorKit::ProblemReport&, std::stop_token)>;

    // A crash as reports() reads it: the tree and the diagnostic as JSON.
    struct Crash {
        std::optional<std::int64_t> exceptionType;
        std::optional<std::int64_t> signal;
        std::optional<std::string> reason;
        std::string stack;
        std::string json;
    };

    // A hang: its duration in seconds, the tree and the diagnostic as JSON.
    struct Hang {
        double seconds = 0;
        std::string stack;
        std::string json;
    };

    // The same error is reported once in this many seconds.
    static constexpr double repeatSeconds = 600;
    // Reports waiting for delivery; one beyond them is dropped.
    static constexpr std::size_t waitingLimit = 32;
    // Stack frames in a summary.
    static constexpr int frameLimit = 8;

    // Delivery to ServerConventions::baseURL() by Diagnostics::send over a CurlTransport.
    static Delivery standardDelivery();

    explicit ProblemReports(AppSettings& settings,
        std::shared_ptr<const BrevitorKit::Clock> now = BrevitorKit::systemClock(),
        Delivery deliver = standardDelivery());
    // Stops the delivery under way at once and drops the reports still waiting.
    ~ProblemReports() override;

    // Reports an error, unless the same code and summary went out less than repeatSeconds ago.
    void error(const std::string& code, const std::optional<std::string>& summary);

    // The monitor's diagnostics, on any thread: the reports are built there and sent in order
    // on the GUI thread.
    void didReceive(const std::vector<BrevitorKit::DiagnosticPayload>& payloads) override;

    // The reports of the crashes, in order, then those of the hangs. Pure.
    static std::vector<BrevitorKit::ProblemReport> reports(
        const std::vector<Crash>& crashes, const std::vector<Hang>& hangs);

    // When each error key (code and summary, run together) was last passed on.
    const std::map<std::string, BrevitorKit::Date>& lastSent() const { return lastSent_; }

private:
    // Logs the report and hands it to the worker; returns at once.
    void send(BrevitorKit::ProblemReport report);
    // The next waiting report, or none once the worker is stopped.
    std::optional<BrevitorKit::ProblemReport> nextWaiting(std::stop_token token);

    AppSettings& settings_;
    const Delivery deliver_;
    std::map<std::string, BrevitorKit::Date> lastSent_;
    const std::shared_ptr<const BrevitorKit::Clock> now_;

    std::mutex waitingMutex_;
    std::condition_variable_any waitingChanged_;
    std::deque<BrevitorKit::ProblemReport> waiting_;
    // Declared last: it goes first, before what it reads.
    BrevitorKit::BackgroundTask<void> worker_;
};

} // namespace Brevitor
