#include "BrevitorKit/Input/HeadingDetector.h"

#include "BrevitorKit/Input/TextCleanup.h"
#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/uchar.h>

#include <array>
#include <vector>

namespace BrevitorKit::HeadingDetector {

namespace {

const UnicodeRegex& partPattern()
{
    static const UnicodeRegex pattern(
        R"((?i)^(part|book|act)\s+([0-9]+|[ivxlcdm]+|one|two|three|four|five|six|seven|eight|nine|ten|first|second|third)\b)");
    return pattern;
}

const UnicodeRegex& chapterPattern()
{
    static const UnicodeRegex pattern(
        R"((?i)^(chapter|section|scene)\s+([0-9]+|[ivxlcdm]+|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty)\b)");
    return pattern;
}

const UnicodeRegex& namedSectionPattern()
{
    static const UnicodeRegex pattern(
        R"((?i)^(abstract|introduction|conclusions?|summary|references|bibliography|acknowledge?ments|appendix(\s+[a-z0-9]+)?|preface|prologue|epilogue|contents|table of contents|index|glossary)\.?$)");
    return pattern;
}

const UnicodeRegex& numberedPattern()
{
    static const UnicodeRegex pattern(R"(^(\d{1,2}(?:\.\d{1,2}){0,3})(\.?)\s+(\p{Lu}.*)$)");
    return pattern;
}

const UnicodeRegex& markdownHeadingPattern()
{
    static const UnicodeRegex pattern(R"(^#{1,6}[ \t])");
    return pattern;
}

constexpr std::array<std::string_view, 6> titleEnds = {".", ",", ";", ":", "!", "?"};
constexpr std::array<std::string_view, 7> quoteLikeOpeners = {"\"", "'", "\u201C", "\u2018", "\u00AB", "_", "*"};
constexpr std::array<std::string_view, 5> blockOpeners = {"\"", "'", "\u201C", "\u2018", "["};

std::string_view group(std::string_view text, const UnicodeRegex::Match& match, std::size_t index)
{
    if (index >= match.groups.size() || !match.groups[index]) return {};
    const auto [start, end] = *match.groups[index];
    return text.substr(start, end - start);
}

std::optional<int> numberedLevel(std::string_view t)
{
    const auto match = numberedPattern().firstMatch(t);
    if (!match) return std::nullopt;
    const std::string_view number = group(t, *match, 1);
    const std::string_view point = group(t, *match, 2);
    const std::string_view title = group(t, *match, 3);
    int n = 1;
    for (char c : number)
        if (c == '.') ++n;
    const std::size_t tw = UnicodeText::wordCount(title);
    if (tw < 1 || tw > 12) return std::nullopt;
    if (TextLines::isOneOf(TextLines::lastCharacter(title), titleEnds)) return std::nullopt;
    if (n == 1 && point == "." && tw > 6) return std::nullopt;
    return n;
}

bool isCapitalsHeading(std::string_view t, std::size_t words)
{
    bool hasLetter = false;
    for (std::size_t position = 0; position < t.size();) {
        const char32_t scalar = UnicodeText::nextScalar(t, position);
        if (TextLines::isLowercase(scalar)) return false;
        hasLetter = hasLetter || TextLines::isLetter(scalar);
    }
    if (!hasLetter) return false;
    if (TextLines::isOneOf(TextLines::firstCharacter(t), quoteLikeOpeners)) return false;
    if (words < 2 || words > 8) return false;
    if (UnicodeText::characterCount(t, 61) > 60) return false;
    return TextLines::lastCharacter(t) != ",";
}

bool startsLikeBlockStart(std::string_view line)
{
    const std::string_view start = TextLines::withoutLeadingHorizontal(line);
    if (start.empty()) return false;
    const char32_t first = TextLines::firstScalar(start);
    if ((TextLines::isUppercase(first) && TextLines::isLetter(first)) || TextLines::isNumber(first)) return true;
    return TextLines::isOneOf(TextLines::firstCharacter(start), blockOpeners);
}

bool endsWithSentenceEnd(std::string_view line)
{
    const std::string_view trimmed = TextLines::trimmedHorizontal(line);
    return !trimmed.empty() && TextLines::isOneOf(TextLines::lastCharacter(trimmed), TextCleanup::sentenceEnds);
}

// Whether a case-insensitive pattern whose every alternative starts with one of these
// lower-case ASCII letters may match at the start of t. An ASCII first character folds to
// its lower case alone, so any other one rules the match out; anything beyond ASCII is left
// to the pattern.
bool mayStartWith(std::string_view t, std::string_view letters)
{
    const auto first = static_cast<unsigned char>(t.front());
    if (first >= 0x80) return true;
    const char lower = (first >= 'A' && first <= 'Z') ? static_cast<char>(first - 'A' + 'a') : static_cast<char>(first);
    return letters.find(lower) != std::string_view::npos;
}

} // namespace

// The checks before each pattern only rule out lines it could never match, so that most
// lines of prose are decided without running a pattern at all.
std::optional<int> headingLevel(std::string_view line)
{
    const std::string_view t = UnicodeText::trimmed(line);
    // Counting stops past the limit, so a long paragraph costs no more than a line.
    if (t.empty() || UnicodeText::characterCount(t, 81) > 80 || t.starts_with('#')) return std::nullopt;
    const std::size_t w = UnicodeText::wordCount(t);
    // A keyword, white space and a number make at least two words.
    if (w >= 2 && w <= 8 && mayStartWith(t, "pba") && partPattern().contains(t)) return 1;
    if (w >= 2 && w <= 10 && mayStartWith(t, "cs") && chapterPattern().contains(t)) return 2;
    // The longest names ("table of contents", "appendix" and its letter) have three words.
    if (w <= 3 && mayStartWith(t, "abcegiprst") && namedSectionPattern().matchesWhole(t)) return 1;
    // Only a decimal digit starts a numbered heading.
    if (u_isdigit(static_cast<UChar32>(TextLines::firstScalar(t))))
        if (const auto level = numberedLevel(t)) return level;
    if (isCapitalsHeading(t, w)) return 1;
    return std::nullopt;
}

std::string promoteHeadings(std::string_view input)
{
    std::string storage;
    const std::string_view text = TextLines::wellFormed(input, storage);
    const auto lines = TextLines::split(text);
    const auto fenced = TextCleanup::fencedLines(lines);
    for (std::size_t j = 0; j < lines.size(); ++j) {
        // Only a line starting with "#" can match; the pattern decides.
        if (!fenced[j] && lines[j].starts_with('#') && markdownHeadingPattern().contains(lines[j]))
            return std::string(text);
    }

    std::vector<std::string> output(lines.begin(), lines.end());
    bool previousPromoted = false;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        const auto level = fenced[j] ? std::nullopt : headingLevel(lines[j]);
        if (!level) {
            previousPromoted = false;
            continue;
        }
        const bool before = j == 0 || TextLines::isBlank(lines[j - 1]) || previousPromoted
            || endsWithSentenceEnd(lines[j - 1]);
        const bool after = j + 1 == lines.size() || TextLines::isBlank(lines[j + 1]) || startsLikeBlockStart(lines[j + 1]);
        if (!before || !after) {
            previousPromoted = false;
            continue;
        }
        output[j] = std::string(static_cast<std::size_t>(*level), '#') + ' '
            + std::string(TextLines::trimmedHorizontal(lines[j]));
        previousPromoted = true;
    }
    return TextLines::joined(output);
}

} // namespace BrevitorKit::HeadingDetector
