#include "BrevitorKit/Platform/X11/X11WindowProperties.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cstring>
#include <unordered_set>

namespace BrevitorKit::X11WindowProperties {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// The format-32 items; trailing bytes of a short last item are passed over.
std::vector<std::uint32_t> items(std::string_view bytes, std::size_t limit)
{
    std::vector<std::uint32_t> found;
    const std::size_t count = std::min(bytes.size() / 4, limit);
    found.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        std::uint32_t item = 0;
        std::memcpy(&item, bytes.data() + index * 4, 4);
        found.push_back(item);
    }
    return found;
}

bool isList(const Property& property, std::uint32_t type)
{
    return type != 0 && property.type == type && property.format == 32;
}

void appendLatin1(std::string& out, unsigned char byte)
{
    if (byte < 0x80) {
        out.push_back(char(byte));
    } else {
        out.push_back(char(0xC0 | byte >> 6));
        out.push_back(char(0x80 | (byte & 0x3F)));
    }
}

std::string latin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (const char byte : bytes)
        appendLatin1(out, static_cast<unsigned char>(byte));
    return out;
}

// STRING: UTF-8 as many programs write it, else Latin-1 as the standards say.
std::string stringText(std::string_view bytes)
{
    return UnicodeText::isValidUTF8(bytes) ? std::string(bytes) : latin1(bytes);
}

// COMPOUND_TEXT: ISO 2022 with ASCII in GL and the right half of Latin-1 in GR at the start.
// Only those two sets are read; a stretch of text in any other set becomes one U+FFFD.
std::string compoundText(std::string_view bytes)
{
    std::string out;
    bool leftLatin = true;
    bool rightLatin = true;
    bool foreign = false; // inside a stretch already marked with U+FFFD
    const auto other = [&] {
        if (!foreign) out.append(replacement);
        foreign = true;
    };
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at++]);
        if (byte == 0x1B) {
            // ESC, intermediate bytes, one final byte.
            std::string intermediate;
            while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20
                && static_cast<unsigned char>(bytes[at]) <= 0x2F)
                intermediate.push_back(bytes[at++]);
            if (at >= bytes.size()) break;
            const char final = bytes[at++];
            if (intermediate == "(") {
                leftLatin = final == 'B';
            } else if (intermediate == "-") {
                rightLatin = final == 'A';
            } else if (intermediate == "$(" || intermediate == "$") {
                leftLatin = false;
            } else if (!intermediate.empty()) {
                // Any other designation or extended segment: what follows is in a set not read here.
                rightLatin = false;
                if (intermediate.front() == '%') leftLatin = false;
            }
            foreign = false;
        } else if (byte == 0x9B) {
            // A direction sequence: parameters, intermediates, a final byte.
            while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) >= 0x20
                && static_cast<unsigned char>(bytes[at]) <= 0x3F)
                ++at;
            if (at < bytes.size()) ++at;
        } else if (byte < 0x20) {
            if (byte == '\t' || byte == '\n') {
                out.push_back(char(byte));
                foreign = false;
            }
        } else if (byte < 0x80) {
            if (byte == 0x7F) continue;
            if (leftLatin) {
                out.push_back(char(byte));
                foreign = false;
            } else {
                other();
            }
        } else if (byte >= 0xA0) {
            if (rightLatin) {
                appendLatin1(out, byte);
                foreign = false;
            } else {
                other();
            }
        }
    }
    return out;
}

// Where to cut so that at most `limit` bytes remain and no UTF-8 character is split.
std::size_t characterCut(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit) return text.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void cutAtCharacter(std::string& text, std::size_t limit) { text.resize(characterCut(text, limit)); }

std::string_view prefix(std::string_view bytes, std::size_t limit)
{
    return bytes.substr(0, characterCut(bytes, limit));
}

// A NUL-free string, read as UTF-8 or Latin-1, at most `limit` bytes of UTF-8.
std::optional<std::string> name(std::string_view bytes, std::size_t limit)
{
    std::string text = stringText(prefix(bytes, limit));
    cutAtCharacter(text, limit);
    if (text.empty()) return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> text(const Property& property, const Atoms& atoms)
{
    if (property.type == 0 || property.format != 8) return std::nullopt;
    // Cut before reading, so a title of megabytes costs no more than a short one.
    const auto bytes = prefix(property.bytes.substr(0, property.bytes.find('\0')), maxTitleBytes);
    std::string decoded;
    if (atoms.utf8String != 0 && property.type == atoms.utf8String)
        decoded = UnicodeText::wellFormed(bytes);
    else if (property.type == atoms.string)
        decoded = stringText(bytes);
    else if (atoms.compoundText != 0 && property.type == atoms.compoundText)
        decoded = compoundText(bytes);
    else
        return std::nullopt;
    cutAtCharacter(decoded, maxTitleBytes);
    if (decoded.empty()) return std::nullopt;
    return decoded;
}

WindowClass windowClass(const Property& property, const Atoms& atoms)
{
    if (property.type != atoms.string || property.format != 8) return {};
    const auto bytes = property.bytes;
    const auto end = bytes.find('\0');
    WindowClass found;
    found.instance = name(bytes.substr(0, end), maxTitleBytes);
    if (end == std::string_view::npos) return found;
    const auto rest = bytes.substr(end + 1);
    found.className = name(rest.substr(0, rest.find('\0')), maxTitleBytes);
    return found;
}

std::optional<std::int64_t> processID(const Property& property, const Atoms& atoms)
{
    if (!isList(property, atoms.cardinal)) return std::nullopt;
    const auto values = items(property.bytes, 1);
    if (values.empty() || values.front() == 0 || values.front() > maxProcessID) return std::nullopt;
    return values.front();
}

std::vector<std::uint32_t> windows(const Property& property, const Atoms& atoms)
{
    if (!isList(property, atoms.window)) return {};
    std::vector<std::uint32_t> found;
    std::unordered_set<std::uint32_t> seen;
    // Every item is looked at, so that repeats and zeros do not crowd out the windows behind them.
    for (const auto id : items(property.bytes, property.bytes.size() / 4)) {
        if (found.size() == maxWindows) break;
        if (id != 0 && seen.insert(id).second) found.push_back(id);
    }
    return found;
}

std::optional<std::uint32_t> window(const Property& property, const Atoms& atoms)
{
    if (!isList(property, atoms.window)) return std::nullopt;
    const auto values = items(property.bytes, 1);
    if (values.empty() || values.front() == 0) return std::nullopt;
    return values.front();
}

bool isDockOrDesktop(const Property& property, const Atoms& atoms)
{
    if (!isList(property, atoms.atom)) return false;
    for (const auto type : items(property.bytes, maxWindows))
        if ((atoms.dockType != 0 && type == atoms.dockType) || (atoms.desktopType != 0 && type == atoms.desktopType))
            return true;
    return false;
}

} // namespace BrevitorKit::X11WindowProperties
