#include "Brevitor/Shell/AppState.h"

#include "BrevitorKit/History/InMemoryHistoryStore.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace Brevitor {

using namespace BrevitorKit;

namespace {

std::filesystem::path homeFolder(const EnvironmentLookup& environment)
{
    if (const auto home = environment("HOME"); home && !home->empty()) return *home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

// Makes the folder, 0700, with its parents; an existing one must be a real directory of the
// user's own, never a link or someone else's, since the history is the user's alone.
bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(folder, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        std::filesystem::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    } else if (error) {
        return false;
    }
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return false;
    struct stat info { };
    const bool ours = ::fstat(descriptor, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
    // A folder this launch made under a strict umask still becomes usable by the user.
    if (ours && status.type() == std::filesystem::file_type::not_found) ::fchmod(descriptor, 0700);
    ::close(descriptor);
    return ours;
}

} // namespace

std::filesystem::path AppState::standardHistoryFolder(const EnvironmentLookup& environment)
{
    std::filesystem::path data;
    if (const auto value = environment("XDG_DATA_HOME"); value && std::filesystem::path(*value).is_absolute())
        data = *value;
    else
        data = homeFolder(environment) / ".local" / "share";
    const std::string_view id = BREVITOR_APP_ID;
    return data / (id.empty() ? std::string_view("Brevitor") : id);
}

AppState::HistoryOpening AppState::openHistory(const std::filesystem::path& folder)
{
    if (makePrivateFolder(folder)) {
        try {
            return {SQLiteHistoryStore::onDisk(folder / storeFileName), folder, false};
        } catch (...) {
        }
    }
    // The main window's alert tells the user; nothing else is said here.
    return {std::make_shared<InMemoryHistoryStore>(), folder, true};
}

std::filesystem::path AppState::revealTarget(
    const std::filesystem::path& folder, const std::function<bool(const std::filesystem::path&)>& exists)
{
    const auto there = [&](const std::filesystem::path& path) {
        if (exists) return exists(path);
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(path, error));
    };
    const auto store = folder / storeFileName;
    if (there(store)) return store;
    auto path = folder.lexically_normal();
    if (path.has_filename() == false && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    while (!path.empty() && path != path.root_path()) {
        if (there(path)) return path;
        path = path.parent_path();
    }
    return "/";
}

} // namespace Brevitor
