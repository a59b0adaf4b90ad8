/*
 * Reads earlier runs' records on one worker thread and passes them to queued subscribers. add()
 * queues a subscriber and starts the thread at the first call; run() takes the payloads, then
 * serves the queue until stopped. The mutex guards the queue and calling_, which lets remove()
 * wait for a call under way.
 */
#include "BrevitorKit/Platform/Diagnostics/DiagnosticsService.h"

#include "BrevitorKit/Platform/Diagnostics/CrashMonitor.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"

#include <algorithm>

namespace BrevitorKit {

DiagnosticsService& DiagnosticsService::shared()
{
    static DiagnosticsService service(CrashMonitor::folder());
    return service;
}

DiagnosticsService::DiagnosticsService(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

DiagnosticsService::~DiagnosticsService()
{
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void DiagnosticsService::add(DiagnosticSubscriber& subscriber)
{
    std::lock_guard lock(mutex_);
    waiting_.push_back(&subscriber);
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token token) { run(token); });
    changed_.notify_all();
}

void DiagnosticsService::remove(DiagnosticSubscriber& subscriber)
{
    std::unique_lock lock(mutex_);
    std::erase(waiting_, &subscriber);
    // Must not be called from the subscriber's own didReceive(), since it would wait for itself.
    changed_.wait(lock, [&] { return calling_ != &subscriber; });
}

void DiagnosticsService::run(std::stop_token token)
{
    const auto payloads = folder_.empty() ? std::vector<DiagnosticPayload>() : DiagnosticRecords::take(folder_);
    std::unique_lock lock(mutex_);
    while (true) {
        if (!changed_.wait(lock, token, [this] { return !waiting_.empty(); })) return;
        DiagnosticSubscriber* subscriber = waiting_.front();
        waiting_.pop_front();
        if (payloads.empty()) continue;
        calling_ = subscriber;
        // Unlocked during the call, so the subscriber may call add() from it.
        lock.unlock();
        subscriber->didReceive(payloads);
        lock.lock();
        calling_ = nullptr;
        changed_.notify_all();
    }
}

} // namespace BrevitorKit
