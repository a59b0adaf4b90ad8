/*
 * Resolves a manifest's relative path to a file below a given folder, or to nothing. The written
 * path is checked first, then the resolved one, because a link can lead elsewhere without any ".."
 * in the text.
 */
#include "BrevitorKit/Eval/EvalPaths.h"

#include <algorithm>
#include <system_error>

namespace BrevitorKit::EvalPaths {

namespace {

bool climbs(std::string_view path)
{
    std::size_t start = 0;
    // Whole components are compared, so "a/../b" climbs but "a..b" does not.
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::optional<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view path)
{
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos || climbs(path))
        return std::nullopt;
    std::error_code error;
    const auto base = std::filesystem::weakly_canonical(folder.empty() ? "." : folder, error);
    if (error) return std::nullopt;
    const auto file = std::filesystem::weakly_canonical(base / std::filesystem::path(path), error);
    if (error) return std::nullopt;
    // Inside means below: every component of the folder, then at least one more.
    const auto [folderEnd, fileAt] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
    // Comparing components rather than characters keeps /data/set from matching /data/settings/x.
    if (folderEnd != base.end() || fileAt == file.end()) return std::nullopt;
    return file;
}

} // namespace BrevitorKit::EvalPaths
