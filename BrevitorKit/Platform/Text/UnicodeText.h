#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text services over UTF-8 strings, built on ICU. Positions are byte offsets
// into the UTF-8 text. Ill-formed UTF-8 reads as U+FFFD and never fails.
namespace BrevitorKit::UnicodeText {

// The number of user-perceived characters (extended grapheme clusters).
std::size_t characterCount(std::string_view text);
// The same count, stopping at `limit`: a longer text gives `limit`. Costs no more than the
// first `limit` characters, however long the text is.
std::size_t characterCount(std::string_view text, std::size_t limit);

// The byte offset of every user-perceived character's start, in order; the empty text gives none.
std::vector<std::size_t> characterStarts(std::string_view text);

// Visits user-perceived character starts in text order, from 0, while `visit` returns true;
// nothing is stored. `visit` must not itself use the character services of this thread.
void visitCharacterStarts(std::string_view text, const std::function<bool(std::size_t)>& visit);

// The byte offset of every sentence's start, in text order, covering the text; the first is 0.
// The empty text gives none.
std::vector<std::size_t> sentenceStarts(std::string_view text);

// Visits sentence starts from the last one back to 0, while `visit` returns true. Costs only
// as much as the sentences visited, whatever the length of the text.
void visitSentenceStartsFromEnd(std::string_view text, const std::function<bool(std::size_t)>& visit);

// Visits sentence starts in text order, from 0, while `visit` returns true; nothing is stored.
// `visit` must not itself use the sentence services of this thread.
void visitSentenceStarts(std::string_view text, const std::function<bool(std::size_t)>& visit);

// The text without white space and line breaks at either end.
std::string_view trimmed(std::string_view text);

// Decodes the scalar at `position`, moving `position` past it (U+FFFD for ill-formed bytes).
char32_t nextScalar(std::string_view text, std::size_t& position);

// The first and last user-perceived character, as text; none for the empty text.
std::optional<std::string_view> firstCharacter(std::string_view text);
std::optional<std::string_view> lastCharacter(std::string_view text);

bool isUppercase(char32_t scalar);
bool isNumeric(char32_t scalar);
bool isWhiteSpaceOrNewline(char32_t scalar);
// Letters, marks and numbers (general categories L, M and N).
bool isAlphanumeric(char32_t scalar);
// Spaces and tabs: the space separators (Zs) and U+0009, no line breaks.
bool isSpaceOrTab(char32_t scalar);
// Line breaks: line feed, vertical tab, form feed, carriage return, next line, and the line
// and paragraph separators.
constexpr bool isNewline(char32_t scalar)
{
    return (scalar >= U'\n' && scalar <= U'\r') || scalar == U'\u0085' || scalar == U'\u2028' || scalar == U'\u2029';
}

// Lower-cases the text under Unicode's full case mapping (root locale).
std::string lowercased(std::string_view text);

// Whether every byte is ASCII.
bool isASCII(std::string_view text);

// The number of words: maximal runs of scalars without the White_Space property.
std::size_t wordCount(std::string_view text);
// Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view text);
// The text as well-formed UTF-8: each ill-formed sequence (each maximal subpart, as Unicode
// recommends) becomes one U+FFFD. Text from outside passes here where it enters the kit.
std::string wellFormed(std::string_view text);

} // namespace BrevitorKit::UnicodeText
