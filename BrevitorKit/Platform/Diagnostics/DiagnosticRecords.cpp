/*
 * Turns the record files of ended runs into payloads and removes the files. take() gathers the
 * files whose lock is free, orders them by modification time, passes the bytes of the newest to
 * decode() and unlinks every one it gathered. decode() checks the header before it looks at a
 * slot, and a slot's checksum before crashOf() or hangOf() interprets its fields. Both of these
 * use tree() for the stack and start from the same JSON object describing the run. A single bad
 * field rejects the whole file, so a payload is never partial.
 */
#include "BrevitorKit/Platform/Diagnostics/DiagnosticRecords.h"

#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BrevitorKit::DiagnosticRecords {

namespace {

using namespace DiagnosticRecord;
using json = nlohmann::json;

// A fixed field holds a terminated, well-formed name without control characters (and, for a
// module, without a folder).
std::optional<std::string> nameIn(const char* field, std::size_t size, bool baseName)
{
    // The search stops at the field's size, so a field without a terminator is refused instead of
    // being read past its end. An empty name is valid and comes back as an empty string, which
    // callers tell apart from nullopt.
    const void* end = std::memchr(field, '\0', size);
    if (end == nullptr) return std::nullopt;
    const std::string name(field, static_cast<const char*>(end));
    for (const unsigned char c : name)
        if (c < 0x20 || c == 0x7f || (baseName && c == '/')) return std::nullopt;
    // dump() throws on ill-formed UTF-8 by default, so such a name has to be stopped before it
    // enters the JSON.
    if (!UnicodeText::isValidUTF8(name)) return std::nullopt;
    return name;
}

// An empty result marks a signal outside these six: isWatched() refuses records on it, and
// signalReason() falls back to the number.
std::string_view signalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return {};
    }
}

std::string_view codeName(int signal, int code)
{
    // These codes can come with any signal, so they are tried before the tables for a single
    // signal. An abort() usually arrives as SIGABRT with SI_TKILL and is named here, although
    // SIGABRT has no table below.
    switch (code) {
    case SI_USER: return "SI_USER";
    case SI_QUEUE: return "SI_QUEUE";
    case SI_TKILL: return "SI_TKILL";
    case SI_KERNEL: return "SI_KERNEL";
    default: break;
    }
    // Position is meaning in these tables: the system numbers the codes from 1, so SIGSEGV with
    // code 2 reads index 1, SEGV_ACCERR. A name put in out of order would mislabel the ones after
    // it.
    static constexpr std::string_view segv[] = {"SEGV_MAPERR", "SEGV_ACCERR", "SEGV_BNDERR", "SEGV_PKUERR"};
    static constexpr std::string_view bus[]
        = {"BUS_ADRALN", "BUS_ADRERR", "BUS_OBJERR", "BUS_MCEERR_AR", "BUS_MCEERR_AO"};
    static constexpr std::string_view ill[] = {
        "ILL_ILLOPC", "ILL_ILLOPN", "ILL_ILLADR", "ILL_ILLTRP", "ILL_PRVOPC", "ILL_PRVREG", "ILL_COPROC", "ILL_BADSTK"};
    static constexpr std::string_view fpe[] = {
        "FPE_INTDIV", "FPE_INTOVF", "FPE_FLTDIV", "FPE_FLTOVF", "FPE_FLTUND", "FPE_FLTRES", "FPE_FLTINV", "FPE_FLTSUB"};
    static constexpr std::string_view trap[] = {"TRAP_BRKPT", "TRAP_TRACE", "TRAP_BRANCH", "TRAP_HWBKPT"};
    auto pick = [code](const auto& names) -> std::string_view {
        const auto count = int(std::size(names));
        // A code outside the table gives an empty name, not a read past its end: SIGTRAP has 4
        // names, so code 5 ends up as "SIGTRAP (code 5)".
        return code >= 1 && code <= count ? names[code - 1] : std::string_view();
    };
    switch (signal) {
    case SIGSEGV: return pick(segv);
    case SIGBUS: return pick(bus);
    case SIGILL: return pick(ill);
    case SIGFPE: return pick(fpe);
    case SIGTRAP: return pick(trap);
    default: return {};
    }
}

