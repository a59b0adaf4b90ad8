/*
 * Writes a record of a crash to a file, then lets the process end as it would have without the
 * monitor. install prepares the file, the shared State and an alternate stack, and only then hooks
 * the signals and the terminate handler. onSignal and onTerminate both claim crashingThread,
 * collect frames, fill the single Slot and write it, set recorded, and pass on to the earlier
 * handling. finish removes the file when it holds no records.
 */
#include "BrevitorKit/Platform/Diagnostics/CrashMonitor.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace BrevitorKit::CrashMonitor {

namespace {

using namespace DiagnosticRecord;

constexpr int watchedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr int signalCount = sizeof(watchedSignals) / sizeof(watchedSignals[0]);
// Enough for the unwinder under the sanitizers too.
constexpr std::size_t alternateStackSize = 256 * 1024;
constexpr std::size_t mapsBufferSize = 8192;

// Everything the handlers touch is made before any signal can arrive.
struct State {
    std::unique_ptr<RecordFile> file;
    std::filesystem::path folder;
    // Indexed like watchedSignals; install fills it and restoreAndRaise looks up the same index.
    struct sigaction previous[signalCount] { };
    std::terminate_handler previousTerminate = nullptr;
    Slot slot {};
    // Has 16 entries more than a record keeps, as room for the handler's own frames, which
    // collectFrames drops.
    void* addresses[maxFrames + 16] {};
    std::uintptr_t frames[maxFrames] {};
    char mapsBuffer[mapsBufferSize] {};
};

// Null means not installed. The handlers use it without a test, because install registers them
// only after setting it.
State* state = nullptr;
// 0 while no thread crashed; then the id of the thread that records.
std::atomic<long> crashingThread {0};
// Set once the record is written (or there is nothing to write).
std::atomic<bool> recorded {false};

// The kernel's thread id, the kind tgkill expects. It is never 0 for a running thread, so 0 can
// stand for no crash.
long currentThread() { return syscall(SYS_gettid); }

// Takes the address of the interrupted instruction from the registers saved in the signal context.
// With no context or on another processor it gives 0, and collectFrames then falls back to
// dropping just the first frame.
std::uintptr_t contextPC(void* context)
{
    const auto* user = static_cast<const ucontext_t*>(context);
    if (user == nullptr) return 0;
#if defined(__x86_64__)
    return std::uintptr_t(user->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return std::uintptr_t(user->uc_mcontext.pc);
#elif defined(__i386__)
    return std::uintptr_t(user->uc_mcontext.gregs[REG_EIP]);
#else
    return 0;
#endif
}

// The frames from `first` on: the handler's own frames and the signal trampoline come before
// it. A program counter that the unwinder did not reach stands alone; a return address that it
// did not reach leaves every frame but the first.
int collectFrames(std::uintptr_t first, bool programCounter)
{
    const int count = backtrace(state->addresses, maxFrames + 16);
    int start = -1;
    for (int index = 0; index < count && start < 0; ++index)
        if (std::uintptr_t(state->addresses[index]) == first) start = index;
    int written = 0;
    if (start < 0 && programCounter && first != 0) {
        state->frames[written++] = first;
        return written;
    }
    // With five frames and no match, frames 1 to 4 are kept; a lone frame is kept itself, so the
    // record is not left empty.
    if (start < 0) start = count > 1 ? 1 : 0;
    for (int index = start; index < count && written < maxFrames; ++index)
        state->frames[written++] = std::uintptr_t(state->addresses[index]);
    return written;
}

// Sets everything in the slot but the type name, which both handlers copy in beforehand. Frames
// must already be in state->frames, as collectFrames leaves them.
void fillSlot(Kind kind, int signal, int code, std::uintptr_t address, int frameCount)
{
    Slot& slot = state->slot;
    slot.kind = std::uint32_t(kind);
    slot.signal = signal;
    slot.code = code;
    slot.faultAddress = address;
    slot.time = nowMilliseconds();
    slot.duration = 0;
    slot.ended = 0;
    resolveFrames(slot, state->frames, frameCount, state->mapsBuffer, sizeof(state->mapsBuffer));
}

int indexOf(int signal)
{
    for (int index = 0; index < signalCount; ++index)
        if (watchedSignals[index] == signal) return index;
    return -1;
}

// The earlier handling is put back before the signal is sent, or it would come straight back to
// onSignal. The signal goes to this thread in particular; called from onSignal it is blocked while
// that handler runs, so it takes effect when the handler returns.
void restoreAndRaise(int signal)
{
    const int index = indexOf(signal);
    if (index >= 0) sigaction(signal, &state->previous[index], nullptr);
    syscall(SYS_tgkill, getpid(), currentThread(), signal);
}

void onSignal(int signal, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    const long self = currentThread();
    long expected = 0;
    // Only one thread can swap 0 for its id. When the swap fails, expected holds the id of the
    // thread that got there first, so expected == self means a second signal on the recording
    // thread.
    if (!crashingThread.compare_exchange_strong(expected, self)) {
        if (expected == self || recorded.load()) {
            // A fault while recording, or the signal that follows the record: end as before.
            restoreAndRaise(signal);
            errno = savedErrno;
            return;
        }
        // Another thread records; this one waits for the process to end.
        while (true)
            pause();
    }
    const std::uintptr_t pc = contextPC(context);
    const int frameCount = collectFrames(pc, true);
    copyName(state->slot.typeName, typeSize, "");
    // An abort has no fault address: for a signal that was sent, the same bytes of siginfo hold
    // the sender's details.
    const auto address = info != nullptr && signal != SIGABRT ? std::uintptr_t(info->si_addr) : 0;
    fillSlot(Kind::signal, signal, info != nullptr ? info->si_code : 0, address, frameCount);
    state->file->writeCrash(state->slot);
    // Set only after the write, because it lets a thread that crashes later raise its signal at
    // once, which could end the process in the middle of the record.
    recorded = true;
    restoreAndRaise(signal);
    errno = savedErrno;
}

// Kept out of line so that its return address lies in the caller, where the recorded frames are to
// start.
__attribute__((noinline)) void onTerminate()
{
    long expected = 0;
    // When another thread already holds the claim, no record is made here and control goes on to
    // the previous handler.
    if (crashingThread.compare_exchange_strong(expected, currentThread())) {
        const char* typeName = nullptr;
        char* demangled = nullptr;
        if (std::current_exception() != nullptr) {
            const std::type_info* type = abi::__cxa_current_exception_type();
            if (type != nullptr) {
                int status = 0;
                demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
                typeName = demangled != nullptr ? demangled : type->name();
            }
            // An exception without type information still gets a name, so it is not taken for a
            // terminate without an exception.
            if (typeName == nullptr) typeName = "?";
        }
        copyName(state->slot.typeName, typeSize, typeName);
        // Freed only after the copy, because typeName may point into this buffer. Freeing null is
        // harmless.
        std::free(demangled);
        // From the caller of this handler on.
        const int frameCount = collectFrames(std::uintptr_t(__builtin_return_address(0)), false);
        // A terminate without an exception keeps an empty type; the reader tells the two apart.
        fillSlot(Kind::terminate, SIGABRT, 0, 0, frameCount);
        state->file->writeCrash(state->slot);
        recorded = true;
    }
    // abort covers both the lack of a previous handler and one that returns. The SIGABRT then
    // reaches onSignal, which finds this thread's own id in crashingThread and ends the process
    // without a second record.
    if (state->previousTerminate != nullptr) state->previousTerminate();
    std::abort();
}

bool makeFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // Creates the path level by level, /a and then /a/b, with new levels open to the owner
        // alone. EEXIST is no failure, but it is also what a plain file gives, hence the checks
        // below.
        if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat status { };
    // lstat does not follow a symbolic link in the last place, so such a link fails the directory
    // test. The folder must also belong to the effective user.
    if (lstat(folder.c_str(), &status) != 0) return false;
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid();
}

} // namespace

