#pragma once

#include <cstddef>
#include <string_view>

namespace BrevitorKit {

// The longest thread name the kernel keeps, in bytes.
inline constexpr std::size_t threadNameLimit = 15;

// The name cut to at most 15 bytes, never inside a UTF-8 sequence.
std::string_view threadName(std::string_view name);

// Names the calling thread (as tools such as top and gdb show it) with threadName(name).
void nameThisThread(std::string_view name);

} // namespace BrevitorKit
