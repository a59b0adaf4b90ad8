#pragma once

#include "BrevitorKit/Concurrency/Clock.h"
#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"

#include <atomic>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace BrevitorKit {

// Watches the GUI thread, which makes it and then calls beat() often (GuiHeartbeat beats at a
// quarter of the threshold). No beat for the threshold starts a hang: the GUI thread's stack is
// sampled once, by a real-time signal, and the hang takes the next free slot of the record file,
// its duration written while it lasts and final when the beats return. With every slot used,
// later hangs are not recorded. A stop of the whole process (SIGSTOP, a debugger) shows as the
// watchdog's own wait overrunning by more than the threshold, and does not count.
// The watchdog's thread writes with no allocation and takes no lock the GUI thread could hold.
// One watchdog at a time per process: the sample it asks for is the process's one.
class HangWatchdog {
public:
    struct Options {
        double threshold = 2;
        std::shared_ptr<const Clock> clock = systemClock();
        Sleep sleep = systemSleep;
    };

    // Without a file the watchdog keeps time but records nothing.
    HangWatchdog(RecordFile* file, Options options);
    explicit HangWatchdog(RecordFile* file);
    ~HangWatchdog();
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

    // From the GUI thread: it answers.
    void beat() noexcept;
    double threshold() const { return options_.threshold; }

    // How many hangs started, recorded or not, and whether one lasts now.
    int hangsStarted() const { return hangsStarted_.load(); }
    bool inHang() const { return inHang_.load(); }

private:
    void run(std::stop_token token);
    int sampleGuiThread();
    void write(double duration, bool ended);

    RecordFile* file_;
    Options options_;
    pthread_t guiThread_;
    std::atomic<double> lastBeat_;
    std::atomic<int> hangsStarted_ {0};
    std::atomic<bool> inHang_ {false};
    int slotIndex_ = -1;
    // Made beforehand, so the thread never allocates while it records.
    std::unique_ptr<DiagnosticRecord::Slot> slot_;
    std::vector<char> mapsBuffer_;
    std::vector<std::uintptr_t> frames_;
    std::jthread thread_;
};

} // namespace BrevitorKit
