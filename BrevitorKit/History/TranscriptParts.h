#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Cuts a timestamped transcript into parts small enough for one translation request, gives the
// context sent with each part, and fits a translated part back onto its paragraphs. Pure and
// thread-safe.
namespace BrevitorKit::TranscriptParts {

// A paragraph stamped this long or longer after its part's reference stamp starts a new part.
inline constexpr double maxSeconds = 600;
// The most estimated tokens of a part of several paragraphs.
inline constexpr std::int64_t maxTokens = 4500;

// The text cut at every "\n\n", each piece trimmed, empty pieces dropped.
std::vector<std::string> paragraphs(std::string_view text);

// The paragraph's leading stamp ("[1:02] …") in seconds, or none.
std::optional<double> start(std::string_view paragraph);

// Every paragraph in exactly one part, in order; no part is empty.
std::vector<std::vector<std::string>> split(std::string_view transcript);

// The last 3 paragraphs of the part before `index`; none for index 0 and for an index that
// names no part.
std::vector<std::string> context(std::ptrdiff_t index, const std::vector<std::vector<std::string>>& parts);

// The translated paragraphs fitted to the part: as they are when the counts match, else matched
// by stamp, else all of them joined into one paragraph.
std::vector<std::string> merge(const std::vector<std::string>& original, const std::vector<std::string>& translated);

} // namespace BrevitorKit::TranscriptParts
