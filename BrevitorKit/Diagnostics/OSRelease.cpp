/*
 * Loads an os-release file and turns its text into a map of keys to unquoted values. The first
 * candidate file that loads is the one parsed, line by line, and each value passes through a small
 * state machine that undoes its quoting. A line that can't be read is dropped on its own and
 * parsing goes on with the next.
 */
#include "BrevitorKit/Diagnostics/OSRelease.h"

#include <fstream>
#include <optional>
#include <system_error>

namespace BrevitorKit::OSRelease {

namespace {

// Compares with ASCII ranges, so the locale plays no part and a byte above 0x7F is never part of a
// key.
bool isKeyCharacter(char c, bool first)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (!first && c >= '0' && c <= '9');
}

// The carriage return counts as blank, so in a file with CRLF line ends an unquoted value stops
// before it.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// The value at the start of `text` (the rest of a line after "="); none when a quote is left open.
std::optional<std::string> value(std::string_view text)
{
    std::string result;
    enum class Mode { plain, single, twice } mode = Mode::plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (mode) {
        case Mode::plain:
            // What follows the blank is not looked at, not even an opening quote: `a "b` gives
            // "a".
            if (isBlank(c)) return result;
            if (c == '\'') {
                mode = Mode::single;
            } else if (c == '"') {
                mode = Mode::twice;
            } else if (c == '\\') {
                if (i + 1 < text.size()) result += text[++i];
            } else {
                result += c;
            }
            break;
        case Mode::single:
            if (c == '\'')
                mode = Mode::plain;
            else
                result += c;
            break;
        case Mode::twice:
            if (c == '"') {
                // A closing quote returns to plain mode rather than ending the value, so `"a"'b'c`
                // gives "abc".
                mode = Mode::plain;
            } else if (c == '\\' && i + 1 < text.size()) {
                const char next = text[i + 1];
                if (next == '$' || next == '"' || next == '\\' || next == '`') {
                    result += next;
                    // Steps over the escaped character; otherwise the quote in `"a\"b"` would
                    // close the string.
                    ++i;
                } else {
                    result += c;
                }
            } else if (c == '\\') {
                return std::nullopt; // a backslash at the end would carry on to the next line
            } else {
                result += c;
            }
            break;
        }
    }
    if (mode != Mode::plain) return std::nullopt;
    return result;
}

std::optional<std::string> contents(const std::filesystem::path& path)
{
    std::error_code error;
    // With an error code this reports failure as false instead of throwing. It follows symbolic
    // links, and it keeps a directory or a pipe from being opened.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text(readLimit, '\0');
    file.read(text.data(), std::streamsize(text.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case, so only
    // a real read error counts; gcount then gives the true length.
    if (file.bad()) return std::nullopt;
    text.resize(std::size_t(file.gcount()));
    return text;
}

} // namespace

Values parse(std::string_view text)
{
    Values values;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Without the test for npos, end + 1 would wrap to 0, nothing would be removed and the
        // loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);

        while (!line.empty() && isBlank(line.front()))
            line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        std::size_t keyEnd = 0;
        while (keyEnd < line.size() && isKeyCharacter(line[keyEnd], keyEnd == 0))
            ++keyEnd;
        // The length is tested before the index is used. "KEY =x" is turned away too, as the key
        // must touch the "=".
        if (keyEnd == 0 || keyEnd >= line.size() || line[keyEnd] != '=') continue;
        auto parsed = value(line.substr(keyEnd + 1));
        // An earlier value of the same key stays when a later line is dropped here.
        if (!parsed) continue;
        values.insert_or_assign(std::string(line.substr(0, keyEnd)), std::move(*parsed));
    }
    return values;
}

Values read(const std::filesystem::path& root)
{
    // The paths are relative because joining an absolute one would discard `root`. An empty file
    // that loads still counts as found, so the second is then not tried.
    for (const auto* file : {"etc/os-release", "usr/lib/os-release"})
        if (const auto text = contents(root / file)) return parse(*text);
    return {};
}

} // namespace BrevitorKit::OSRelease
