// A program that installs the crash monitor in a folder and then fails as it is told, for the
// monitor's tests. It first copies the marker (given in an argument and in CRASH_CHILD_MARKER)
// to the heap and the stack, so a record that held memory contents would show it, and prints
// "<module> <offset>" of the function that fails, then "ready" where a test waits for it.
//   CrashChild FOLDER CASE MARKER

#include "BrevitorKit/Platform/Diagnostics/CrashMonitor.h"
#include "BrevitorKit/Platform/Diagnostics/HangWatchdog.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>

using namespace BrevitorKit;

// The uncaught exception's type; its message holds the marker.
struct ChildFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

namespace {

std::string* heapMarker = nullptr;
std::string marker;
std::filesystem::path folder;

void announce(void* function)
{
    Dl_info info {};
    if (dladdr(function, &info) == 0 || info.dli_fname == nullptr) {
        std::printf("? 0x0\n");
    } else {
        const char* name = std::strrchr(info.dli_fname, '/');
        std::printf("%s 0x%lx\n", name != nullptr ? name + 1 : info.dli_fname,
            static_cast<unsigned long>(
                reinterpret_cast<std::uintptr_t>(function) - reinterpret_cast<std::uintptr_t>(info.dli_fbase)));
    }
    std::fflush(stdout);
}

void rest(double seconds)
{
    timespec length {time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
    nanosleep(&length, nullptr);
}

// The undefined-behaviour sanitizer would end these faults with words of its own.
#define FAULTS_ON_PURPOSE __attribute__((noinline, no_sanitize("undefined")))

FAULTS_ON_PURPOSE void writeNull()
{
    volatile int* volatile target = nullptr;
    *target = 1;
}

__attribute__((noinline)) void writeProtected(volatile char* page) { page[8] = 1; }

__attribute__((noinline)) int readPastEnd(volatile const char* mapped) { return mapped[16]; }

FAULTS_ON_PURPOSE int divideByZero(int zero)
{
    volatile int divisor = zero;
    return 7 / divisor;
}

__attribute__((noinline)) void abortNow() { std::abort(); }

__attribute__((noinline)) void throwMarker() { throw ChildFailure("failure " + marker); }

// Deeper without end, as far as the compiler can tell only while the depth stays positive.
__attribute__((noinline)) int recurse(int depth)
{
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth < 0) return 0;
    return recurse(depth + 1) + frame[0];
}

// The main thread stops answering until the watchdog has seen it, then answers again.
__attribute__((noinline)) bool hangMainThread(HangWatchdog& watchdog)
{
    for (int step = 0; step < 60000 && !watchdog.inHang(); ++step)
        rest(0.001);
    if (!watchdog.inHang()) return false;
    rest(0.05);
    for (int step = 0; step < 60000 && watchdog.inHang(); ++step) {
        watchdog.beat();
        rest(0.001);
    }
    return !watchdog.inHang();
}

int run(const std::string& failure)
{
    if (failure == "null-write") {
        announce(reinterpret_cast<void*>(&writeNull));
        writeNull();
    } else if (failure == "protected-page") {
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        announce(reinterpret_cast<void*>(&writeProtected));
        writeProtected(static_cast<char*>(page));
    } else if (failure == "bus-error") {
        const auto path = folder.parent_path() / "truncated";
        const int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (file < 0 || ftruncate(file, 4096) != 0) return 3;
        void* mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file, 0);
        if (mapped == MAP_FAILED || ftruncate(file, 0) != 0) return 3;
        announce(reinterpret_cast<void*>(&readPastEnd));
        return readPastEnd(static_cast<const char*>(mapped));
    } else if (failure == "divide-by-zero") {
        announce(reinterpret_cast<void*>(&divideByZero));
        return divideByZero(0);
    } else if (failure == "abort") {
        announce(reinterpret_cast<void*>(&abortNow));
        abortNow();
    } else if (failure == "exception") {
        announce(reinterpret_cast<void*>(&throwMarker));
        throwMarker();
    } else if (failure == "stack-overflow") {
        announce(reinterpret_cast<void*>(&recurse));
        return recurse(0);
    } else if (failure == "worker-crash") {
        announce(reinterpret_cast<void*>(&writeNull));
        std::thread worker(writeNull);
        worker.join();
    } else if (failure == "two-crashes") {
        announce(reinterpret_cast<void*>(&writeNull));
        std::latch together(2);
        auto crash = [&together] {
            together.arrive_and_wait();
            writeNull();
        };
        std::thread first(crash);
        std::thread second(crash);
        first.join();
        second.join();
    } else if (failure == "hang") {
        announce(reinterpret_cast<void*>(&hangMainThread));
        HangWatchdog::Options options;
        options.threshold = 0.4;
        HangWatchdog watchdog(CrashMonitor::recordFile(), options);
        if (!hangMainThread(watchdog)) return 4;
        CrashMonitor::finish();
        return 0;
    } else if (failure == "clean") {
        announce(reinterpret_cast<void*>(&run));
        CrashMonitor::finish();
        return 0;
    } else if (failure == "wait") {
        announce(reinterpret_cast<void*>(&run));
        std::printf("ready\n");
        std::fflush(stdout);
        while (true)
            pause();
    }
    return 5;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    folder = argv[1];
    marker = argv[3];
    const char* environmentMarker = std::getenv("CRASH_CHILD_MARKER");
    if (environmentMarker == nullptr || marker != environmentMarker) return 2;
    heapMarker = new std::string(marker + " on the heap");
    volatile char stackMarker[128] = {};
    for (std::size_t index = 0; index < marker.size() && index + 1 < sizeof(stackMarker); ++index)
        stackMarker[index] = marker[index];
    // No core files from the failures on purpose.
    const rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    if (!CrashMonitor::install(folder, "9.1 (91)")) return 6;
    const int status = run(argv[2]);
    return status + stackMarker[0] * 0;
}
