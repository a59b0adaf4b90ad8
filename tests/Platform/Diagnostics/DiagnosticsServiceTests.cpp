/*
 * Checks that crash records left by an ended run are read once, away from the caller's thread, and
 * reach subscribers added both before and after that read. The test writes a record file, starts
 * the service on its folder and blocks on a collector until the delivery is there. That order
 * matters: the second crash file may only be written once the first read is over, because the last
 * check counts it as still waiting.
 */
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"
#include "BrevitorKit/Platform/Diagnostics/DiagnosticsService.h"
#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <fstream>
#include <mutex>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

class Collecting final : public DiagnosticSubscriber {
public:
    void didReceive(const std::vector<DiagnosticPayload>& payloads) override
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(payloads);
        thread_ = std::this_thread::get_id();
        changed_.notify_all();
    }

    std::vector<std::vector<DiagnosticPayload>> waitForCalls(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        // The predicate covers a delivery that came before the wait began. After 60 seconds the
        // calls so far are returned, so a missing delivery fails a size check instead of blocking
        // the test.
        changed_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_.size() >= count; });
        return calls_;
    }

    std::thread::id thread() const
    {
        std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<DiagnosticPayload>> calls_;
    std::thread::id thread_;
};

// An ended run's file with one SIGSEGV.
void leaveCrashedRun(const std::filesystem::path& folder)
{
    auto file = RecordFile::create(folder, "1.0 (1)");
    DiagnosticRecord::Slot slot {};
    slot.kind = std::uint32_t(DiagnosticRecord::Kind::signal);
    slot.signal = SIGSEGV;
    slot.code = SEGV_MAPERR;
    file->writeCrash(slot);
}

TEST(DiagnosticsService, ReadsOnceOnItsOwnThreadAndHandsTheRecordsToEverySubscriber)
{
    TemporaryFolder folder;
    leaveCrashedRun(folder.path());
    DiagnosticsService service(folder.path());
    Collecting first;
    Collecting second;
    service.add(first);
    const auto calls = first.waitForCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 1u);
    EXPECT_EQ(calls[0][0].crashDiagnostics.at(0).signal, SIGSEGV);
    EXPECT_NE(first.thread(), std::this_thread::get_id());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    // A run that ends after the read waits for the next launch.
    leaveCrashedRun(folder.path());
    service.add(second);
    EXPECT_EQ(second.waitForCalls(1), calls);
    service.remove(first);
    service.remove(second);
    // One call is already there, so this returns at once; a size of 1 shows that adding the second
    // subscriber did not deliver to the first again.
    EXPECT_EQ(first.waitForCalls(1).size(), 1u);
    EXPECT_EQ(DiagnosticRecords::take(folder.path()).size(), 1u);
}

} // namespace
