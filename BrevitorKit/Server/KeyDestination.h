#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Whether an address may receive a key: only over HTTPS, or over plain HTTP to this machine.
namespace BrevitorKit::KeyDestination {

// The host texts that count as this machine.
inline constexpr std::array<std::string_view, 3> thisMac = {"localhost", "127.0.0.1", "::1"};

// True for an https address with a host, or an http address whose host is one of thisMac.
// A text without a scheme, without a host, or that is not a well-formed address is refused.
bool isAllowed(std::string_view address);

// None for an allowed address; else the option name followed by why the address is refused.
std::optional<std::string> problem(std::string_view address, std::string_view option);

} // namespace BrevitorKit::KeyDestination
