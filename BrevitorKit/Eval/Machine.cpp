#include "BrevitorKit/Eval/Machine.h"

#include "BrevitorKit/Diagnostics/Diagnostics.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unistd.h>

#include <fstream>
#include <limits>

namespace BrevitorKit::Machine {

namespace {

// A product name is a few dozen bytes; a file that goes on is cut.
constexpr std::size_t productNameLimit = 4096;

std::string model(const std::filesystem::path& productName)
{
    std::ifstream file(productName, std::ios::binary);
    std::string text(productNameLimit, '\0');
    if (file) file.read(text.data(), std::streamsize(text.size()));
    text.resize(file ? text.size() : std::size_t(std::max<std::streamsize>(file.gcount(), 0)));
    // The firmware's string ends at its first zero byte, if any.
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty()) return "unknown computer";
    return UnicodeText::wellFormed(text);
}

} // namespace

std::uint64_t physicalMemory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return 0;
    const auto count = std::uint64_t(pages);
    const auto size = std::uint64_t(pageSize);
    if (count > std::numeric_limits<std::uint64_t>::max() / size) return std::numeric_limits<std::uint64_t>::max();
    return count * size;
}

std::string describe() { return describe(Sources()); }

std::string describe(const Sources& sources)
{
    const std::uint64_t bytes = sources.memory ? sources.memory() : 0;
    // Units of 2^30 bytes, a half rounding up; in integers, so no byte count is too large.
    const std::uint64_t gigabytes = (bytes >> 30) + ((bytes >> 29) & 1);
    return model(sources.productName) + " \u00B7 " + std::to_string(gigabytes) + " GB \u00B7 "
        + Diagnostics::osVersion(sources.osReleaseRoot);
}

} // namespace BrevitorKit::Machine
