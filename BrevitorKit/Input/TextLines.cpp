/*
 * Cuts text into lines and puts them together again, repairs ill-formed UTF-8, sorts scalars into
 * kinds with ICU, and trims text or picks out its first and last character. Splitting, trimming
 * and picking copy nothing: the views they return point into the caller's text and live only as
 * long as it does. The trimming functions share two loops, one from each end, which take a scalar
 * test as their predicate.
 */
#include "BrevitorKit/Input/TextLines.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace BrevitorKit::TextLines {

// N newlines give N + 1 pieces, so the empty text gives one empty line and the result is never an
// empty list. A carriage return stays in its line.
std::vector<std::string_view> split(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// Undoes split: "a\n" becomes "a" and "", which join to "a\n" again. No lines and one empty line
// both give the empty text.
template <typename Lines>
static std::string join(const Lines& lines)
{
    // One newline goes between neighbours; the test keeps the unsigned subtraction from wrapping
    // when there are no lines.
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (const auto& line : lines) size += line.size();
    std::string result;
    result.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) result += '\n';
        result += lines[i];
    }
    return result;
}

std::string joined(const std::vector<std::string_view>& lines) { return join(lines); }
std::string joined(const std::vector<std::string>& lines) { return join(lines); }

// The result points into either `text` or `storage`, so both must outlive it. `text` must not
// itself view `storage`, which is cleared before the copying starts.
std::string_view wellFormed(std::string_view text, std::string& storage)
{
    if (UnicodeText::isValidUTF8(text)) return text;
    storage.clear();
    storage.reserve(text.size() + 16);
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const char32_t scalar = UnicodeText::nextScalar(text, position);
        // An ill-formed sequence and a genuine U+FFFD both read as U+FFFD. Only the genuine one
        // spans exactly the bytes EF BF BD, and it is copied like other scalars.
        if (scalar == U'\uFFFD' && !(position - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD"))
            storage += "\xEF\xBF\xBD";
        else
            storage.append(text.substr(start, position - start));
    }
    return storage;
}

// ASCII is answered without asking ICU. Tab has to be named because Unicode files it under control
// characters; the no-break space U+00A0 counts, the line separator U+2028 does not.
bool isHorizontalWhiteSpace(char32_t scalar)
{
    if (scalar < 0x80) return scalar == ' ' || scalar == '\t';
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isWhiteSpace(char32_t scalar)
{
    // Tab to carriage return are the five codes 9 to 13, line feed among them.
    if (scalar < 0x80) return scalar == ' ' || (scalar >= '\t' && scalar <= '\r');
    return u_isUWhiteSpace(static_cast<UChar32>(scalar));
}

bool isLetter(char32_t scalar) { return u_isalpha(static_cast<UChar32>(scalar)); }

// The binary property is wider than the lowercase letter category: it also takes in signs such as
// U+00AA. Titlecase letters such as U+01C5 are neither lowercase nor uppercase.
bool isLowercase(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_LOWERCASE); }

bool isUppercase(char32_t scalar) { return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_UPPERCASE); }

bool isNumber(char32_t scalar)
{
    // Roman numeral signs and fractions such as U+00BD count, while ideographs that mean numbers
    // are letters to Unicode and do not.
    const auto type = u_charType(static_cast<UChar32>(scalar));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

namespace {

// `begin` moves only after a whole scalar has been accepted for dropping, so the cut never falls
// inside one.
template <typename Predicate>
std::string_view dropLeading(std::string_view text, Predicate isDropped)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        if (!isDropped(UnicodeText::nextScalar(text, next))) break;
        begin = next;
    }
    return text.substr(begin);
}

template <typename Predicate>
std::string_view dropTrailing(std::string_view text, Predicate isDropped)
{
    std::size_t end = text.size();
    while (end > 0) {
        auto index = static_cast<int32_t>(end);
        UChar32 scalar;
        U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, index, scalar);
        // U8_PREV gives a negative scalar for ill-formed bytes; trimming stops there and keeps
        // them.
        if (scalar < 0 || !isDropped(static_cast<char32_t>(scalar))) break;
        end = static_cast<std::size_t>(index);
    }
    return text.substr(0, end);
}

} // namespace

std::string_view trimmedHorizontal(std::string_view text)
{
    return dropTrailing(dropLeading(text, isHorizontalWhiteSpace), isHorizontalWhiteSpace);
}

std::string_view withoutLeadingHorizontal(std::string_view text) { return dropLeading(text, isHorizontalWhiteSpace); }

std::string_view withoutLeadingWhiteSpace(std::string_view text) { return dropLeading(text, isWhiteSpace); }

// Tests all white space, not just the horizontal kind, so a line holding only the "\r" of a "\r\n"
// ending is blank.
bool isBlank(std::string_view line) { return dropLeading(line, isWhiteSpace).empty(); }

namespace {

bool isASCII(unsigned char byte) { return byte < 0x80; }

} // namespace

std::string_view firstCharacter(std::string_view text)
{
    if (text.empty()) return text;
    // An ASCII character followed by another one (carriage return and line feed aside)
    // stands alone: nothing in ASCII extends a cluster or prefixes one.
    const auto first = static_cast<unsigned char>(text[0]);
    if (isASCII(first)) {
        if (text.size() == 1) return text.substr(0, 1);
        const auto second = static_cast<unsigned char>(text[1]);
        if (isASCII(second) && !(first == '\r' && second == '\n')) return text.substr(0, 1);
    }
    // Reached when a non-ASCII byte is involved, such as "e" before a combining accent, or for
    // "\r\n", which is one character. The dereference relies on the empty text having returned
    // above.
    return *UnicodeText::firstCharacter(text);
}

// Mirrors firstCharacter from the other end: the last byte stands alone only if the byte before it
// is ASCII too and the two are not "\r\n".
std::string_view lastCharacter(std::string_view text)
{
    if (text.empty()) return text;
    const auto last = static_cast<unsigned char>(text.back());
    if (isASCII(last)) {
        if (text.size() == 1) return text.substr(text.size() - 1);
        const auto before = static_cast<unsigned char>(text[text.size() - 2]);
        if (isASCII(before) && !(before == '\r' && last == '\n')) return text.substr(text.size() - 1);
    }
    return *UnicodeText::lastCharacter(text);
}

// The 0 for empty text is neither white space, letter nor number to the tests above, so callers
// can pass it straight on.
char32_t firstScalar(std::string_view text)
{
    if (text.empty()) return 0;
    std::size_t position = 0;
    return UnicodeText::nextScalar(text, position);
}

} // namespace BrevitorKit::TextLines
