/*
 * Turns raw text into clean paragraphs in steps that build on each other. Normalising settles line
 * breaks, special spaces and blank lines, and the other steps rely on its "\n" breaks. Plain text
 * is then unwrapped if its line lengths look hard-wrapped, while PDF text first loses page numbers
 * and repeated lines, has its split words joined, and is unwrapped in any case. Both paths
 * normalise again after unwrapping. Many steps work on views into a string held by the caller or
 * the enclosing function, so that string must outlive them.
 */
#include "BrevitorKit/Input/TextCleanup.h"

#include "BrevitorKit/Input/HeadingDetector.h"
#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace BrevitorKit::TextCleanup {

namespace {

// The white space required after the marker keeps "-5" and "3.5 km" from counting as list items,
// while "3. Eggs" does.
const UnicodeRegex& listItemPattern()
{
    static const UnicodeRegex pattern(R"(^\s*([-*•]|\d+[.)])\s)");
    return pattern;
}

// Matches "12", "Page 3 of 12" and "3/12". The limit of four digits leaves "20245" alone, but a
// line holding just a year such as "2024" matches.
const UnicodeRegex& pageNumberPattern()
{
    static const UnicodeRegex pattern(R"((?i)^\s*(page\s+)?\d{1,4}(\s*(of|/)\s*\d{1,4})?\s*$)");
    return pattern;
}

// Both letters must be lower case, so "Jean-\nPaul" keeps its hyphen. The look-ahead leaves the
// second letter out of the match, so it isn't dropped with the break.
const UnicodeRegex& lineEndHyphenPattern()
{
    static const UnicodeRegex pattern(R"((\p{Ll})-\n(?=\p{Ll}))");
    return pattern;
}

bool isFenceLine(std::string_view line) { return line.starts_with("```"); }

// The pattern's "\s" is white space, so its first other character must come after the
// line's leading white space: a list item needs a marker or a digit there, a page number
// a digit or the word page. These checks rule out only lines the patterns could never
// match; an ASCII letter folds to its lower case alone.
bool mayBeListItem(std::string_view line)
{
    const char32_t first = TextLines::firstScalar(TextLines::withoutLeadingWhiteSpace(line));
    return first == '-' || first == '*' || first == U'\u2022' || u_isdigit(static_cast<UChar32>(first));
}

bool mayBePageNumber(std::string_view line)
{
    const char32_t first = TextLines::firstScalar(TextLines::withoutLeadingWhiteSpace(line));
    return first == 'p' || first == 'P' || first >= 0x80 || u_isdigit(static_cast<UChar32>(first));
}

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

// Keeps the indentation, narrows each later run of spaces and tabs to one space, and drops a run
// at the end: "  a \t b  " becomes "  a b". A line of white space alone comes back empty, which is
// how `normalize` recognises a blank line.
std::string cleanLine(std::string_view line)
{
    const std::string_view rest = TextLines::withoutLeadingWhiteSpace(line);
    if (rest.empty()) return {};
    std::string result(line.substr(0, line.size() - rest.size()));
    result.reserve(line.size());
    for (std::size_t i = 0; i < rest.size();) {
        if (!isSpaceOrTab(rest[i])) {
            result += rest[i++];
            continue;
        }
        std::size_t end = i;
        while (end < rest.size() && isSpaceOrTab(rest[end])) ++end;
        if (end < rest.size()) result += ' ';
        i = end;
    }
    return result;
}

// Taken by value because it sorts its copy. An even count gives the mean of the middle two, so 40
// and 60 give 50.
double median(std::vector<std::size_t> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return static_cast<double>(values[middle]);
    return (static_cast<double>(values[middle - 1]) + static_cast<double>(values[middle])) / 2;
}

bool endsWithSentenceEnd(std::string_view trimmedLine)
{
    return !trimmedLine.empty() && TextLines::isOneOf(TextLines::lastCharacter(trimmedLine), sentenceEnds);
}

// `joined` is the paragraph built so far. Callers may hand it without its leading
// horizontal white space: every rule trims it anyway, and a long paragraph's start is then
// not walked again for each line joined to it.
bool canJoin(std::string_view joined, std::string_view lastLine, std::string_view next, double typicalLength)
{
    // The quick check spares most lines the regular expression.
    if (mayBeListItem(next) && listItemPattern().contains(next)) return false;
    const std::string_view joinedStart = TextLines::withoutLeadingHorizontal(joined);
    const std::string_view nextStart = TextLines::withoutLeadingHorizontal(next);
    if (joinedStart.starts_with('#') || nextStart.starts_with('#')) return false;
    if (joinedStart.starts_with('>') || nextStart.starts_with('>')) return false;
    if (HeadingDetector::headingLevel(joined) || HeadingDetector::headingLevel(next)) return false;
    const std::string_view last = TextLines::trimmedHorizontal(lastLine);
    // A sentence end on a clearly short line is taken as the end of a paragraph. With a typical
    // length of 70 the bound is 56: a last line of 50 characters ending in a full stop blocks the
    // join, one of 60 doesn't. Without a sentence end, a short line can still be joined.
    if (endsWithSentenceEnd(last)) {
        // Counting stops once past the bound: the comparison comes out the same.
        const double bound = typicalLength * 0.8;
        const auto limit = static_cast<std::size_t>(std::min(std::ceil(std::max(bound, 0.0)), 1e15)) + 1;
        if (bound > static_cast<double>(UnicodeText::characterCount(last, limit))) return false;
    }
    // Indented lines stay on their own, as their layout may carry meaning.
    if (next.starts_with("    ") || next.starts_with('\t')) return false;
    return true;
}

// Every match of the line-end hyphen pattern holds a "-\n" and none can take another's
// letters, so the pattern is tried only around each "-\n": on the scalar before it, the
// break and the scalar after, which its look-ahead needs. A match drops the hyphen and the
// line break.
std::string joinHyphenatedWords(const std::string& text)
{
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t at = text.find("-\n"); at != std::string::npos; at = text.find("-\n", at + 1)) {
        if (at == 0 || at + 2 >= text.size()) continue;
        auto before = static_cast<int32_t>(at);
        U8_BACK_1(reinterpret_cast<const uint8_t*>(text.data()), 0, before);
        std::size_t after = at + 2;
        UnicodeText::nextScalar(text, after);
        const std::string_view window = std::string_view(text).substr(static_cast<std::size_t>(before), after - static_cast<std::size_t>(before));
        const auto match = lineEndHyphenPattern().firstMatch(window);
        // The match must cover the window from its start through the line break. For "exam-\nple",
        // `at` is 4 and `before` is 3, so the window is "m-\np" and the match must end at 4 + 2 -
        // 3 = 3. The text up to the hyphen is copied, copying resumes at 6, and the result is
        // "example".
        if (!match || match->start != 0 || match->end != at + 2 - static_cast<std::size_t>(before)) continue;
        result.append(text, copied, at - copied);
        copied = at + 2;
    }
    result.append(text, copied, std::string::npos);
    return result;
}

} // namespace

