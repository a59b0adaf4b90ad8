/*
 * Times the gaps between the GUI thread's beats and records the long ones as hangs. beat() stores
 * a time, and run() wakes four times per threshold on its own thread to compare it with the clock.
 * When a hang starts, sampleGuiThread() signals the GUI thread, whose handler fills the
 * process-wide sample. The atomic state in that sample passes it between the two threads.
 */
#include "BrevitorKit/Platform/Diagnostics/HangWatchdog.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <mutex>
#include <sched.h>
#include <ucontext.h>

namespace BrevitorKit {

namespace {

using namespace DiagnosticRecord;

// The extra room is for the handler's own frames, which backtrace() returns ahead of the
// interrupted code.
constexpr int sampleCapacity = maxFrames + 16;

// The one sample the GUI thread's signal handler fills; the watchdog asks for it and waits.
struct Sample {
    std::atomic<int> state {0}; // 0 idle, 1 asked, 2 taken
    void* addresses[sampleCapacity] {};
    int count = 0;
    std::uintptr_t pc = 0;
};

Sample sample;

// SIGRTMIN is a value the C library supplies at run time, so this cannot be a constant.
int sampleSignal() { return SIGRTMIN + 5; }

void onSample(int, siginfo_t*, void* context)
{
    // The interrupted code may be about to read errno, which backtrace() could change.
    const int savedErrno = errno;
    // A signal that arrives after the watchdog gave up finds state 0 and leaves the sample alone.
    if (sample.state.load() == 1) {
        sample.count = backtrace(sample.addresses, sampleCapacity);
        const auto* user = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
        sample.pc = std::uintptr_t(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
        sample.pc = std::uintptr_t(user->uc_mcontext.pc);
#else
        sample.pc = 0;
        (void)user;
#endif
        // Set last: once the watchdog sees 2 it reads the fields written above.
        sample.state = 2;
    }
    errno = savedErrno;
}

void installSampleHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The first backtrace() call may load a library and allocate, which must not happen inside
        // the signal handler.
        void* warmUp[4];
        backtrace(warmUp, 4);
        struct sigaction action { };
        action.sa_sigaction = onSample;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(sampleSignal(), &action, nullptr);
    });
}

// Real time, whatever clock the options hold, so the wait for a sample ends even if that clock
// stands still.
double realSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

HangWatchdog::HangWatchdog(RecordFile* file, Options options)
    : file_(file)
    , options_(std::move(options))
    , guiThread_(pthread_self())
    , lastBeat_(options_.clock->monotonic())
    , slot_(std::make_unique<Slot>())
    , mapsBuffer_(8192)
    , frames_(maxFrames)
{
    // The handler must be in place before the thread can send the signal, whose default action
    // ends the process.
    installSampleHandler();
    thread_ = std::jthread([this](std::stop_token token) { run(token); });
}

HangWatchdog::HangWatchdog(RecordFile* file)
    : HangWatchdog(file, Options {})
{
}

HangWatchdog::~HangWatchdog()
{
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void HangWatchdog::beat() noexcept { lastBeat_.store(options_.clock->monotonic()); }

int HangWatchdog::sampleGuiThread()
{
    sample.count = 0;
    sample.state = 1;
    if (pthread_kill(guiThread_, sampleSignal()) != 0) {
        sample.state = 0;
        return 0;
    }
    // The handler answers within microseconds; a thread that cannot take signals gives no frames.
    const double limit = realSeconds() + 1;
    while (sample.state.load() != 2 && realSeconds() < limit)
        sched_yield();
    // Takes back an unanswered request. If the exchange fails, the handler reached 2 just after
    // the wait ended, and its sample is used.
    int expected = 1;
    if (sample.state.compare_exchange_strong(expected, 0)) return 0;

    // Skips the handler's frames: for handler, trampoline, pc, caller, start is 2 and two frames
    // are kept. If the pc is not among them, it alone is recorded.
    int start = -1;
    for (int index = 0; index < sample.count && start < 0; ++index)
        if (std::uintptr_t(sample.addresses[index]) == sample.pc) start = index;
    int count = 0;
    if (start < 0) {
        if (sample.pc != 0) frames_[count++] = sample.pc;
    } else {
        for (int index = start; index < sample.count && count < maxFrames; ++index)
            frames_[count++] = std::uintptr_t(sample.addresses[index]);
    }
    sample.state = 0;
    return count;
}

void HangWatchdog::write(double duration, bool ended)
{
    if (file_ == nullptr || slotIndex_ < 0) return;
    slot_->duration = duration;
    slot_->ended = ended ? 1 : 0;
    file_->writeHang(slotIndex_, *slot_);
}

void HangWatchdog::run(std::stop_token token)
{
    const double threshold = options_.threshold;
    const double period = threshold / 4;
    const Clock& clock = *options_.clock;
    double lastWake = clock.monotonic();
    // Quiet before this time is not the GUI thread's: the whole process was stopped.
    double baseline = lastWake;
    double hangBegin = 0;
    double excluded = 0;
    while (!token.stop_requested()) {
        try {
            options_.sleep(period, token);
        } catch (const Cancelled&) {
            return;
        }
        const double now = clock.monotonic();
        // With a threshold of 2 the period is 0.5, so a wake 10.5 seconds after the last one
        // overran by 10. During a hang that is left out of its duration; otherwise quiet is
        // counted afresh from now.
        const double overrun = now - lastWake - period;
        lastWake = now;
        const double beat = lastBeat_.load();
        if (overrun > threshold) {
            if (inHang_)
                excluded += overrun;
            else
                baseline = now;
        }
        if (!inHang_) {
            const double quietSince = beat > baseline ? beat : baseline;
            if (now - quietSince < threshold) continue;
            hangBegin = quietSince;
            excluded = 0;
            inHang_ = true;
            ++hangsStarted_;
            slotIndex_ = file_ != nullptr ? file_->claimHang() : -1;
            // No free slot, or no file: the hang is still counted and followed, but write() does
            // nothing for it.
            if (slotIndex_ < 0) continue;
            Slot& slot = *slot_;
            // Clears what the previous hang left in the reused slot.
            slot = Slot {};
            slot.kind = std::uint32_t(Kind::hang);
            slot.time = nowMilliseconds();
            const int count = sampleGuiThread();
            resolveFrames(slot, frames_.data(), count, mapsBuffer_.data(), mapsBuffer_.size());
            write(now - hangBegin, false);
        } else if (beat > hangBegin) {
            // Measured to the beat, not to this wake: begun at 10 with a beat at 17 and nothing
            // excluded, the hang lasted 7 seconds.
            write(beat - hangBegin - excluded, true);
            inHang_ = false;
            slotIndex_ = -1;
        } else {
            write(now - hangBegin - excluded, false);
        }
    }
}

} // namespace BrevitorKit
