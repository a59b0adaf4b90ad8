#pragma once

#include "BrevitorKit/Diagnostics/OSRelease.h"

#include <filesystem>
#include <optional>
#include <string>

// The two version texts of the technical details that go with feedback and problem reports.
// The diagnostics of every subsystem read them here.
namespace BrevitorKit::Diagnostics {

// The short version and, in parentheses, the build, as in "1.4 (27)"; "?" stands for a
// missing one.
std::string appVersion();
std::string appVersion(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build);

// The system's name and version from os-release (see OSRelease::read): NAME, a space and
// VERSION_ID when both are set, as in "Debian GNU/Linux 12"; else PRETTY_NAME; else "Linux".
// Always well-formed UTF-8.
std::string osVersion(const std::filesystem::path& root = "/");
std::string osVersion(const OSRelease::Values& values);

} // namespace BrevitorKit::Diagnostics