std::string normalize(std::string_view input)
{
    std::string text;
    text.reserve(input.size() + 1);
    for (std::size_t position = 0; position < input.size();) {
        const char byte = input[position];
        if (byte == '\r') {
            text += '\n';
            // A "\r\n" pair counts as one break; taking its halves separately would add a blank
            // line.
            position += input.substr(position).starts_with("\r\n") ? 2 : 1;
            continue;
        }
        if (static_cast<unsigned char>(byte) < 0x80) {
            text += byte;
            ++position;
            continue;
        }
        const std::size_t start = position;
        switch (UnicodeText::nextScalar(input, position)) {
        case U'\u00A0':
        case U'\u202F': text += ' '; break;
        case U'\u00AD':
        case U'\u200B':
        case U'\u200C':
        case U'\u200D':
        case U'\u2060':
        case U'\uFEFF': break;
        // Written out rather than copied, since input bytes that read as U+FFFD need not be its
        // encoding.
        case U'\uFFFD': text += "\xEF\xBF\xBD"; break;
        default: text.append(input.substr(start, position - start));
        }
    }

    std::string result;
    result.reserve(text.size() + 1);
    bool inFence = false;
    bool lastBlank = false;
    bool first = true;
    // Tracks the first line with a flag because an empty `result` can also mean that an empty line
    // was added, which still needs its break.
    const auto add = [&](std::string_view line) {
        if (!first) result += '\n';
        result += line;
        first = false;
    };
    for (const std::string_view line : TextLines::split(text)) {
        // Lines in a fence, and the fence lines themselves, keep their spacing and blank lines. A
        // fence that isn't closed runs to the end of the text.
        if (isFenceLine(line) || inFence) {
            add(line);
            if (isFenceLine(line)) inFence = !inFence;
            lastBlank = false;
            continue;
        }
        const std::string cleaned = cleanLine(line);
        if (!cleaned.empty()) {
            add(cleaned);
            lastBlank = false;
        } else if (!lastBlank) {
            add(cleaned);
            lastBlank = true;
        }
    }

    // Strips line breaks alone, so the first line keeps its indentation. Text with nothing else
    // gives an empty string; other text ends in exactly one break. The tail is erased first
    // because erasing the front would shift `end`.
    const std::size_t begin = result.find_first_not_of('\n');
    if (begin == std::string::npos) return {};
    const std::size_t end = result.find_last_not_of('\n');
    result.erase(end + 1);
    result.erase(0, begin);
    result += '\n';
    return result;
}

