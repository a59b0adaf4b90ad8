/*
 * Hands out the two version strings compiled in through macros, turning an empty one into none so
 * that an unset version never shows as empty text.
 */
#include "BrevitorKit/Common/BundleInfo.h"

#include <string_view>

namespace BrevitorKit::BundleInfo {

namespace {

std::optional<std::string> nonEmpty(std::string_view value)
{
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

} // namespace

std::optional<std::string> shortVersion() { return nonEmpty(BREVITOR_SHORT_VERSION); }

std::optional<std::string> buildVersion() { return nonEmpty(BREVITOR_BUILD_VERSION); }

} // namespace BrevitorKit::BundleInfo
