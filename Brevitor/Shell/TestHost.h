#pragma once

#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <string_view>

// Whether the application hosts its own test program. The application state then leaves the
// user's real data and the network alone: no diagnostics subscription, no picture store or
// recovery journal in the standard history folder, no activation handling, and feedback state
// in a settings file of its own.
namespace Brevitor::TestHost {

// Set by the application's test program; its value is not read.
inline constexpr std::string_view variable = "BREVITOR_TEST_HOST";

// Whether the process environment holds the variable; read once, on first use.
bool isRunning();
bool isRunning(const BrevitorKit::EnvironmentLookup& environment);

} // namespace Brevitor::TestHost
