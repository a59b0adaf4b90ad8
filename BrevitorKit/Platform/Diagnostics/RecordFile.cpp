/*
 * Makes the run's record file and writes crashes and hangs into fixed places in it. create()
 * names, locks and reserves the file and writes its header; the descriptor then stays open,
 * because the lock tells readers that the run is alive. Each record goes out as a checksummed slot
 * first and a count in the header after it, so a count does not announce a slot before its write
 * was tried. resolveFrames() prepares a slot's frames by reading the process's memory map through
 * a buffer the caller supplies.
 */
#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace BrevitorKit {

namespace DiagnosticRecord {

// 64-bit FNV-1a: each byte is mixed in by xor and then multiplied, wrapping on overflow. Writer
// and reader share it, so a change here makes existing files unreadable.
std::uint64_t checksum(const void* bytes, std::size_t count) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto* byte = static_cast<const unsigned char*>(bytes);
    for (std::size_t index = 0; index < count; ++index) {
        hash ^= byte[index];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// Needs the checksum to be the first member of Slot, since hashing starts right after its size.
// All the bytes that follow count, unused name space included.
std::uint64_t checksum(const Slot& slot) noexcept
{
    const auto* start = reinterpret_cast<const unsigned char*>(&slot) + sizeof(slot.checksum);
    return checksum(start, sizeof(Slot) - sizeof(slot.checksum));
}

// Covers just the fields placed before the checksum. A field that changes after create(), as the
// counts do, has to stay behind it.
std::uint64_t checksum(const Header& header) noexcept { return checksum(&header, offsetof(Header, checksum)); }

std::int64_t nowMilliseconds() noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // 5 seconds and 250000000 nanoseconds give 5250.
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Cuts the source to size - 1 characters and fills the rest with zeros, so the field is terminated
// and no stale bytes remain in it. A null source gives an empty name.
void copyName(char* target, std::size_t size, const char* source) noexcept
{
    std::size_t index = 0;
    for (; source != nullptr && source[index] != '\0' && index + 1 < size; ++index)
        target[index] = source[index];
    for (; index < size; ++index)
        target[index] = '\0';
}

namespace {

// Lower case is enough, since the kernel writes the map's numbers that way.
bool hexDigit(char c, std::uint64_t& value)
{
    if (c >= '0' && c <= '9')
        value = std::uint64_t(c - '0');
    else if (c >= 'a' && c <= 'f')
        value = std::uint64_t(c - 'a' + 10);
    else
        return false;
    return true;
}

// Reads a hexadecimal number at `text`, moving past it.
std::uint64_t readHex(const char*& text, const char* end)
{
    // For "1a-" this gives 26 and leaves text at the dash. Without a digit it gives 0 and text
    // does not move, which parseMapping() notices by the missing dash.
    std::uint64_t value = 0;
    std::uint64_t digit = 0;
    while (text < end && hexDigit(*text, digit)) {
        value = value << 4 | digit;
        ++text;
    }
    return value;
}

// The path points into the line buffer and has no terminator, so it is valid just until the buffer
// is shifted to the next line.
struct Mapping {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    const char* path = nullptr;
    std::size_t pathLength = 0;
};

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool parseMapping(const char* line, const char* end, Mapping& mapping)
{
    const char* text = line;
    mapping.start = readHex(text, end);
    if (text >= end || *text != '-') return false;
    ++text;
    mapping.end = readHex(text, end);
    int field = 0;
    // Skips four fields: 0 the permissions, 1 the offset, 2 the device and 3 the inode. What
    // follows the spaces is the path, which may itself hold spaces and is empty for an anonymous
    // mapping.
    while (text < end && field < 4) {
        while (text < end && *text == ' ')
            ++text;
        if (field == 1) mapping.offset = readHex(text, end);
        while (text < end && *text != ' ')
            ++text;
        ++field;
    }
    while (text < end && *text == ' ')
        ++text;
    mapping.path = text;
    mapping.pathLength = std::size_t(end - text);
    return true;
}

bool samePath(const char* a, std::size_t aLength, const char* b, std::size_t bLength)
{
    if (aLength != bLength) return false;
    for (std::size_t index = 0; index < aLength; ++index)
        if (a[index] != b[index]) return false;
    return true;
}

} // namespace

void resolveFrames(
    Slot& slot, const std::uintptr_t* addresses, int count, char* buffer, std::size_t bufferSize) noexcept
{
    if (count > maxFrames) count = maxFrames;
    if (count < 0) count = 0;
    slot.frameCount = std::uint32_t(count);
    // Each frame starts with its raw address as the offset and no module, so the early returns
    // below still leave a complete slot.
    for (int index = 0; index < count; ++index) {
        slot.frames[index].address = addresses[index];
        slot.frames[index].offset = addresses[index];
        copyName(slot.frames[index].module, nameSize, "");
    }
    // The buffer holds the line being read and the path of the module's first mapping, whose
    // start is the module's load address.
    if (bufferSize < 1024) return;
    // An 8192-byte buffer gives 7680 bytes to the lines and its last 512 to the path.
    const std::size_t baseSize = 512;
    char* basePath = buffer + bufferSize - baseSize;
    std::size_t basePathLength = 0;
    std::uint64_t base = 0;
    bool haveBase = false;
    const std::size_t lineSpace = bufferSize - baseSize;

    const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps < 0) return;
    std::size_t filled = 0;
    bool atEnd = false;
    // Goes on after the end of the file until the lines still in the buffer are used up.
    while (!atEnd || filled > 0) {
        if (!atEnd && filled < lineSpace) {
            const ssize_t got = read(maps, buffer + filled, lineSpace - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0)
                atEnd = true;
            else
                filled += std::size_t(got);
        }
        const char* lineEnd = static_cast<const char*>(std::memchr(buffer, '\n', filled));
        if (lineEnd == nullptr) {
            // A line longer than the buffer, or the last one without a line feed.
            if (!atEnd && filled < lineSpace) continue;
            lineEnd = buffer + filled;
        }
        Mapping mapping;
        if (parseMapping(buffer, lineEnd, mapping) && mapping.pathLength > 0) {
            if (mapping.offset == 0 || !haveBase
                || !samePath(mapping.path, mapping.pathLength, basePath, basePathLength)) {
                basePathLength = mapping.pathLength < baseSize ? mapping.pathLength : baseSize - 1;
                std::memcpy(basePath, mapping.path, basePathLength);
                // A module mapped at 0x7000 with offset 0 and at 0x9000 with offset 0x2000 has
                // base 0x7000 for both, so address 0x9010 becomes 0x2010. Taking the offset off
                // gives the same base when the first mapping seen is a later segment.
                base = mapping.start - mapping.offset;
                haveBase = true;
            }
            for (int index = 0; index < count; ++index) {
                Frame& frame = slot.frames[index];
                // The end of a mapping is exclusive: an address equal to it belongs to the next
                // one.
                if (frame.address < mapping.start || frame.address >= mapping.end) continue;
                const char* name = mapping.path;
                for (std::size_t at = 0; at < mapping.pathLength; ++at)
                    if (mapping.path[at] == '/') name = mapping.path + at + 1;
                std::size_t nameLength = std::size_t(mapping.path + mapping.pathLength - name);
                if (nameLength >= nameSize) nameLength = nameSize - 1;
                std::memcpy(frame.module, name, nameLength);
                frame.module[nameLength] = '\0';
                frame.offset = frame.address - base;
            }
        }
        // Counts the line feed when there is one, then moves the rest to the front, so the buffer
        // starts at the beginning of a line again.
        const std::size_t used = std::size_t(lineEnd - buffer) + (lineEnd < buffer + filled ? 1 : 0);
        std::memmove(buffer, buffer + used, filled - used);
        filled -= used;
    }
    close(maps);
}

} // namespace DiagnosticRecord

