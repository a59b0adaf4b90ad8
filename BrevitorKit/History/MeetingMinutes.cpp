/*
 * Reads meeting minutes line by line with a small state machine. Each line is trimmed, stripped of
 * bold marks and tested against the labels; a label sets the current section, and other lines
 * become items of that section. The overview and the attendees are taken from their label's own
 * line, and both close the open section. item() and topic() split a bracketed time off the text,
 * and the results own their strings, so nothing refers to the input afterwards.
 */
#include "BrevitorKit/History/MeetingMinutes.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/ChapterTimestamps.h"

namespace BrevitorKit {

using MinutesText::trimmedSpacesAndTabs;

namespace {

enum class Section { none, decisions, actionItems, openQuestions, topics };

// Drops each "**" pair and keeps a single "*": "**Topics:**" becomes "Topics:", and "a***b"
// becomes "a*b".
std::string withoutBoldMarks(std::string_view line)
{
    std::string result;
    result.reserve(line.size());
    std::size_t position = 0;
    while (position < line.size()) {
        const auto mark = line.find("**", position);
        if (mark == std::string_view::npos) {
            result.append(line.substr(position));
            break;
        }
        result.append(line.substr(position, mark - position));
        position = mark + 2;
    }
    return result;
}

// The lower-cased copy of the line's start, enough to test the labels against. Lower-casing
// only a bounded head keeps a line of megabytes linear.
std::string lowercasedHead(std::string_view line)
{
    return UnicodeText::lowercased(line.substr(0, std::min<std::size_t>(line.size(), 64)));
}

// Removes one bullet at most, and only with its space: "- - x" gives "- x", and "-x" stays whole.
std::string_view withoutBullet(std::string_view line)
{
    for (std::string_view bullet : {"- ", "\u2022 ", "* "})
        if (MinutesText::hasCharacterPrefix(line, bullet)) return line.substr(bullet.size());
    return line;
}

// The size test comes first so that a long line is not lower-cased just to be rejected.
bool isNone(std::string_view line)
{
    if (line.size() > 16) return false;
    const auto lowered = UnicodeText::lowercased(line);
    return lowered == "none" || lowered == "none.";
}

} // namespace

// Looks from the last "[" to the end of the line, so earlier brackets stay in the text. "Ship
// [beta] [05:10]" gives "Ship [beta]" with the time of the last bracket; when no time is read
// there, the whole line is the text.
MeetingMinutes::Item MeetingMinutes::item(std::string_view line)
{
    if (line.ends_with(']')) {
        const auto open = line.rfind('[');
        if (open != std::string_view::npos) {
            const auto times = ChapterTimestamps::seconds(line.substr(open));
            if (!times.empty()) return {std::string(trimmedSpacesAndTabs(line.substr(0, open))), times.front()};
        }
    }
    return {std::string(line), std::nullopt};
}

// Tries the first bracket pair, as in "[05:10] Budget", and uses the first time found in it.
// Without one the line goes to item(), which looks for a mark at the end.
MeetingMinutes::Item MeetingMinutes::topic(std::string_view line)
{
    if (line.starts_with('[')) {
        const auto close = line.find(']');
        if (close != std::string_view::npos) {
            const auto times = ChapterTimestamps::seconds(line.substr(0, close + 1));
            if (!times.empty()) return {std::string(trimmedSpacesAndTabs(line.substr(close + 1))), times.front()};
        }
    }
    return item(line);
}

MeetingMinutes MeetingMinutes::parse(std::string_view text)
{
    MeetingMinutes minutes;
    auto section = Section::none;
    for (const auto rawLine : MinutesText::lines(text)) {
        const auto line = withoutBoldMarks(trimmedSpacesAndTabs(rawLine));
        if (line.empty()) continue;
        // Labels are matched on the lower-cased copy, but the text is cut from `line`, so names
        // keep their case.
        const auto lowered = lowercasedHead(line);
        const auto labelled = [&](std::string_view prefix) {
            return MinutesText::hasCharacterPrefix(lowered, prefix);
        };
        if (labelled("in short:")) {
            // 9 is the number of characters in "in short:", as 10 below is for "attendees:"; each
            // must change with its label. A later overview line replaces an earlier one.
            minutes.overview = std::string(trimmedSpacesAndTabs(MinutesText::droppingCharacters(line, 9)));
            section = Section::none;
            continue;
        }
        if (labelled("attendees:")) {
            minutes.attendees.clear();
            const auto rest = MinutesText::droppingCharacters(line, 10);
            std::size_t start = 0;
            // The bound includes rest.size() so that the last name, which has no comma after it,
            // is read. For "Ann," the second round starts at 4, finds an empty name and skips it,
            // then start becomes 5 and the loop ends.
            while (start <= rest.size()) {
                auto comma = rest.find(',', start);
                if (comma == std::string_view::npos) comma = rest.size();
                const auto name = trimmedSpacesAndTabs(rest.substr(start, comma - start));
                if (!name.empty()) minutes.attendees.emplace_back(name);
                start = comma + 1;
            }
            section = Section::none;
            continue;
        }
        // This label and the three below only switch the section; whatever follows them on the
        // line is not kept.
        if (labelled("decisions:")) {
            section = Section::decisions;
            continue;
        }
        if (labelled("action items:")) {
            section = Section::actionItems;
            continue;
        }
        if (labelled("open questions:")) {
            section = Section::openQuestions;
            continue;
        }
        if (labelled("topics:")) {
            section = Section::topics;
            continue;
        }

        // The bullet goes only after the label tests, so "- Topics: x" is an item of the current
        // section and opens no new one.
        const auto content = withoutBullet(line);
        if (isNone(content)) continue;
        switch (section) {
        // Lines before the first section label, or after the overview or attendees line, belong to
        // no section and are dropped.
        case Section::none: break;
        case Section::decisions: minutes.decisions.push_back(item(content)); break;
        case Section::actionItems: minutes.actionItems.push_back(item(content)); break;
        case Section::openQuestions: minutes.openQuestions.push_back(item(content)); break;
        case Section::topics: minutes.topics.push_back(topic(content)); break;
        }
    }
    return minutes;
}

} // namespace BrevitorKit