std::string hex(std::uint64_t value)
{
    // The longest text is "0x", 16 digits and the terminator, 19 characters in all.
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The tree with one stack: the first frame at the root, each caller the sub-frame of the one
// before.
std::optional<json> tree(const Slot& slot)
{
    // The count was read from a file, so it is bounded before it indexes the frames.
    if (slot.frameCount > std::uint32_t(maxFrames)) return std::nullopt;
    json below = json::array();
    // Built from the outermost caller inwards, because a frame takes over its finished caller.
    // Frames A, B, C give C first, then B holding C, then A holding B, which is left as the root.
    // With no frames the root array stays empty.
    for (int index = int(slot.frameCount) - 1; index >= 0; --index) {
        const Frame& frame = slot.frames[index];
        const auto module = nameIn(frame.module, nameSize, true);
        if (!module) return std::nullopt;
        json entry = json::object();
        // A frame that resolveFrames() matched to no named mapping has an empty module and its raw
        // address as the offset, so it gets no binaryName.
        if (!module->empty()) entry["binaryName"] = *module;
        entry["offsetIntoBinaryTextSegment"] = frame.offset;
        entry["address"] = frame.address;
        if (!below.empty()) entry["subFrames"] = std::move(below);
        below = json::array({std::move(entry)});
    }
    json stack = {{"threadAttributed", true}, {"callStackRootFrames", std::move(below)}};
    return json {{"callStacks", json::array({std::move(stack)})}};
}

bool isWatched(int signal) { return !signalName(signal).empty(); }

// The parts of a crash slot must agree with each other: a terminate record carries SIGABRT, and a
// plain signal record carries no exception type name. A slot that breaks this is refused even when
// its checksum matches.
std::optional<DiagnosticPayload::Crash> crashOf(const Slot& slot, const json& run)
{
    const auto kind = Kind(slot.kind);
    if (kind != Kind::signal && kind != Kind::terminate) return std::nullopt;
    if (!isWatched(slot.signal) || (kind == Kind::terminate && slot.signal != SIGABRT)) return std::nullopt;
    const auto typeName = nameIn(slot.typeName, typeSize, false);
    if (!typeName || (kind == Kind::signal && !typeName->empty())) return std::nullopt;
    auto stackTree = tree(slot);
    if (!stackTree) return std::nullopt;

    std::string reason;
    if (kind == Kind::signal)
        reason = signalReason(slot.signal, slot.code);
    else if (typeName->empty())
        reason = "terminate without an exception";
    else
        reason = "uncaught exception " + *typeName;

    DiagnosticPayload::Crash crash;
    crash.signal = slot.signal;
    crash.terminationReason = reason;
    // The tree is written out as its own string first, because it is moved into the whole record
    // further down and is empty of use after that.
    crash.callStackTree = stackTree->dump();
    json whole = run;
    whole["kind"] = "crash";
    whole["signal"] = slot.signal;
    whole["signalName"] = signalName(slot.signal);
    whole["code"] = slot.code;
    // The number is stored under "code" in either case; the name is added just when the tables
    // know it.
    if (const auto name = codeName(slot.signal, slot.code); !name.empty()) whole["codeName"] = name;
    whole["faultAddress"] = hex(slot.faultAddress);
    whole["time"] = slot.time;
    whole["terminationReason"] = reason;
    if (!typeName->empty()) whole["exceptionTypeName"] = *typeName;
    whole["callStackTree"] = std::move(*stackTree);
    crash.json = whole.dump();
    return crash;
}

std::optional<DiagnosticPayload::Hang> hangOf(const Slot& slot, const json& run)
{
    // A hang has no signal, code or fault address, so a value in one of them means the slot is not
    // a hang's.
    if (Kind(slot.kind) != Kind::hang || slot.signal != 0 || slot.code != 0 || slot.faultAddress != 0)
        return std::nullopt;
    // The finite test is needed besides the range: NaN is neither below 0 nor above 1e9 and would
    // pass both comparisons. The ended field must be 0 or 1.
    if (!std::isfinite(slot.duration) || slot.duration < 0 || slot.duration > 1e9 || slot.ended > 1)
        return std::nullopt;
    const auto typeName = nameIn(slot.typeName, typeSize, false);
    if (!typeName || !typeName->empty()) return std::nullopt;
    auto stackTree = tree(slot);
    if (!stackTree) return std::nullopt;
    DiagnosticPayload::Hang hang;
    hang.hangDuration = slot.duration;
    hang.callStackTree = stackTree->dump();
    json whole = run;
    whole["kind"] = "hang";
    whole["hangDuration"] = slot.duration;
    whole["ended"] = slot.ended == 1;
    whole["time"] = slot.time;
    whole["callStackTree"] = std::move(*stackTree);
    hang.json = whole.dump();
    return hang;
}

// The name must be longer than prefix and suffix together, so that something stands between them
// and the two cannot overlap.
bool isRecordName(std::string_view name)
{
    return name.size() > namePrefix.size() + nameSuffix.size() && name.starts_with(namePrefix)
        && name.ends_with(nameSuffix);
}

} // namespace

