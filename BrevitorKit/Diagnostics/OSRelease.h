#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

// The operating system's identification file, os-release: lines of KEY=value read with its
// shell-like quoting.
namespace BrevitorKit::OSRelease {

using Values = std::map<std::string, std::string, std::less<>>;

// How much of a file is read; the identification is a few hundred bytes.
inline constexpr std::size_t readLimit = 1 << 20;

// The assignments of the text, a later one of a key replacing an earlier one. Keys are letters,
// digits and "_", not starting with a digit. A value is unquoted (a backslash takes the next
// character as it is; white space ends it), in single quotes (taken as they are) or in double
// quotes (a backslash before $, ", \ or ` takes that character; before any other it stays),
// and such pieces join. Comments ("#"), blank lines, lines that are no assignment and lines
// whose quote is left open are passed over. Never fails; values may hold ill-formed UTF-8.
Values parse(std::string_view text);

// The values of `root`/etc/os-release, or, when that is not a readable regular file, of
// `root`/usr/lib/os-release; none when neither is. At most readLimit bytes are read.
Values read(const std::filesystem::path& root = "/");

} // namespace BrevitorKit::OSRelease
