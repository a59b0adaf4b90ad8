#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// What the text cleanup and the heading detector share about lines and characters. A
// character is a user-perceived character; its kind is that of its first scalar. Ill-formed
// UTF-8 reads as U+FFFD throughout.
namespace BrevitorKit::TextLines {

// The pieces between "\n" characters; a text ending in "\n" has an empty last line.
std::vector<std::string_view> split(std::string_view text);
std::string joined(const std::vector<std::string_view>& lines);
std::string joined(const std::vector<std::string>& lines);

// The text itself when it is well-formed UTF-8; otherwise a copy in `storage` with every
// ill-formed sequence written as U+FFFD.
std::string_view wellFormed(std::string_view text, std::string& storage);

// Tab and the space separators.
bool isHorizontalWhiteSpace(char32_t scalar);
// Unicode White_Space.
bool isWhiteSpace(char32_t scalar);
bool isLetter(char32_t scalar);
bool isLowercase(char32_t scalar);
bool isUppercase(char32_t scalar);
// Decimal digits, letter numbers and other numbers.
bool isNumber(char32_t scalar);

std::string_view trimmedHorizontal(std::string_view text);
std::string_view withoutLeadingHorizontal(std::string_view text);
std::string_view withoutLeadingWhiteSpace(std::string_view text);
// Empty or only White_Space.
bool isBlank(std::string_view line);

// The first and last character as text; empty for the empty text.
std::string_view firstCharacter(std::string_view text);
std::string_view lastCharacter(std::string_view text);
// The first scalar; 0 for the empty text.
char32_t firstScalar(std::string_view text);

template <typename Set>
bool isOneOf(std::string_view character, const Set& set)
{
    for (std::string_view member : set)
        if (member == character) return true;
    return false;
}

} // namespace BrevitorKit::TextLines
