#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where a file that a manifest names lies. A manifest may come from someone else, so its paths
// are kept inside its folder: nothing it names may reach a key file in the home folder or
// climb out with "..".
namespace BrevitorKit::EvalPaths {

// The file `path` names in `folder` (the empty folder is the working folder), with links
// followed. None for a path that is empty, absolute, has a ".." component or a NUL, or whose
// file, with links followed, lies outside `folder` (itself resolved first). A file that does
// not exist inside the folder still gives its path; opening it then fails.
std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view path);

} // namespace BrevitorKit::EvalPaths