std::filesystem::path standardFolder()
{
    std::filesystem::path base;
    const char* stateHome = std::getenv("XDG_STATE_HOME");
    // A relative value is ignored, as the XDG base directory rules ask. With HOME=/home/me the
    // base becomes /home/me/.local/state.
    if (stateHome != nullptr && stateHome[0] == '/') {
        base = stateHome;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeText = home != nullptr ? home : "";
        if (homeText.empty() || homeText[0] != '/') {
            // Used when HOME is unset or relative. The entry lives in storage that later lookups
            // may overwrite, so the path is copied at once.
            if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
                homeText = entry->pw_dir;
        }
        base = std::filesystem::path(homeText) / ".local" / "state";
    }
    return base / BREVITOR_APP_ID / "diagnostics";
}

bool install(const std::filesystem::path& folder, std::string_view appVersion)
{
    // A second call returns false and leaves the first installation as it is.
    if (state != nullptr || folder.empty() || !makeFolder(folder)) return false;
    auto file = RecordFile::create(folder, appVersion);
    if (file == nullptr) return false;
    state = new State();
    state->file = std::move(file);
    state->folder = folder;

    // Loads the unwinder now: its first use may allocate, which a handler must not.
    void* warmUp[4];
    backtrace(warmUp, 4);

    void* stackMemory = mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // An alternate stack belongs to the calling thread alone, and lets the handler run there even
    // after that thread's stack has overflowed. Other threads, or this one if the mapping fails,
    // run it on their ordinary stack unless they have set up an alternate one.
    if (stackMemory != MAP_FAILED) {
        stack_t stack {};
        stack.ss_sp = stackMemory;
        stack.ss_size = alternateStackSize;
        sigaltstack(&stack, nullptr);
    }

    struct sigaction action { };
    action.sa_sigaction = onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int index = 0; index < signalCount; ++index)
        sigaction(watchedSignals[index], &action, &state->previous[index]);
    // Kept so that onTerminate can pass control on once its record is written.
    state->previousTerminate = std::set_terminate(onTerminate);
    return true;
}

RecordFile* recordFile() { return state != nullptr ? state->file.get() : nullptr; }

std::filesystem::path folder() { return state != nullptr ? state->folder : std::filesystem::path(); }

void finish()
{
    if (state == nullptr || state->file == nullptr) return;
    // A run that recorded nothing leaves no file behind. The handlers and the state stay in place
    // after this.
    if (!state->file->hasRecords()) state->file->remove();
}

} // namespace BrevitorKit::CrashMonitor
