#pragma once

#include <functional>
#include <optional>
#include <string>

namespace BrevitorKit {

// Reads one environment variable: its value, or none when it is not set. Injected where
// the kit reads the environment, so tests never change the process's own.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The process's environment.
std::optional<std::string> processEnvironment(const std::string& name);

} // namespace BrevitorKit
