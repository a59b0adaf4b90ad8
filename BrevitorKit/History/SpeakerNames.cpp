/*
 * Finds speaker labels in a transcript and swaps in the names given to them. Both functions walk
 * the matches of one shared pattern, so they agree on what a label is, and they use match
 * positions as offsets into the text.
 */
#include "BrevitorKit/History/SpeakerNames.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"

#include <algorithm>
#include <unordered_set>

namespace BrevitorKit::SpeakerNames {

namespace {

const UnicodeRegex& labelPattern()
{
    // Built once, on first use. The closing \b makes the digits match whole: "Speaker 12" is never
    // taken as "Speaker 1" followed by a 2.
    static const UnicodeRegex pattern(R"(\bSpeaker (\d+)\b)");
    return pattern;
}

std::vector<UnicodeRegex::Match> labelMatches(std::string_view text)
{
    return labelPattern().matches(text, 'S');
}

} // namespace

std::vector<std::string> labels(std::string_view text)
{
    std::vector<std::string> result;
    std::unordered_set<std::string> seen;
    for (const auto& match : labelMatches(text)) {
        std::string label(text.substr(match.start, match.end - match.start));
        if (seen.insert(label).second) result.push_back(std::move(label));
    }
    return result;
}

std::string apply(const std::map<std::string, std::string>& names, std::string_view text)
{
    std::map<std::string, std::string_view, std::less<>> usable;
    for (const auto& [label, name] : names) {
        const auto trimmed = MinutesText::trimmedSpacesAndTabs(name);
        if (!trimmed.empty()) usable.emplace(label, trimmed);
    }
    if (usable.empty()) return std::string(text);

    std::string result;
    result.reserve(text.size());
    // End of the last replaced label. A label without a name doesn't move it, so the next append
    // carries that label along: in "Speaker 1 met Speaker 2" with only the second named Ann, one
    // append copies "Speaker 1 met " and then Ann follows.
    std::size_t copied = 0;
    for (const auto& match : labelMatches(text)) {
        const auto name = usable.find(text.substr(match.start, match.end - match.start));
        if (name == usable.end()) continue;
        result.append(text.substr(copied, match.start - copied));
        result.append(name->second);
        copied = match.end;
    }
    result.append(text.substr(copied));
    return result;
}

} // namespace BrevitorKit::SpeakerNames
