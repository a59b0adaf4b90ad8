/*
 * Takes links apart by hand to find a video's identifier, and writes the watch address back from
 * one. videoID passes its text to parsed, which strips fragment, scheme, user info and port and
 * leaves a lower-cased host, decoded path parts and a raw query. The host then decides whether the
 * identifier is sought in the path or in the query item "v", and the candidate must still pass the
 * length and character test. A failed step gives nullopt, and no state is kept between calls.
 */
#include "BrevitorKit/Input/YouTubeLink.h"

#include <algorithm>
#include <vector>

namespace BrevitorKit::YouTubeLink {

namespace {

constexpr std::size_t videoIDLength = 11;
constexpr std::string_view shortLinkHost = "youtu.be";

bool isASCIILetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isASCIIDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isASCIILetterOrDigit(char c)
{
    return isASCIILetter(c) || isASCIIDigit(c);
}

bool isIDCharacter(char c)
{
    return isASCIILetterOrDigit(c) || c == '-' || c == '_';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoding; a broken escape makes the address unreadable.
std::optional<std::string> decoded(std::string_view text)
{
    std::string result;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '%') {
            result += text[index];
            continue;
        }
        // Both digits must lie inside the text: "a%4" has size 3 and its "%" at index 1, so 1 + 2
        // >= 3 refuses it.
        if (index + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[index + 1]), low = hexValue(text[index + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // "%2D" gives 2 * 16 + 13 = 45, which is "-". The loop's own ++index then steps over the
        // "%".
        result += static_cast<char>(high * 16 + low);
        index += 2;
    }
    return result;
}

// The parts of an address that the identifier comes from.
struct Address {
    std::string host; // lower-cased
    std::vector<std::string> pathParts;
    // A view into the text given to parsed, so an Address must not outlive that text. It stays
    // encoded until queryValue has split it, so that an escaped "&" or "=" cannot act as a
    // separator.
    std::string_view query;
    bool hasQuery = false;
};

std::optional<Address> parsed(std::string_view text)
{
    // The fragment goes first, so that a "/", "?" or "@" inside it is not taken for structure.
    // Without a "#", find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('#'));

    // An optional scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
    if (!text.empty() && isASCIILetter(text[0])) {
        std::size_t index = 1;
        while (index < text.size()
            && (isASCIILetterOrDigit(text[index]) || text[index] == '+' || text[index] == '-' || text[index] == '.'))
            ++index;
        // Without the colon nothing is removed, so "youtu.be/x" fails the "//" test below, while
        // "//youtu.be/x" passes it.
        if (index < text.size() && text[index] == ':') text.remove_prefix(index + 1);
    }
    // Without an authority there is no host.
    if (!text.starts_with("//")) return std::nullopt;
    text.remove_prefix(2);

    // npos is the largest size_t, so min picks whichever delimiter exists, or npos when neither
    // does.
    const std::size_t authorityEnd = std::min(text.find('/'), text.find('?'));
    std::string_view authority = text.substr(0, authorityEnd);
    std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);

    // The last "@" ends the user info, so an earlier one cannot move the start of the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.starts_with('[')) return std::nullopt; // an IP literal is none of the site's hosts
    std::string_view host = authority, port;
    if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // An absent or empty port passes, since all_of holds for an empty range. A second colon would
    // land in the port and fail here.
    if (!std::all_of(port.begin(), port.end(), isASCIIDigit)) return std::nullopt;

    Address address;
    address.host.reserve(host.size());
    for (const char c : host) address.host += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;

    const std::size_t queryStart = rest.find('?');
    if (queryStart != std::string_view::npos) {
        address.query = rest.substr(queryStart + 1);
        address.hasQuery = true;
    }
    const std::string_view path = rest.substr(0, queryStart);
    // The path is split before decoding, so "%2F" stays inside its part. Empty parts are dropped:
    // "//watch/" gives just "watch".
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            auto part = decoded(path.substr(start, end - start));
            if (!part) return std::nullopt;
            address.pathParts.push_back(std::move(*part));
        }
        start = end + 1;
    }
    return address;
}

// The value of the first query item named exactly `name`; none when it has no value.
std::optional<std::string> queryValue(std::string_view query, std::string_view name)
{
    for (std::size_t start = 0; start <= query.size();) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view item = query.substr(start, end - start);
        const std::size_t equals = item.find('=');
        const auto itemName = decoded(item.substr(0, equals));
        // An item whose name cannot be decoded is skipped, but the first match ends the search
        // even when its value is missing or broken.
        if (itemName && *itemName == name) {
            if (equals == std::string_view::npos) return std::nullopt;
            return decoded(item.substr(equals + 1));
        }
        start = end + 1;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> videoID(std::string_view text)
{
    const auto address = parsed(text);
    if (!address || std::find(hosts.begin(), hosts.end(), address->host) == hosts.end()) return std::nullopt;

    const auto& parts = address->pathParts;
    std::optional<std::string> identifier;
    // The short host carries the identifier as its first path part; the other hosts name the kind
    // of page there. Further parts are ignored.
    if (address->host == shortLinkHost) {
        if (!parts.empty()) identifier = parts[0];
    } else if (!parts.empty()) {
        const std::string& kind = parts[0];
        if (kind == "watch") {
            if (address->hasQuery) identifier = queryValue(address->query, "v");
        } else if (kind == "shorts" || kind == "live" || kind == "embed" || kind == "v") {
            if (parts.size() > 1) identifier = parts[1];
        }
    }
    if (!identifier || identifier->size() != videoIDLength
        || !std::all_of(identifier->begin(), identifier->end(), isIDCharacter))
        return std::nullopt;
    return identifier;
}

std::string watchURL(std::string_view videoID)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "https://www.youtube.com/watch?v=";
    for (const char c : videoID) {
        if (isIDCharacter(c) || c == '.' || c == '~') {
            url += c;
        } else {
            // Without the unsigned type, a byte above 0x7f could be negative and index outside
            // hex. A space, 0x20, becomes "%20".
            const auto byte = static_cast<unsigned char>(c);
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0xf];
        }
    }
    return url;
}

} // namespace BrevitorKit::YouTubeLink
