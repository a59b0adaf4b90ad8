/*
 * Merges what was said, what was described and what was read off the screen into one text of
 * timestamped blocks. Each source is first turned into entries of a time, a kind and finished
 * text; one sort then interleaves them, and the blocks are joined with blank lines. Screen text is
 * also thinned on the way: a line already seen in an earlier moment of the list is dropped, and
 * what is left of a moment is shortened.
 */
#include "BrevitorKit/Capture/RecordingDocument.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace BrevitorKit::RecordingDocument {

namespace {

// The values are the tie-break of the final sort: at equal times speech comes before a
// description, and that before screen text.
enum class Kind { speech = 0, description = 1, screenText = 2 };

struct Entry {
    double time = 0;
    Kind order = Kind::speech;
    std::string text;
};

constexpr std::string_view lineJoint = " \u00B7 ";
constexpr std::string_view ellipsis = "\u2026";

// The line in lower case, letters, marks and digits only: lines that differ in case, spacing
// or punctuation share it.
std::string key(std::string_view line)
{
    const std::string lower = UnicodeText::lowercased(line);
    std::string kept;
    kept.reserve(lower.size());
    std::size_t position = 0;
    while (position < lower.size()) {
        const std::size_t start = position;
        // nextScalar moves position past the scalar it reads, so start to position spans exactly
        // its bytes, however many there are.
        if (UnicodeText::isAlphanumeric(UnicodeText::nextScalar(lower, position)))
            kept.append(lower, start, position - start);
    }
    return kept;
}

// The text's lines without spaces and tabs at their ends; empty lines are dropped.
std::vector<std::string_view> lines(std::string_view text)
{
    // The results are views into the given text, which must outlive them.
    std::vector<std::string_view> result;
    const auto add = [&](std::string_view piece) {
        std::size_t begin = std::string_view::npos, end = 0, position = 0;
        while (position < piece.size()) {
            const std::size_t start = position;
            if (UnicodeText::isSpaceOrTab(UnicodeText::nextScalar(piece, position))) continue;
            if (begin == std::string_view::npos) begin = start;
            // Moves only past scalars that are not blank, so it ends after the last of them and
            // blanks inside the line stay.
            end = position;
        }
        if (begin != std::string_view::npos) result.push_back(piece.substr(begin, end - begin));
    };
    std::size_t lineStart = 0, position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        if (UnicodeText::isNewline(UnicodeText::nextScalar(text, position))) {
            add(text.substr(lineStart, start - lineStart));
            lineStart = position;
        }
    }
    // The last line has no newline after it and is added here.
    add(text.substr(lineStart));
    return result;
}

// The text cut to its first maxScreenCharacters characters and "…" when it is longer.
void cut(std::string& text)
{
    std::size_t count = 0, cutAt = std::string::npos;
    UnicodeText::visitCharacterStarts(text, [&](std::size_t start) {
        // The start of the first character beyond the limit becomes the cut, so a text of exactly
        // maxScreenCharacters is left whole and no character is split.
        if (count++ < maxScreenCharacters) return true;
        cutAt = start;
        return false;
    });
    if (cutAt == std::string::npos) return;
    text.resize(cutAt);
    text += ellipsis;
}

// Earlier first; a time that is not a number goes last.
bool earlier(double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); }

} // namespace

std::string build(const std::optional<Transcript>& transcript, const std::vector<VisualMoment>& moments,
    const std::vector<FrameDescription>& descriptions)
{
    std::vector<Entry> entries;
    if (transcript) {
        const auto names = transcript->speakerNames();
        for (const auto& paragraph : transcript->paragraphs()) {
            if (paragraph.empty()) continue;
            std::string text;
            // The first segment names the speaker for the whole paragraph; without a speaker, or a
            // name for it, the text goes in unprefixed.
            if (const auto& speaker = paragraph.front().speaker) {
                if (const auto name = names.find(*speaker); name != names.end()) text = name->second + ": ";
            }
            for (const auto& segment : paragraph) {
                if (&segment != &paragraph.front()) text += ' ';
                text += segment.text;
            }
            entries.push_back({paragraph.front().start, Kind::speech, std::move(text)});
        }
    }
    for (const auto& description : descriptions)
        entries.push_back({description.time, Kind::description, "Shown: " + description.text});

    // Shared by all moments, so text that stays on screen is written only for the first moment in
    // the list that holds it.
    std::unordered_set<std::string> seen;
    for (const auto& moment : moments) {
        if (moment.text.empty()) continue;
        // Recognised text reaches the summariser as well-formed UTF-8.
        const std::string text = UnicodeText::wellFormed(moment.text);
        std::string joined;
        for (const auto line : lines(text)) {
            // Lines without a letter, mark or digit all have the empty key, so only the first of
            // them gets through.
            if (!seen.insert(key(line)).second) continue;
            if (!joined.empty()) joined += lineJoint;
            joined += line;
        }
        // A moment that repeats only known lines adds no entry.
        if (joined.empty()) continue;
        cut(joined);
        entries.push_back({moment.time, Kind::screenText, "On screen: " + joined});
    }

    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Testing both directions leaves only equal times, or two that are not numbers, to be
        // decided by kind. Entries equal in both keep the order they were added in.
        if (earlier(a.time, b.time)) return true;
        if (earlier(b.time, a.time)) return false;
        return a.order < b.order;
    });

    std::string document;
    for (const auto& entry : entries) {
        if (!document.empty()) document += "\n\n";
        document += '[';
        document += Transcript::timestamp(entry.time);
        document += "] ";
        document += entry.text;
    }
    return document;
}

} // namespace BrevitorKit::RecordingDocument
