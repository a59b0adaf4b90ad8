/*
 * Reads evaluation input strictly: a whole file becomes a string of raw bytes, and a JSON number
 * becomes an integer only when nothing is lost. The two functions share no state. A read failure
 * leaves as an exception, while an unfit number comes back as an empty optional.
 */
#include "BrevitorKit/Eval/EvalCoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <system_error>

namespace BrevitorKit::EvalCoding {

namespace {

std::filesystem::filesystem_error failure(const std::filesystem::path& path, int code)
{
    return std::filesystem::filesystem_error("cannot read", path, std::error_code(code, std::generic_category()));
}

} // namespace

std::string contents(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) throw failure(path, errno);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer {descriptor};

    // One byte more than the file's size, so that the end is seen without growing.
    struct stat status { };
    // The size is only a first guess, since the loop reads until end of file; a pipe or a file
    // reporting size 0 starts at 65536 bytes.
    const bool sized = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    std::string bytes(sized ? std::size_t(status.st_size) + 1 : std::size_t(65536), '\0');
    std::size_t length = 0;
    for (;;) {
        if (length == bytes.size()) bytes.resize(bytes.size() * 2);
        const auto got = ::read(descriptor, bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw failure(path, errno);
        }
        if (got == 0) break;
        length += std::size_t(got);
    }
    bytes.resize(length);
    return bytes;
}

std::optional<std::int64_t> exactInteger(const nlohmann::json& value)
{
    // Must come before the signed test, as is_number_integer is also true for unsigned numbers;
    // 9223372036854775808 would otherwise wrap to a negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    // Written with a fraction part or an exponent (4.0, 1e3), or too long for the parser's integers.
    const double number = value.get<double>();
    constexpr double beyond = 9223372036854775808.0; // 2^63, the first double past the range
    // The range is tested before the cast, which is undefined outside it; -2^63 passes, 2^63 does
    // not.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -beyond || number >= beyond)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

} // namespace BrevitorKit::EvalCoding