using namespace DiagnosticRecord;

std::unique_ptr<RecordFile> RecordFile::create(const std::filesystem::path& folder, std::string_view appVersion)
{
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderDescriptor < 0) return nullptr;
    int descriptor = -1;
    std::string name;
    // O_EXCL refuses a file that is already there. A process number can come round again while an
    // earlier run's file remains, so a taken name moves on to the next number; other errors end
    // the search at once.
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt) {
        name = std::string(namePrefix) + std::to_string(getpid()) + "-" + std::to_string(attempt)
            + std::string(nameSuffix);
        descriptor = openat(folderDescriptor, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno != EEXIST) break;
    }
    close(folderDescriptor);
    if (descriptor < 0) return nullptr;

    flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    Header header {};
    std::memcpy(header.magic, magic, sizeof(magic));
    header.version = version;
    header.size = sizeof(Layout);
    header.pid = getpid();
    header.startTime = nowMilliseconds();
    // Makes a terminated copy for copyName(), because a string_view need not end in a zero.
    const std::string versionText(appVersion.substr(0, versionSize - 1));
    copyName(header.appVersion, versionSize, versionText.c_str());
    header.checksum = checksum(header);

    const auto path = folder / name;
    // Space for the whole layout is reserved now, so a later record does not depend on free disk
    // space. It also gives the file the exact size decode() demands, with zeros where no record
    // has been written.
    const bool prepared = fcntl(descriptor, F_OFD_SETLK, &lock) == 0
        && posix_fallocate(descriptor, 0, sizeof(Layout)) == 0
        && pwrite(descriptor, &header, sizeof(header), 0) == ssize_t(sizeof(header));
    if (!prepared) {
        unlink(path.c_str());
        close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<RecordFile>(new RecordFile(descriptor, path));
}

