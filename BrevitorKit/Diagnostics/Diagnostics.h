#pragma once

#include "BrevitorKit/Diagnostics/OSRelease.h"
#include "BrevitorKit/Diagnostics/ProblemReport.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// Problem reports' side of the kit: the request that carries a report, the two version texts
// of the technical details that go with feedback and problem reports, and the helpers that turn
// crash and hang diagnostics into codes and readable lines. Nothing here keeps state.
namespace BrevitorKit::Diagnostics {

inline constexpr std::string_view path = "v1/diagnostics";
inline constexpr double timeoutSeconds = 20;

// Carries one report to the server: a POST of its body (with appVersion() and osVersion() read
// now) to `path` under the base URL, with "content-type" as the one header and no account key.
// Goes only over https or to this machine, as a key would: to any other address nothing is
// sent, since a summary may hold what the user would not send unencrypted. Sent once; the reply,
// its status, a transport failure and a stop are all ignored. Never throws.
void send(
    const ProblemReport& report, std::string_view baseURL, HTTPTransport& transport, std::stop_token token) noexcept;

// The crash code: the exception type's name, a space and the signal's name, for the parts that
// are given ("EXC_BAD_ACCESS SIGSEGV"); a number without a name is written "EXC_7" or "SIG3";
// "crash" when neither is given. Signal names are this system's own, so Linux's SIGBUS is 7.
std::string crashCode(std::optional<std::int64_t> exceptionType, std::optional<std::int64_t> signal);

// The top `limit` frames of a call-stack tree's JSON, one line each: the binary's name ("?" when
// there is none), " +0x" and its offset in lower-case hexadecimal ("Foo +0xff"); an offset that
// is not a whole number from 0 within 64 bits counts as 0. The walk reads the first stack marked
// "threadAttributed" (else the first stack), its first root frame and then always the first
// sub-frame. Input that is not JSON or not of that shape gives no lines, and a malformed deeper
// level keeps the lines above it. Reads in one pass without recursion, whatever the nesting.
std::vector<std::string> topFrames(std::string_view callStackTree, int limit);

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