// Signal and code fall back to numbers independently: signal 15 with code 0 gives "SIG15
// (SI_USER)", and SIGABRT with code 3 gives "SIGABRT (code 3)".
std::string signalReason(int signal, int code)
{
    const auto name = signalName(signal);
    std::string reason = name.empty() ? "SIG" + std::to_string(signal) : std::string(name);
    const auto codeText = codeName(signal, code);
    reason += codeText.empty() ? " (code " + std::to_string(code) + ")" : " (" + std::string(codeText) + ")";
    return reason;
}

std::optional<DiagnosticPayload> decode(std::string_view bytes)
{
    // The exact size is required; take() reads one byte more than a layout so that a longer file
    // fails here too.
    if (bytes.size() != sizeof(Layout)) return std::nullopt;
    // The bytes may sit anywhere; the layout is read from a copy.
    auto layout = std::make_unique<Layout>();
    std::memcpy(layout.get(), bytes.data(), sizeof(Layout));
    const Header& header = layout->header;
    if (std::memcmp(header.magic, magic, sizeof(magic)) != 0 || header.version != version
        || header.size != sizeof(Layout) || header.checksum != checksum(header) || header.pid <= 0)
        return std::nullopt;
    // RecordFile raises these counts after the header checksum was made and does not renew it, so
    // they need a range check of their own before they select slots.
    if (header.crashCount > 1 || header.hangCount > std::uint32_t(hangSlots)) return std::nullopt;
    const auto appVersion = nameIn(header.appVersion, versionSize, false);
    if (!appVersion) return std::nullopt;
    // A run that ended without recording anything leaves a sound file with nothing to report;
    // take() still removes it.
    if (header.crashCount == 0 && header.hangCount == 0) return std::nullopt;

    const json run = {{"appVersion", *appVersion}, {"processStartTime", header.startTime}};
    DiagnosticPayload payload;
    if (header.crashCount == 1) {
        if (layout->crash.checksum != checksum(layout->crash)) return std::nullopt;
        auto crash = crashOf(layout->crash, run);
        if (!crash) return std::nullopt;
        payload.crashDiagnostics.push_back(std::move(*crash));
    }
    for (std::uint32_t index = 0; index < header.hangCount; ++index) {
        const Slot& slot = layout->hangs[index];
        // A bad hang slot drops the crash already decoded as well, since the file is taken whole
        // or not at all.
        if (slot.checksum != checksum(slot)) return std::nullopt;
        auto hang = hangOf(slot, run);
        if (!hang) return std::nullopt;
        payload.hangDiagnostics.push_back(std::move(*hang));
    }
    return payload;
}

