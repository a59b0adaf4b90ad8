#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <type_traits>

namespace BrevitorKit {

// The fixed layout of one run's record file: a header, one crash slot and a few hang slots, all
// written in place. The writer runs inside signal handlers, so the layout has fixed sizes, the
// host's byte order and nothing but numbers, addresses and bounded names.
namespace DiagnosticRecord {

inline constexpr char magic[8] = {'B', 'K', 'D', 'I', 'A', 'G', '\r', '\n'};
inline constexpr std::uint32_t version = 1;
inline constexpr int maxFrames = 64;
inline constexpr int hangSlots = 4;
inline constexpr std::size_t nameSize = 64;
inline constexpr std::size_t typeSize = 128;
inline constexpr std::size_t versionSize = 64;

enum class Kind : std::uint32_t { none = 0, signal = 1, terminate = 2, hang = 3 };

struct Frame {
    std::uint64_t address;
    // From the module's load address, as addr2line reads it.
    std::uint64_t offset;
    // The module's base name, NUL-terminated; empty for memory that belongs to no file.
    char module[nameSize];
};

struct Slot {
    // FNV-1a over the rest of the slot.
    std::uint64_t checksum;
    std::uint32_t kind;
    std::int32_t signal;
    std::int32_t code;
    std::uint32_t frameCount;
    std::uint64_t faultAddress;
    // Milliseconds since 1970.
    std::int64_t time;
    // A hang's length so far, in seconds; final once `ended` is 1.
    double duration;
    std::uint32_t ended;
    std::uint32_t reserved;
    // The uncaught exception's demangled type, NUL-terminated; empty for a signal or a hang.
    char typeName[typeSize];
    Frame frames[maxFrames];
};

struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t size;
    std::int64_t pid;
    // Milliseconds since 1970.
    std::int64_t startTime;
    char appVersion[versionSize];
    // FNV-1a over the fields above; the counts below are written on their own.
    std::uint64_t checksum;
    std::uint32_t crashCount;
    std::uint32_t hangCount;
};

struct Layout {
    Header header;
    Slot crash;
    Slot hangs[hangSlots];
};

static_assert(std::is_trivially_copyable_v<Layout>);
static_assert(sizeof(Header) == 112 && sizeof(Slot) % 8 == 0);

// File names are "run-<pid>-<n>.record".
inline constexpr std::string_view namePrefix = "run-";
inline constexpr std::string_view nameSuffix = ".record";

std::uint64_t checksum(const void* bytes, std::size_t count) noexcept;
// The checksum of a slot, over everything after its checksum field.
std::uint64_t checksum(const Slot& slot) noexcept;
std::uint64_t checksum(const Header& header) noexcept;

// Fills the slot's frames from program counters: each is found in /proc/self/maps, read in
// chunks into `buffer`, and given its module's base name and offset. Async-signal-safe.
void resolveFrames(
    Slot& slot, const std::uintptr_t* addresses, int count, char* buffer, std::size_t bufferSize) noexcept;

// The real time in milliseconds since 1970. Async-signal-safe.
std::int64_t nowMilliseconds() noexcept;

// Copies at most size - 1 bytes and always terminates. Async-signal-safe.
void copyName(char* target, std::size_t size, const char* source) noexcept;

} // namespace DiagnosticRecord

// One run's record file, made at start-up: created exclusively in the records' folder with mode
// 0600, its whole layout reserved and its header written, and held under an open-file-description
// lock that the kernel drops when the process dies, so a reader knows a live run's file. The
// writing calls are async-signal-safe and never allocate.
class RecordFile {
public:
    // None when the file cannot be made.
    static std::unique_ptr<RecordFile> create(const std::filesystem::path& folder, std::string_view appVersion);
    // Closes the file (the lock goes with it); the file stays for the next launch.
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Seals the slot, writes it as the crash, then the count, and syncs.
    void writeCrash(DiagnosticRecord::Slot& slot) noexcept;
    // The next free hang slot, or -1 once every slot is used.
    int claimHang() noexcept;
    // Seals the slot and writes it as hang `index`; the first write of a slot also counts it.
    void writeHang(int index, DiagnosticRecord::Slot& slot) noexcept;
    // Whether a crash or a hang was written.
    bool hasRecords() const noexcept;
    // Removes the file and closes it.
    void remove() noexcept;

private:
    RecordFile(int descriptor, std::filesystem::path path);
    void writeAt(const void* bytes, std::size_t count, std::size_t offset) noexcept;

    int descriptor_;
    std::filesystem::path path_;
    std::atomic<int> hangsClaimed_ {0};
    std::atomic<std::uint32_t> hangsWritten_ {0};
    std::atomic<bool> crashWritten_ {false};
};

} // namespace BrevitorKit
