/*
 * Reads chapters and the short summary out of free text, line by line, keeping no state between
 * calls. parse() hands each line to chapter(), which takes a time from the leading bracket and
 * splits the rest into title and detail; overview() strips "**" before it looks for its lead. Both
 * search through CharacterLine, which accepts a match only where whole characters begin and end.
 */
#include "Brevitor/Controller/Chapters.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/ChapterTimestamps.h"

namespace Brevitor::Chapters {

namespace {

using BrevitorKit::MinutesText::lines;
using BrevitorKit::TextLines::trimmedHorizontal;
namespace UnicodeText = BrevitorKit::UnicodeText;

// A line and where its user-perceived characters begin, so that "[", "]", " - " and "**" are
// found only as whole characters: a "]" that carries a combining mark is no bracket.
class CharacterLine {
public:
    explicit CharacterLine(std::string_view text)
        : text_(text)
    {
        // An empty table stands for a boundary at each position, which isBoundary() relies on.
        if (UnicodeText::isASCII(text)) return; // no CR LF inside a line: every byte is a character
        // One entry more than there are bytes, because find() also asks about the position just
        // after a match at the end.
        boundaries_.assign(text.size() + 1, false);
        boundaries_[text.size()] = true;
        UnicodeText::visitCharacterStarts(text, [&](std::size_t start) {
            boundaries_[start] = true;
            return true;
        });
    }

    // The first whole-character occurrence of `needle` at or after `from`.
    std::size_t find(std::string_view needle, std::size_t from = 0) const
    {
        for (auto at = text_.find(needle, from); at != std::string_view::npos; at = text_.find(needle, at + 1))
            if (isBoundary(at) && isBoundary(at + needle.size())) return at;
        return std::string_view::npos;
    }

    bool startsWith(std::string_view prefix) const { return text_.starts_with(prefix) && isBoundary(prefix.size()); }

private:
    bool isBoundary(std::size_t position) const { return boundaries_.empty() || boundaries_[position]; }

    std::string_view text_;
    std::vector<bool> boundaries_;
};

std::optional<Chapter> chapter(std::string_view line)
{
    const auto trimmed = trimmedHorizontal(line);
    if (!trimmed.starts_with('[')) return std::nullopt;
    const CharacterLine characters(trimmed);
    if (!characters.startsWith("[")) return std::nullopt;
    const auto close = characters.find("]");
    if (close == std::string_view::npos) return std::nullopt;
    // Brackets without a time make no chapter; with several times, the first counts.
    const auto times = BrevitorKit::ChapterTimestamps::seconds(trimmed.substr(0, close + 1));
    if (times.empty()) return std::nullopt;

    const auto rest = trimmedHorizontal(trimmed.substr(close + 1));
    const CharacterLine restCharacters(rest);
    // The first separator decides: "Costs - rent - food" gives the title "Costs" and the detail
    // "rent - food".
    const auto separator = restCharacters.find(" - ");
    if (separator == std::string_view::npos) return Chapter {times.front(), std::string(trimmedHorizontal(rest)), {}};
    // The detail is every later piece joined again with " - ": the text after the first cut.
    return Chapter {times.front(), std::string(trimmedHorizontal(rest.substr(0, separator))),
        std::string(trimmedHorizontal(rest.substr(separator + 3)))};
}

std::string withoutEmphasis(std::string_view line)
{
    const CharacterLine characters(line);
    std::string result;
    result.reserve(line.size());
    std::size_t from = 0;
    for (auto at = characters.find("**"); at != std::string_view::npos; at = characters.find("**", from)) {
        result.append(line.substr(from, at - from));
        // Marks need not come in pairs, and the search goes on behind the two removed: "***a"
        // becomes "*a".
        from = at + 2;
    }
    result.append(line.substr(from));
    return result;
}

} // namespace

std::vector<Chapter> parse(std::string_view text)
{
    std::vector<Chapter> chapters;
    for (const auto line : lines(text))
        if (auto found = chapter(line)) chapters.push_back(std::move(*found));
    return chapters;
}

std::optional<std::string> overview(std::string_view text)
{
    constexpr std::string_view lead = "in short:";
    for (const auto line : lines(text)) {
        const auto plain = withoutEmphasis(trimmedHorizontal(line));
        // Lower case serves the comparison; the text is cut from `plain`, which keeps its
        // capitals. The lead is 9 ASCII characters, so its byte count is its character count:
        // "**In short:** Rent rose" gives "Rent rose".
        if (!BrevitorKit::MinutesText::hasCharacterPrefix(UnicodeText::lowercased(plain), lead)) continue;
        const auto said = trimmedHorizontal(BrevitorKit::MinutesText::droppingCharacters(plain, lead.size()));
        if (said.empty()) return std::nullopt;
        // A copy, since `said` points into `plain`, which ends with this pass of the loop.
        return std::string(said);
    }
    return std::nullopt;
}

} // namespace Brevitor::Chapters
