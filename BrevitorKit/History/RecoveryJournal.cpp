#include "BrevitorKit/History/RecoveryJournal.h"

#include "BrevitorKit/Common/JSONCoding.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

namespace {

// A save writes to "." + the file name + "." + six ASCII letters or digits, then renames it.
const std::string& temporaryPrefix()
{
    static const std::string prefix = "." + std::string(RecoveryJournal::fileName) + ".";
    return prefix;
}

bool isTemporaryName(std::string_view name)
{
    const auto& prefix = temporaryPrefix();
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// A save killed before its rename leaves its temporary file behind. Only regular files of that
// name are removed; anything else of that name is left, and no link is followed.
void removeLeftovers(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        ::close(descriptor);
        return;
    }
    std::vector<std::string> names;
    while (const dirent* item = ::readdir(directory))
        if (isTemporaryName(item->d_name)) names.emplace_back(item->d_name);
    for (const auto& name : names) {
        struct stat status {};
        if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(descriptor, name.c_str(), 0);
    }
    ::closedir(directory);
}

// Makes each missing folder of the path, owner-only.
void makeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& component : folder) {
        partial /= component;
        if (partial.empty() || component == "/") continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

bool writeAll(int descriptor, const std::string& bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

void syncFolder(const std::filesystem::path& folder)
{
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// What lies at the journal's name.
struct Found {
    enum class Kind {
        // Nothing there, or it could not be read just now (out of descriptors or memory, an I/O
        // error, no permission): it may yet be read at a later launch.
        unread,
        // A link, a pipe, a device: never a journal.
        notAFile,
        read,
    };
    Kind kind = Kind::unread;
    std::string bytes;
};

// Reads the whole regular file. Never follows a link and never waits on a pipe.
Found readJournal(const std::filesystem::path& file)
{
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return {};
    if (!S_ISREG(status.st_mode)) return {Found::Kind::notAFile, {}};
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return {};
    Found found;
    try {
        if (::fstat(descriptor, &status) == 0) {
            if (!S_ISREG(status.st_mode)) {
                found.kind = Found::Kind::notAFile;
            } else {
                char buffer[65536];
                for (;;) {
                    const auto count = ::read(descriptor, buffer, sizeof buffer);
                    if (count < 0 && errno == EINTR) continue;
                    if (count < 0) break;
                    if (count == 0) {
                        found.kind = Found::Kind::read;
                        break;
                    }
                    found.bytes.append(buffer, static_cast<std::size_t>(count));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        found = {};
    }
    ::close(descriptor);
    if (found.kind != Found::Kind::read) found.bytes.clear();
    return found;
}

} // namespace

RecoveryJournal::RecoveryJournal(const std::filesystem::path& folder) : url_(folder / fileName) {}

void RecoveryJournal::save(const RecoveredRecording& recording) const
{
    if (recording.segments.empty()) return;
    std::string bytes;
    try {
        bytes = JSONCoding::serialized(nlohmann::ordered_json(recording));
    } catch (const EncodingError&) {
        return;
    }
    const auto folder = url_.parent_path();
    makeFolders(folder);

    // A fresh owner-only file beside the journal, so the rename replaces it in one step.
    std::string temporary = (folder / (temporaryPrefix() + "XXXXXX")).string();
    const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) return;
    const bool written = writeAll(descriptor, bytes) && ::fsync(descriptor) == 0;
    const bool closed = ::close(descriptor) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), url_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    syncFolder(folder);
}

std::optional<RecoveredRecording> RecoveryJournal::take() const
{
    removeLeftovers(url_.parent_path());
    const auto found = readJournal(url_);
    // A journal that could not be read stays for the next launch: only bytes that were read
    // and are no recording, or something that is never a journal, are removed.
    if (found.kind == Found::Kind::unread) return std::nullopt;
    std::optional<RecoveredRecording> recording;
    if (found.kind == Found::Kind::read) {
        try {
            recording = JSONCoding::parse(found.bytes).get<RecoveredRecording>();
        } catch (const DecodingError&) {
        } catch (const std::bad_alloc&) {
            // Too little memory to look at it now says nothing of the journal.
            return std::nullopt;
        }
    }
    if (!recording || recording->segments.empty()) {
        clear();
        return std::nullopt;
    }
    return recording;
}

void RecoveryJournal::clear() const
{
    ::unlink(url_.c_str());
}

} // namespace BrevitorKit