std::string cleanPlainText(std::string_view text)
{
    std::string normalized = normalize(text);
    // The lengths are measured on normalised text, where stray spaces and invisible characters no
    // longer count. The second pass tidies the joined lines and settles the final break.
    if (isHardWrapped(normalized)) return normalize(unwrap(normalized));
    return normalized;
}

// The opening and closing fence lines are marked as well, so `unwrap` joins nothing to them.
std::vector<bool> fencedLines(const std::vector<std::string_view>& lines)
{
    std::vector<bool> fenced;
    fenced.reserve(lines.size());
    bool inFence = false;
    for (const std::string_view line : lines) {
        const bool fence = isFenceLine(line);
        fenced.push_back(inFence || fence);
        if (fence) inFence = !inFence;
    }
    return fenced;
}

bool isHardWrapped(std::string_view text)
{
    std::vector<std::size_t> lengths;
    for (const std::string_view line : TextLines::split(text))
        if (!TextLines::isBlank(line)) lengths.push_back(UnicodeText::characterCount(line));
    const std::size_t n = lengths.size();
    if (n < 20) return false;
    std::sort(lengths.begin(), lengths.end());
    const double m = median(lengths);
    // With 20 lines this is index 17, the 18th shortest, so the two longest may be of any length
    // without changing the answer. Fewer than 20 lines with text are too few to judge.
    const auto p90 = lengths[static_cast<std::size_t>(std::ceil(static_cast<double>(n) * 0.9)) - 1];
    return m >= 50 && m <= 80 && p90 < 86;
}

std::string unwrap(std::string_view input)
{
    std::string storage;
    // The view may refer to `storage`, so both must live as long as `lines`.
    const std::string_view text = TextLines::wellFormed(input, storage);
    const auto lines = TextLines::split(text);
    const auto fenced = fencedLines(lines);

    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (!fenced[i] && !TextLines::isBlank(lines[i])) lengths.push_back(UnicodeText::characterCount(lines[i]));
    const double typical = median(std::move(lengths));

    std::vector<std::string> output;
    output.reserve(lines.size());
    // Where the last entry's text starts after its leading horizontal white space.
    std::size_t lastEntryStart = 0;
    std::optional<std::string_view> previous;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        // Resetting `previous` keeps a paragraph from continuing across a blank line or a fence.
        // It also means that when `previous` is set, the last output entry is the paragraph being
        // built.
        if (fenced[i] || TextLines::isBlank(line)) {
            output.emplace_back(line);
            previous.reset();
            continue;
        }
        // The paragraph so far and its latest source line go in separately, because the
        // sentence-end rule measures a single line and not the joined text.
        if (previous && canJoin(std::string_view(output.back()).substr(lastEntryStart), *previous, line, typical)) {
            output.back() += ' ';
            output.back() += TextLines::withoutLeadingWhiteSpace(line);
        } else {
            output.emplace_back(line);
            lastEntryStart = line.size() - TextLines::withoutLeadingHorizontal(line).size();
        }
        previous = line;
    }
    return TextLines::joined(output);
}

std::string cleanPDFText(std::string_view input)
{
    const std::string text = normalize(input);
    std::vector<std::string_view> lines;
    for (const std::string_view line : TextLines::split(text))
        if (!mayBePageNumber(line) || !pageNumberPattern().matchesWhole(line)) lines.push_back(line);

    std::unordered_map<std::string_view, std::size_t> occurrences;
    // Counted without surrounding spaces and tabs, so a running header is recognised even when its
    // indentation differs between pages.
    for (const std::string_view line : lines) ++occurrences[TextLines::trimmedHorizontal(line)];
    std::unordered_set<std::string_view> running;
    for (const auto& [line, count] : occurrences) {
        // A line is dropped, in all its places, when it occurs at least three times, has 8 to 80
        // characters and holds a letter. A repeated rule of dashes therefore stays. Counting up to
        // 81 is enough to tell that a line is too long.
        if (count < 3) continue;
        const std::size_t length = UnicodeText::characterCount(line, 81);
        if (length < 8 || length > 80) continue;
        bool hasLetter = false;
        for (std::size_t position = 0; position < line.size() && !hasLetter;)
            hasLetter = TextLines::isLetter(UnicodeText::nextScalar(line, position));
        if (hasLetter) running.insert(line);
    }
    if (!running.empty()) {
        std::erase_if(lines, [&](std::string_view line) { return running.contains(TextLines::trimmedHorizontal(line)); });
    }

    // Words are joined before unwrapping, which would turn the break after a hyphen into a space
    // and leave "exam- ple".
    return normalize(unwrap(joinHyphenatedWords(TextLines::joined(lines))));
}

} // namespace BrevitorKit::TextCleanup
