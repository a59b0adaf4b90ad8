/*
 * Turns errors, crashes and hangs into problem reports and delivers them one by one on a worker
 * thread. Errors pass a repeat filter and diagnostic payloads are converted and posted to the main
 * thread; both end in send(), which checks the setting and fills a bounded queue that the worker
 * empties. The mutex guards that queue alone: the times of past errors have no lock, so calls to
 * error() must not overlap.
 */
#include "Brevitor/Diagnostics/ProblemReports.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Platform/Logging/Logger.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <cmath>
#include <limits>
#include <utility>

namespace Brevitor {

using BrevitorKit::ProblemReport;

namespace {

const BrevitorKit::Logger& log()
{
    static const BrevitorKit::Logger logger("reports");
    return logger;
}

// "hang " and the whole seconds, halves away from zero, then "s". A NaN or a negative length
// counts as 0 and one beyond the 64-bit range as its largest value, so no length is undefined.
std::string hangCode(double seconds)
{
    std::int64_t whole = 0;
    // NaN fails the comparison and so stays at 0 with the negatives; 2.5 gives "hang 3s".
    if (seconds > 0) {
        const double rounded = std::round(seconds);
        // The largest 64-bit integer has no exact double, so the test is against 2^63 itself, and
        // the cast runs only for values below it.
        constexpr double beyond = 9223372036854775808.0; // 2^63
        whole = rounded >= beyond ? std::numeric_limits<std::int64_t>::max() : std::int64_t(rounded);
    }
    return "hang " + std::to_string(whole) + "s";
}

// No newline follows the last line, and an empty list gives an empty string, which reports()
// relies on for crashes.
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += lines[i];
    }
    return text;
}

} // namespace

ProblemReports::Delivery ProblemReports::standardDelivery()
{
    return [](const ProblemReport& report, std::stop_token token) {
        BrevitorKit::CurlTransport transport;
        BrevitorKit::Diagnostics::send(report, BrevitorKit::ServerConventions::baseURL(), transport, token);
    };
}

// The worker can call nextWaiting() before this constructor returns, so whatever it uses must be
// declared ahead of worker_ in the class.
ProblemReports::ProblemReports(AppSettings& settings, std::shared_ptr<const BrevitorKit::Clock> now, Delivery deliver)
    : settings_(settings)
    , deliver_(std::move(deliver))
    , now_(std::move(now))
    , worker_("ProblemReports", [this](std::stop_token token) {
        while (auto report = nextWaiting(token)) {
            try {
                deliver_(*report, token);
            } catch (...) {
                // Delivery failures are ignored: the next report goes out all the same.
            }
        }
    })
{
}

ProblemReports::~ProblemReports() = default;

void ProblemReports::error(const std::string& code, const std::optional<std::string>& summary)
{
    // Checked before the time is noted, so an error met while reports are off doesn't hold back
    // the same one after they are turned on.
    if (!settings_.sendsReports()) return;
    const std::string key = code + summary.value_or("");
    const auto now = now_->now();
    // A suppressed repeat leaves the noted time alone, so a steady error still passes once
    // repeatSeconds have gone by since the last one let through.
    if (const auto last = lastSent_.find(key); last != lastSent_.end()
        && now.timeIntervalSinceReferenceDate - last->second.timeIntervalSinceReferenceDate < repeatSeconds)
        return;
    lastSent_[key] = now;
    send(ProblemReport {ProblemReport::Kind::error, code, summary, std::nullopt});
}

void ProblemReports::send(ProblemReport report)
{
    // Checked here too, as crash and hang reports arrive without going through error().
    if (!settings_.sendsReports()) return;
    const auto kind = BrevitorKit::rawValue(report.kind);
    log().notice("Sending a %{public}s report: %{public}s", {kind, report.code});
    std::unique_lock lock(waitingMutex_);
    // The worker keeps up unless the server stalls; a burst beyond the limit is not worth memory.
    if (waiting_.size() >= waitingLimit) {
        // The newcomer is dropped and the queue stays as it was; unlocking first keeps the worker
        // from waiting on the log.
        lock.unlock();
        log().notice("Dropped a %{public}s report, %{public}ld waiting: %{public}s", {kind, waitingLimit, report.code});
        return;
    }
    waiting_.push_back(std::move(report));
    waitingChanged_.notify_one();
}

std::optional<ProblemReport> ProblemReports::nextWaiting(std::stop_token token)
{
    std::unique_lock lock(waitingMutex_);
    waitingChanged_.wait(lock, token, [this] { return !waiting_.empty(); });
    // A stop wins over waiting reports: they stay undelivered and the empty result ends the
    // worker's loop.
    if (token.stop_requested()) return std::nullopt;
    auto report = std::move(waiting_.front());
    waiting_.pop_front();
    return report;
}

void ProblemReports::didReceive(const std::vector<BrevitorKit::DiagnosticPayload>& payloads)
{
    std::vector<Crash> crashes;
    std::vector<Hang> hangs;
    for (const auto& payload : payloads) {
        for (const auto& crash : payload.crashDiagnostics)
            crashes.push_back(
                {crash.exceptionType, crash.signal, crash.terminationReason, crash.callStackTree, crash.json});
        for (const auto& hang : payload.hangDiagnostics)
            hangs.push_back({hang.hangDuration, hang.callStackTree, hang.json});
    }
    auto built = reports(crashes, hangs);
    if (built.empty()) return;
    // The setting is read when the posted call runs, not when the payloads came. Going straight to
    // send() skips the repeat filter, so two identical crashes are both queued.
    MainThread::post(this, [this, built = std::move(built)]() mutable {
        for (auto& report : built)
            send(std::move(report));
    });
}

std::vector<ProblemReport> ProblemReports::reports(const std::vector<Crash>& crashes, const std::vector<Hang>& hangs)
{
    std::vector<ProblemReport> built;
    built.reserve(crashes.size() + hangs.size());
    for (const auto& crash : crashes) {
        std::vector<std::string> lines;
        // The reason comes first, then up to frameLimit frames; with neither, the crash gets no
        // summary at all.
        if (crash.reason) lines.push_back(*crash.reason);
        for (auto& frame : BrevitorKit::Diagnostics::topFrames(crash.stack, frameLimit))
            lines.push_back(std::move(frame));
        auto summary = joined(lines);
        built.push_back(
            {ProblemReport::Kind::crash, BrevitorKit::Diagnostics::crashCode(crash.exceptionType, crash.signal),
                summary.empty() ? std::nullopt : std::optional(std::move(summary)), crash.json});
    }
    for (const auto& hang : hangs)
        built.push_back({ProblemReport::Kind::hang, hangCode(hang.seconds),
            joined(BrevitorKit::Diagnostics::topFrames(hang.stack, frameLimit)), hang.json});
    return built;
}

} // namespace Brevitor
