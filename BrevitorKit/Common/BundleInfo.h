#pragma once

#include <optional>
#include <string>

// The application's version keys, set by the build.
namespace BrevitorKit::BundleInfo {

// The short version ("0.0.1"); none when the build set none.
std::optional<std::string> shortVersion();

// The build number; none when the build set none.
std::optional<std::string> buildVersion();

} // namespace BrevitorKit::BundleInfo
