#pragma once

#include "BrevitorKit/Platform/Diagnostics/DiagnosticPayload.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticSubscriber.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace BrevitorKit {

// Hands the diagnostics of earlier runs to its subscribers. The first add() reads the records'
// folder once (DiagnosticRecords::take), on a thread of the service's own; every subscriber
// added, before or after that read, then gets the payloads once on that thread, unless there
// are none.
class DiagnosticsService {
public:
    // The service over the folder CrashMonitor::install was given; nothing to hand over before.
    static DiagnosticsService& shared();

    explicit DiagnosticsService(std::filesystem::path folder);
    // Waits for a call under way.
    ~DiagnosticsService();
    DiagnosticsService(const DiagnosticsService&) = delete;
    DiagnosticsService& operator=(const DiagnosticsService&) = delete;

    void add(DiagnosticSubscriber& subscriber);
    // Once this returns, the subscriber is not called again.
    void remove(DiagnosticSubscriber& subscriber);

private:
    void run(std::stop_token token);

    const std::filesystem::path folder_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<DiagnosticSubscriber*> waiting_;
    DiagnosticSubscriber* calling_ = nullptr;
    std::jthread thread_;
};

} // namespace BrevitorKit
