#pragma once

#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <system_error>

// The folders the frame pipeline writes its pictures to: private to the user, each marked
// with the process that owns it, so that the launch sweep of one process never takes the
// folders another running process still uses.
namespace BrevitorKit::FrameFolders {

inline constexpr std::string_view prefix = "Brevitor-frames-";
// The record inside an owned folder: the owner's process id and start time.
inline constexpr std::string_view ownerRecord = ".owner";

// The parent of the frame folders: $XDG_CACHE_HOME/<application id>/frames, or
// ~/.cache/<application id>/frames when that variable is unset or not absolute. Made with
// mode 0700; throws std::filesystem::filesystem_error when it is a link, not a folder or
// not the user's. The cache rather than the small, memory-backed runtime folder, since a
// long recording's pictures can take hundreds of megabytes.
std::filesystem::path privateFolder(const EnvironmentLookup& environment = processEnvironment);

// Makes parent/name (mode 0700) with this process's owner record in it: made under a
// hidden name, recorded, then renamed, so the folder never shows without its owner. A
// missing parent is made as by makePrivateFolders; a parent that is a link or not a folder
// is refused. Throws std::filesystem::filesystem_error and leaves nothing behind on failure.
std::filesystem::path makeOwned(const std::filesystem::path& parent, const std::string& name);

// Makes each missing folder of the path with mode 0700 whatever the umask, so that what the
// user keeps there is theirs alone; folders already there are left as they are. Sets error
// when one can't be made or the path ends at something that is not a folder.
void makePrivateFolders(const std::filesystem::path& folder, std::error_code& error);

// Writes the bytes to a file of the user's alone (mode 0600), replacing one of that name but
// never following a link; false on any failure, a part written then removed.
bool writePrivateFile(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Removes every entry of the directory whose name begins with prefix, and the hidden
// folders still being made, without following any link: a link or a file is unlinked, a
// folder is removed with its contents (links inside unlinked, never descended into). A
// folder whose owner is another live process is left. Failures are ignored.
void removeLeftovers(const std::filesystem::path& directory);

// The process's start time in clock ticks since boot (field 22 of /proc/<pid>/stat); none
// when there is no such process.
std::optional<unsigned long long> processStartTime(pid_t pid);

} // namespace BrevitorKit::FrameFolders
