/*
 * Turns the exit status and the two output streams of a finished script run into one answer. The
 * status alone decides between text and failure: on success the error stream is ignored, on
 * failure the standard output is. The error number is read backwards from the end of the error
 * text, so earlier parentheses in the message have no effect.
 */
#include "BrevitorKit/Capture/ScriptAnswer.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <charconv>
#include <unicode/utf8.h>

namespace BrevitorKit {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The integer in "(...)" at the end of the text, before trailing white space; 0 without one.
int trailingErrorNumber(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0) {
        // Steps back by a whole code point, so white space of several bytes is removed entirely or
        // not at all.
        auto index = static_cast<int32_t>(end);
        UChar32 scalar;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, scalar);
        if (scalar < 0 || !UnicodeText::isWhiteSpaceOrNewline(static_cast<char32_t>(scalar))) break;
        end = static_cast<std::size_t>(index);
    }
    if (end == 0 || text[end - 1] != ')') return 0;
    const std::size_t close = end - 1;
    std::size_t begin = close;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    if (begin == close) return 0;
    // In "failed (-1743)" the digits end at the 1; the sign is then taken in, and "(" must stand
    // directly before it.
    if (begin > 0 && text[begin - 1] == '-') --begin;
    if (begin == 0 || text[begin - 1] != '(') return 0;
    int number = 0;
    const auto* last = text.data() + close;
    const auto [stop, error] = std::from_chars(text.data() + begin, last, number);
    // A number too large for an int makes from_chars report an error, which gives 0.
    return error == std::errc() && stop == last ? number : 0;
}

} // namespace

ScriptAnswer ScriptAnswer::ofRun(int exitStatus, std::string_view standardOutput, std::string_view standardError)
{
    if (exitStatus != 0) return failure(trailingErrorNumber(UnicodeText::wellFormed(standardError)));
    std::string text = UnicodeText::wellFormed(standardOutput);
    // Output "a\n\n" keeps one line break; only the last is removed.
    if (text.ends_with('\n')) text.pop_back();
    return output(std::move(text));
}

} // namespace BrevitorKit