std::vector<DiagnosticPayload> take(const std::filesystem::path& folder)
{
    std::vector<DiagnosticPayload> payloads;
    // The later openat and unlinkat calls go through this descriptor, so they stay in the folder
    // checked here even if the path comes to name another one.
    const int folderDescriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderDescriptor < 0) return payloads;
    struct stat folderStatus { };
    if (fstat(folderDescriptor, &folderStatus) != 0 || folderStatus.st_uid != geteuid()) {
        close(folderDescriptor);
        return payloads;
    }

    struct Candidate {
        std::string name;
        int descriptor;
        timespec modified;
    };
    std::vector<Candidate> candidates;
    // closedir() closes the descriptor given to fdopendir(), so the listing gets a duplicate and
    // folderDescriptor stays open for the unlinking below.
    const int listing = dup(folderDescriptor);
    DIR* directory = listing >= 0 ? fdopendir(listing) : nullptr;
    if (directory == nullptr && listing >= 0) close(listing);
    while (directory != nullptr) {
        const dirent* entry = readdir(directory);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (!isRecordName(name)) continue;
        // O_NONBLOCK keeps the open from waiting for a writer when the name belongs to a FIFO.
        const int descriptor = openat(folderDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            // A link is removed, never followed.
            if (errno == ELOOP) unlinkat(folderDescriptor, name.c_str(), 0);
            continue;
        }
        // Zeroed so that the file type tests below match nothing when fstat() fails.
        struct stat status { };
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
            if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) unlinkat(folderDescriptor, name.c_str(), 0);
            close(descriptor);
            continue;
        }
        // RecordFile::create() holds a write lock on its open file description, and the system
        // drops it when that is closed, also by a crash. Such locks conflict between two opens in
        // one process too, so this run's own file is passed over. Zero start and length cover the
        // whole file, and the zero l_pid is required for this kind of lock.
        flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        if (fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
            // A live run's file.
            close(descriptor);
            continue;
        }
        candidates.push_back({name, descriptor, status.st_mtim});
    }
    if (directory != nullptr) closedir(directory);

    // Newest first; the name settles equal times, so the order does not depend on the listing.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.modified.tv_sec != b.modified.tv_sec) return a.modified.tv_sec > b.modified.tv_sec;
        if (a.modified.tv_nsec != b.modified.tv_nsec) return a.modified.tv_nsec > b.modified.tv_nsec;
        return a.name > b.name;
    });
    // Oldest first among the ones read.
    const std::size_t readCount = std::min(candidates.size(), readLimit);
    std::string bytes;
    // Walks from the oldest to the newest. With 20 candidates and a limit of 16, indexes 19 to 16
    // are removed unread and 15 to 0 are read.
    for (std::size_t index = candidates.size(); index-- > 0;) {
        const Candidate& candidate = candidates[index];
        if (index < readCount) {
            bytes.assign(sizeof(Layout) + 1, '\0');
            std::size_t filled = 0;
            while (filled < bytes.size()) {
                const ssize_t got = read(candidate.descriptor, bytes.data() + filled, bytes.size() - filled);
                if (got < 0 && errno == EINTR) continue;
                if (got <= 0) break;
                filled += std::size_t(got);
            }
            bytes.resize(filled);
            if (auto payload = decode(bytes)) payloads.push_back(std::move(*payload));
        }
        // Removed whether or not it decoded, so a damaged file is not met again at the next
        // launch.
        unlinkat(folderDescriptor, candidate.name.c_str(), 0);
        close(candidate.descriptor);
    }
    close(folderDescriptor);
    return payloads;
}

} // namespace BrevitorKit::DiagnosticRecords
