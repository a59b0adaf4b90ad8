/*
 * Judges from an address's text alone whether a key may be sent there; no name is resolved and no
 * connection made. parts() splits off the scheme and host and gives none for anything malformed,
 * isAllowed() applies the rule to them, and problem() turns a refusal into a message. Whatever
 * can't be parsed is refused.
 */
#include "BrevitorKit/Server/KeyDestination.h"

#include <algorithm>

namespace BrevitorKit::KeyDestination {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Characters an authority may hold. Anything else (white space, a backslash, controls,
// non-ASCII bytes) makes the address malformed, so no HTTP client can read a different
// host out of it than this check did.
bool isAuthorityCharacter(char c)
{
    return isAlpha(c) || isDigit(c) || std::string_view("-._~%!$&'()*+,;=:@[]").find(c) != std::string_view::npos;
}

struct Parts {
    std::string scheme;
    std::string host;
};

std::optional<Parts> parts(std::string_view address)
{
    const auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(address[0])) return std::nullopt;
    const std::string_view scheme = address.substr(0, colon);
    if (!std::ranges::all_of(scheme, [](char c) { return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.'; }))
        return std::nullopt;

    std::string_view rest = address.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    // The authority ends at the first slash, question mark or hash, or with the address if there
    // is none. An @ further on, in the path or query, therefore plays no part in finding the host.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (!std::ranges::all_of(authority, isAuthorityCharacter)) return std::nullopt;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view afterHost;
    // An IPv6 host holds colons itself, so its end is found by the bracket. "[::1]:8080" gives the
    // host "::1" and leaves ":8080" to be checked as the port.
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(1, close - 1);
        afterHost = authority.substr(close + 1);
    } else {
        const auto portMark = authority.find(':');
        host = authority.substr(0, portMark);
        if (portMark != std::string_view::npos) afterHost = authority.substr(portMark);
        if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    }
    if (!afterHost.empty()) {
        // Only a colon and digits may follow the host, so "[::1]x" is refused. A colon with no
        // digits passes, and the port's size isn't checked.
        if (afterHost[0] != ':' || !std::ranges::all_of(afterHost.substr(1), isDigit)) return std::nullopt;
    }

    Parts result;
    std::ranges::transform(scheme, std::back_inserter(result.scheme), lower);
    std::ranges::transform(host, std::back_inserter(result.host), lower);
    return result;
}

} // namespace

bool isAllowed(std::string_view address)
{
    const auto found = parts(address);
    if (!found || found->host.empty()) return false;
    if (found->scheme == "https") return true;
    // The whole host must equal a listed one; a longer name that only begins with "localhost"
    // doesn't match.
    if (found->scheme == "http") return std::ranges::find(thisMac, found->host) != thisMac.end();
    return false;
}

std::optional<std::string> problem(std::string_view address, std::string_view option)
{
    // None means the address may be used. A malformed address gets the same message as a forbidden
    // one, with the option's name in front.
    if (isAllowed(address)) return std::nullopt;
    return std::string(option)
        + " must start with https://. Plain http:// is allowed only for localhost, 127.0.0.1 and ::1, so a key is "
          "never sent unencrypted.";
}

} // namespace BrevitorKit::KeyDestination
