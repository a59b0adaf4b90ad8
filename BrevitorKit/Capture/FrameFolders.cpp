/*
 * Makes, marks and sweeps folders private to one user. privateFolder finds the cache folder and
 * makes the application's frames folder in it; makeOwned builds a named folder under a parent and
 * stores the process's id and start time inside; removeLeftovers later reads that pair back and
 * deletes folders whose process is gone. The state these steps share is on disk, so parseOwner
 * must go on reading both the record and the hidden name, also from an earlier run. The two makers
 * throw on failure, the helpers they call report it to them, and the sweep ignores it.
 */
#include "BrevitorKit/Capture/FrameFolders.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace BrevitorKit::FrameFolders {

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int code)
{
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

// Makes a folder of mode 0700, or accepts the one there when it is a real folder of the user's.
void makePrivateFolder(const fs::path& folder)
{
    // EEXIST says only that something has this name, perhaps a file or a link, so the checks below
    // run on a found folder and a new one alike.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot make the frames folder", folder, errno);
    struct stat status {};
    // lstat looks at the entry itself; stat would report a link's target, and the link test below
    // could never succeed.
    if (::lstat(folder.c_str(), &status) != 0) fail("cannot read the frames folder", folder, errno);
    if (S_ISLNK(status.st_mode)) fail("the frames folder is a link", folder, ELOOP);
    if (!S_ISDIR(status.st_mode)) fail("the frames folder is not a folder", folder, ENOTDIR);
    if (status.st_uid != ::geteuid()) fail("the frames folder belongs to another user", folder, EPERM);
    // Narrows a found folder with wider rights and restores bits the umask took from a new one.
    // The mask 07777 brings the setuid, setgid and sticky bits into the comparison too.
    if ((status.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        fail("cannot make the frames folder private", folder, errno);
}

// The start time is kept beside the id because the system reuses ids: the pair tells a later
// process with the same id apart.
struct Owner {
    pid_t pid = 0;
    unsigned long long start = 0;
};

std::string ownerText(const Owner& owner) { return std::to_string(owner.pid) + "-" + std::to_string(owner.start); }

// Reads what ownerText writes: "412-9000\n" gives pid 412 and start 9000. Each number must fill
// its side of the dash, so "412x-9000", "412-" and a pid of 0 all give none.
std::optional<Owner> parseOwner(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    Owner owner;
    const auto pidEnd = text.data() + dash;
    auto [pidPast, pidError] = std::from_chars(text.data(), pidEnd, owner.pid);
    if (pidError != std::errc() || pidPast != pidEnd || owner.pid <= 0) return std::nullopt;
    const auto end = text.data() + text.size();
    auto [startPast, startError] = std::from_chars(pidEnd + 1, end, owner.start);
    if (startError != std::errc() || startPast != end) return std::nullopt;
    return owner;
}

Owner thisProcess()
{
    const pid_t pid = ::getpid();
    return {pid, processStartTime(pid).value_or(0)};
}

// With 412-9000 recorded and a process 412 that started at tick 15000, the owner counts as gone
// although its id is in use.
bool isAlive(const Owner& owner)
{
    const auto start = processStartTime(owner.pid);
    return start && *start == owner.start;
}

// The owner in a folder's record, read without following a link; none when there is no
// readable record.
std::optional<Owner> recordedOwner(const fs::path& folder)
{
    const int descriptor = ::open((folder / ownerRecord).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return std::nullopt;
    // A record takes at most 32 bytes (ten digits, the dash, twenty digits and the newline), so
    // one read into this buffer is enough.
    char buffer[64];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    if (length <= 0) return std::nullopt;
    return parseOwner(std::string_view(buffer, std::size_t(length)));
}

// ".<name>.<pid>-<start>": the hidden name of a folder being made, which names its owner
// before the record is written.
std::string hiddenName(const std::string& name, const Owner& owner) { return "." + name + "." + ownerText(owner); }

std::optional<Owner> ownerInHiddenName(std::string_view name)
{
    // Searched from the right, since the folder's own name may hold dots and the owner text has
    // none: ".Brevitor-frames-a.b.412-9000" gives 412-9000. A dot at position 0 is just the one
    // that hides the folder.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return parseOwner(name.substr(dot + 1));
}

} // namespace

fs::path privateFolder(const EnvironmentLookup& environment)
{
    fs::path cache;
    if (const auto value = environment("XDG_CACHE_HOME"); value && !value->empty() && fs::path(*value).is_absolute()) {
        cache = *value;
    } else if (const auto home = environment("HOME"); home && !home->empty()) {
        cache = fs::path(*home) / ".cache";
    } else {
        fail("no cache folder: neither XDG_CACHE_HOME nor HOME is set", {}, ENOENT);
    }
    std::error_code error;
    // Other programs use the cache folder too, so it is made with ordinary rights and may be
    // reached through a link; the strict checks begin one level below.
    fs::create_directories(cache, error);
    if (error) throw fs::filesystem_error("cannot make the cache folder", cache, error);
    const fs::path application = cache / BREVITOR_APP_ID;
    // makePrivateFolder makes a single level, so the application's folder has to exist before
    // frames can be made in it.
    makePrivateFolder(application);
    const fs::path frames = application / "frames";
    makePrivateFolder(frames);
    return frames;
}

fs::path makeOwned(const fs::path& parent, const std::string& name)
{
    std::error_code error;
    const auto parentStatus = fs::symlink_status(parent, error);
    // Tested before error, because a lookup that finds nothing may set error as well, and a
    // missing parent is no failure here.
    if (parentStatus.type() == fs::file_type::not_found) {
        makePrivateFolders(parent, error);
        if (error) throw fs::filesystem_error("cannot make the parent folder", parent, error);
    } else if (error) {
        throw fs::filesystem_error("cannot read the parent folder", parent, error);
    } else if (parentStatus.type() == fs::file_type::symlink) {
        fail("the parent folder is a link", parent, ELOOP);
    } else if (parentStatus.type() != fs::file_type::directory) {
        fail("the parent folder is not a folder", parent, ENOTDIR);
    }

    const Owner owner = thisProcess();
    const fs::path hidden = parent / hiddenName(name, owner);
    const fs::path final = parent / name;
    // Calls fail, not abandon: if the hidden name is taken, the folder there was not made by this
    // call and must not be removed.
    if (::mkdir(hidden.c_str(), 0700) != 0) fail("cannot make the folder", hidden, errno);
    // Removes the half-made folder, then throws. The code is passed by value, so it is read from
    // errno before remove_all can change it.
    auto abandon = [&](const char* what, int code) {
        std::error_code ignored;
        fs::remove_all(hidden, ignored);
        fail(what, final, code);
    };
    const std::string record = ownerText(owner) + "\n";
    if (!writePrivateFile(hidden / ownerRecord,
                          std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size())))
        abandon("cannot write the folder's owner", errno ? errno : EIO);
    // rename would silently replace an empty folder of the final name, so a name already in use is
    // refused first.
    if (::access(final.c_str(), F_OK) == 0) abandon("the folder exists already", EEXIST);
    if (::rename(hidden.c_str(), final.c_str()) != 0) abandon("cannot name the folder", errno);
    return final;
}

void makePrivateFolders(const fs::path& folder, std::error_code& error)
{
    error.clear();
    if (fs::is_directory(folder, error)) return;
    // The failed lookup may have left its code in error, which would still be set after making a
    // folder without a parent path, such as "frames".
    error.clear();
    // From the top down, so that each folder is made inside one that is there.
    const fs::path parent = folder.parent_path();
    // The climb ends at a folder that exists, at the empty parent of a relative path's first part,
    // or at the root, which is its own parent.
    if (!parent.empty() && parent != folder) {
        makePrivateFolders(parent, error);
        if (error) return;
    }
    if (::mkdir(folder.c_str(), 0700) == 0) {
        // A umask that takes the owner's own bits away would leave a folder the user can't fill.
        if (::chmod(folder.c_str(), 0700) != 0) error.assign(errno, std::generic_category());
        return;
    }
    // Saved before is_directory can change errno. EEXIST with a folder there means someone else
    // made it since the first look, which is as good; with anything else there it is reported as
    // ENOTDIR.
    const int code = errno;
    if (code == EEXIST && fs::is_directory(folder, error)) return;
    error.assign(code == EEXIST ? ENOTDIR : code, std::generic_category());
}

bool writePrivateFile(const fs::path& file, std::span<const std::uint8_t> bytes)
{
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) return false;
    std::size_t written = 0;
    // write may take fewer bytes than asked, so each round goes on after the last byte written; an
    // interruption by a signal (EINTR) just repeats the call.
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            break;
        }
        written += std::size_t(count);
    }
    // close can report a write error that was held back until then, so its result counts as well.
    const bool closed = ::close(descriptor) == 0;
    if (written == bytes.size() && closed) return true;
    // unlink may overwrite errno, which makeOwned reads afterwards for its exception.
    const int saved = errno;
    ::unlink(file.c_str());
    errno = saved;
    return false;
}