RecordFile::RecordFile(int descriptor, std::filesystem::path path)
    : descriptor_(descriptor)
    , path_(std::move(path))
{
}

RecordFile::~RecordFile()
{
    if (descriptor_ >= 0) close(descriptor_);
}

// Continues after a partial write and gives up silently on an error. pwrite() takes its own
// offset, so a crash and a hang written from different threads do not move each other's position.
void RecordFile::writeAt(const void* bytes, std::size_t count, std::size_t offset) noexcept
{
    const auto* data = static_cast<const char*>(bytes);
    while (count > 0 && descriptor_ >= 0) {
        const ssize_t written = pwrite(descriptor_, data, count, off_t(offset));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        offset += std::size_t(written);
        count -= std::size_t(written);
    }
}

void RecordFile::writeCrash(Slot& slot) noexcept
{
    slot.checksum = checksum(slot);
    // The slot goes before the count: if the process dies in between, the count is still 0 and the
    // reader ignores the slot instead of rejecting the file.
    writeAt(&slot, sizeof(slot), offsetof(Layout, crash));
    const std::uint32_t one = 1;
    writeAt(&one, sizeof(one), offsetof(Layout, header) + offsetof(Header, crashCount));
    crashWritten_ = true;
    if (descriptor_ >= 0) fdatasync(descriptor_);
}

int RecordFile::claimHang() noexcept
{
    int claimed = hangsClaimed_.load();
    // A failed exchange reloads claimed and tries again, so no two callers get the same index. A
    // claimed slot is not given back.
    while (claimed < hangSlots)
        if (hangsClaimed_.compare_exchange_weak(claimed, claimed + 1)) return claimed;
    return -1;
}

void RecordFile::writeHang(int index, Slot& slot) noexcept
{
    if (index < 0 || index >= hangSlots) return;
    slot.checksum = checksum(slot);
    writeAt(&slot, sizeof(slot), offsetof(Layout, hangs) + std::size_t(index) * sizeof(Slot));
    const auto count = std::uint32_t(index + 1);
    // The count just grows: updating a hang rewrites its slot and leaves the header alone. Writing
    // index 2 sets the count to 3, so slots 0 and 1 must have been written by then, or the reader
    // refuses the file.
    if (hangsWritten_.load() < count) {
        hangsWritten_ = count;
        writeAt(&count, sizeof(count), offsetof(Layout, header) + offsetof(Header, hangCount));
    }
    if (descriptor_ >= 0) fdatasync(descriptor_);
}

bool RecordFile::hasRecords() const noexcept { return crashWritten_ || hangsWritten_.load() > 0; }

void RecordFile::remove() noexcept
{
    unlink(path_.c_str());
    if (descriptor_ >= 0) close(descriptor_);
    // Turns later writes into no-ops and keeps the destructor from closing the descriptor a second
    // time.
    descriptor_ = -1;
}

} // namespace BrevitorKit
