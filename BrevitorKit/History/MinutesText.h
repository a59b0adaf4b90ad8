#pragma once

#include <string_view>
#include <vector>

// The line and space rules that minutes, translated parts and subtitles are read with.
namespace BrevitorKit::MinutesText {

// The non-empty lines of the text, cut at every line break: LF, CR, CR LF (one break), VT, FF,
// NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR.
std::vector<std::string_view> lines(std::string_view text);

// The text without spaces and tabs at either end (other white space stays).
std::string_view trimmedSpacesAndTabs(std::string_view text);

// Whether the text begins with `prefix` and a user-perceived character ends right after it.
bool hasCharacterPrefix(std::string_view text, std::string_view prefix);

// The text after its first `count` user-perceived characters (empty when it has fewer).
std::string_view droppingCharacters(std::string_view text, std::size_t count);

} // namespace BrevitorKit::MinutesText
