/*
 * Sends a problem report over HTTP and builds the short texts that go with one: a crash code from
 * exception and signal numbers, and the version lines of the application and the system. The
 * sender checks the address first, then reads both version texts and has the report write its own
 * body around them. The text helpers depend only on their arguments, except for the overloads that
 * first read the bundle or os-release.
 */
#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include "BrevitorKit/Common/BundleInfo.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Server/KeyDestination.h"
#include "BrevitorKit/Server/ServerConventions.h"

#include <array>
#include <csignal>
#include <utility>

namespace BrevitorKit::Diagnostics {

namespace {

using Name = std::pair<std::int64_t, std::string_view>;

// The size is written out by hand: set larger than the list, it would leave entries of {0, ""},
// and number 0 would then match an empty name.
constexpr std::array<Name, 9> exceptionNames = {{
    {1, "EXC_BAD_ACCESS"},
    {2, "EXC_BAD_INSTRUCTION"},
    {3, "EXC_ARITHMETIC"},
    {4, "EXC_EMULATION"},
    {5, "EXC_SOFTWARE"},
    {6, "EXC_BREAKPOINT"},
    {10, "EXC_CRASH"},
    {11, "EXC_RESOURCE"},
    {12, "EXC_GUARD"},
}};

// The signals a crash record names, by this system's own numbers.
constexpr auto signalNames = std::to_array<Name>({
    {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},
    {SIGABRT, "SIGABRT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT"},
#endif
    {SIGFPE, "SIGFPE"},
    {SIGKILL, "SIGKILL"},
    {SIGBUS, "SIGBUS"},
    {SIGSEGV, "SIGSEGV"},
    {SIGPIPE, "SIGPIPE"},
});

// A linear search, with the decimal number after the prefix as the fallback; a negative number
// keeps its sign, so -1 with "SIG" gives "SIG-1".
template <std::size_t N>
std::string name(const std::array<Name, N>& table, std::int64_t number, std::string_view unnamedPrefix)
{
    for (const auto& [each, text] : table)
        if (each == number) return std::string(text);
    return std::string(unnamedPrefix) + std::to_string(number);
}

} // namespace

void send(
    const ProblemReport& report, std::string_view baseURL, HTTPTransport& transport, std::stop_token token) noexcept
{
    // Building the request can throw as well as sending it, and an exception leaving a noexcept
    // function would end the program, so the block covers both.
    try {
        if (!KeyDestination::isAllowed(baseURL)) return;
        HTTPRequest request;
        request.url = ServerConventions::url(baseURL, path);
        request.method = "POST";
        request.timeoutSeconds = timeoutSeconds;
        request.headers = HTTPHeaders {{"content-type", "application/json"}};
        request.body = report.body(appVersion(), osVersion());
        transport.send(request, token);
    } catch (...) {
        // Best effort: a report that does not arrive is not tried again.
    }
}

std::string crashCode(std::optional<std::int64_t> exceptionType, std::optional<std::int64_t> signal)
{
    std::string code;
    if (exceptionType) code = name(exceptionNames, *exceptionType, "EXC_");
    if (signal) {
        // The space goes in only after an exception name, so SIGSEGV alone gives "SIGSEGV" with
        // nothing before it.
        if (!code.empty()) code += ' ';
        code += name(signalNames, *signal, "SIG");
    }
    return code.empty() ? "crash" : code;
}

std::string appVersion() { return appVersion(BundleInfo::shortVersion(), BundleInfo::buildVersion()); }

std::string appVersion(const std::optional<std::string>& shortVersion, const std::optional<std::string>& build)
{
    return shortVersion.value_or("?") + " (" + build.value_or("?") + ")";
}

std::string osVersion(const std::filesystem::path& root) { return osVersion(OSRelease::read(root)); }

std::string osVersion(const OSRelease::Values& values)
{
    // The views point into the map's own strings and hold only while `values` does. A missing key
    // and an empty value look alike here, so both lead on to the next choice.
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
