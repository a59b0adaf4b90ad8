#pragma once

#include "BrevitorKit/Platform/Diagnostics/RecordFile.h"

#include <filesystem>
#include <string_view>

namespace BrevitorKit {

// Records how this run ends when it ends badly: a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGTRAP, SIGABRT) or an uncaught exception, into this run's record file, which the next launch
// reads (DiagnosticRecords). A record holds the signal, its code, the fault address, the time and
// up to 64 frames as module base names and offsets: no environment, arguments or memory contents.
namespace CrashMonitor {

// $XDG_STATE_HOME/<application id>/diagnostics, with ~/.local/state when the variable is unset or
// not absolute.
std::filesystem::path standardFolder();

// Called once, first thing in main. Makes the folder (0700) when missing and refuses it when it
// is a link, not a directory or not the user's; then prepares this run's record file, installs
// the signal handlers (keeping the previous actions) with an alternate stack for the calling
// thread, and the terminate handler. False, with nothing recorded, when the folder is refused or
// the file cannot be made.
bool install(const std::filesystem::path& folder, std::string_view appVersion);

// This run's record file, which the hang watchdog writes through; null before install or when it
// failed.
RecordFile* recordFile();

// The folder install was given; empty before install.
std::filesystem::path folder();

// At a clean quit: removes this run's file, unless it holds a hang for the next launch.
void finish();

} // namespace CrashMonitor

} // namespace BrevitorKit