void removeLeftovers(const fs::path& directory)
{
    std::error_code error;
    fs::directory_iterator entries(directory, error);
    if (error) return;
    const std::string hiddenPrefix = "." + std::string(prefix);
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error) return;
        const fs::path path = entries->path();
        const std::string name = path.filename().string();
        const bool hidden = name.starts_with(hiddenPrefix);
        if (!hidden && !name.starts_with(prefix)) continue;
        std::error_code ignored;
        const auto status = fs::symlink_status(path, ignored);
        if (ignored) continue;
        if (status.type() != fs::file_type::directory) {
            fs::remove(path, ignored); // a link or a file: unlinked, never followed
            continue;
        }
        const auto owner = hidden ? ownerInHiddenName(name) : recordedOwner(path);
        // A folder without a readable owner counts as left over and is deleted, so whatever is
        // kept here under the prefix needs a record. This process's own folders pass as alive and
        // stay.
        if (owner && isAlive(*owner)) continue;
        // remove_all unlinks the links it meets and never descends into them.
        fs::remove_all(path, ignored);
    }
}

std::optional<unsigned long long> processStartTime(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    if (!file) return std::nullopt;
    std::stringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    // The command name in parentheses may hold spaces and parentheses: fields go on after the last ')'.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // What follows the last ')' starts with field 3, the state, so nineteen reads use up field 21
    // and the next one yields the start time.
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    // Fields 3 to 21, then the start time.
    for (int index = 3; index <= 21; ++index)
        if (!(fields >> field)) return std::nullopt;
    unsigned long long start = 0;
    if (!(fields >> start)) return std::nullopt;
    return start;
}

} // namespace BrevitorKit::FrameFolders
