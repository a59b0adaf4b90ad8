#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

namespace BrevitorKit::Diagnostics {

std::string appVersion() { return appVersion(BundleInfo::shortVersion(), BundleInfo::buildVersion()); }

std::string appVersion(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build)
{
    return shortVersion.value_or("?") + " (" + build.value_or("?") + ")";
}

std::string osVersion(const std::filesystem::path& root) { return osVersion(OSRelease::read(root)); }

std::string osVersion(const OSRelease::Values& values)
{
    const auto find = [&](std::string_view key) -> std::string_view {
        const auto found = values.find(key);
        return found == values.end() ? std::string_view() : std::string_view(found->second);
    };
    const auto name = find("NAME");
    const auto version = find("VERSION_ID");
    if (!name.empty() && !version.empty())
        return UnicodeText::wellFormed(std::string(name) + " " + std::string(version));
    if (const auto pretty = find("PRETTY_NAME"); !pretty.empty()) return UnicodeText::wellFormed(pretty);
    return "Linux";
}

} // namespace BrevitorKit::Diagnostics
