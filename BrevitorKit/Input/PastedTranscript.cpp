/*
 * Recognises pasted text that has the shape of a timed transcript and turns it into segments, or
 * returns none. The text is cut into lines, the lines into time and text tokens, and the token
 * list is judged as a whole before texts are joined under their times. Tokens are views into the
 * cleaned copy that parse holds, so that copy has to outlive them, while entries own their text.
 * Only start times come from the input; end times are estimated from word counts.
 */
#include "BrevitorKit/Input/PastedTranscript.h"

#include "BrevitorKit/Platform/Language/CLD2LanguageRecognizer.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"


#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace BrevitorKit::PastedTranscript {

namespace {

constexpr std::size_t mostLeadingLines = 3;
constexpr std::size_t fewestTimestamps = 3;
constexpr std::size_t mostTextLinesPerTimestamp = 2;
// This limit and the next are in seconds.
constexpr double latestFirstTimestamp = 120;
constexpr double largestMedianGap = 60;
constexpr std::size_t soundTagCharacterLimit = 25; // brackets included, fewer than this
constexpr double wordsPerSecond = 2.5;
constexpr double shortestSpokenSpan = 2;
constexpr double spanAllowance = 1;
constexpr std::size_t languageSampleCharacters = 2000;

std::string_view trimmedOfSpacesAndTabs(std::string_view text)
{
    // The starting values are crossed on purpose: text with nothing but spaces and tabs leaves
    // begin above end and gives the empty view. A single forward pass is enough, as end moves past
    // each other scalar it meets.
    std::size_t begin = text.size(), end = 0;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        if (!UnicodeText::isSpaceOrTab(UnicodeText::nextScalar(text, position))) {
            begin = std::min(begin, start);
            end = position;
        }
    }
    return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

// Lines at every newline (LF, CR, CR LF, VT, FF, NEL, LS, PS), empty ones dropped.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> result;
    std::size_t lineStart = 0;
    for (std::size_t position = 0; position < text.size();) {
        const std::size_t start = position;
        const char32_t scalar = UnicodeText::nextScalar(text, position);
        if (!UnicodeText::isNewline(scalar)) continue;
        if (start > lineStart) result.push_back(text.substr(lineStart, start - lineStart));
        if (scalar == '\r' && position < text.size() && text[position] == '\n') ++position;
        lineStart = position;
    }
    if (lineStart < text.size()) result.push_back(text.substr(lineStart));
    return result;
}

// Keeps empty pieces, so "1::02" gives three with an empty middle one, which seconds refuses.
// Empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    auto pieces = split(text, separator);
    std::erase_if(pieces, [](std::string_view piece) { return piece.empty(); });
    return pieces;
}

// The view points into the text that was tokenised and is valid only as long as that text.
struct Token {
    std::optional<double> time; // a time token, else a text token
    std::string_view text;
};

// "0:05 Welcome back" is a time and the rest of the line.
std::optional<std::pair<double, std::string_view>> inlineTimestamp(std::string_view line)
{
    for (std::size_t position = 0; position < line.size();) {
        const std::size_t start = position;
        if (!UnicodeText::isWhiteSpaceOrNewline(UnicodeText::nextScalar(line, position))) continue;
        // Only the part before the first white space is tried as a time, so "Welcome 0:05" stays a
        // line of text.
        const auto time = seconds(line.substr(0, start));
        const auto rest = trimmedOfSpacesAndTabs(line.substr(start));
        if (!time || rest.empty()) return std::nullopt;
        return std::pair{*time, rest};
    }
    return std::nullopt;
}

// "2 minutes, 3 seconds", the spoken form some sites put under a timestamp.
bool isSpokenDuration(std::string_view line)
{
    static const std::array<std::string_view, 6> units = {"second", "seconds", "minute", "minutes", "hour", "hours"};
    const auto pieces = splitDroppingEmpty(line, ',');
    if (pieces.empty()) return false;
    for (const auto piece : pieces) {
        const auto words = splitDroppingEmpty(trimmedOfSpacesAndTabs(piece), ' ');
        if (words.size() != 2) return false;
        std::string_view number = words[0];
        // Empty words were dropped, so front() has a character to read. A lone sign leaves nothing
        // and is refused by the next check.
        if (number.front() == '+' || number.front() == '-') number.remove_prefix(1);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        if (std::find(units.begin(), units.end(), UnicodeText::lowercased(words[1])) == units.end()) return false;
    }
    return true;
}

// [Music], (applause), ♪ ♪ and the like.
bool isSoundTag(std::string_view line)
{
    const auto text = trimmedOfSpacesAndTabs(line);
    bool onlySpacesAndNotes = true;
    for (std::size_t position = 0; position < text.size() && onlySpacesAndNotes;) {
        const char32_t scalar = UnicodeText::nextScalar(text, position);
        onlySpacesAndNotes = UnicodeText::isWhiteSpaceOrNewline(scalar) || scalar == U'\u266A' || scalar == U'\u266B';
    }
    // Empty text also ends here and counts as a sound tag.
    if (onlySpacesAndNotes) return true;

    const auto starts = UnicodeText::characterStarts(text);
    // Counted in user-perceived characters, not bytes. A longer bracketed line is kept as speech.
    if (starts.size() < 2 || starts.size() >= soundTagCharacterLimit) return false;
    const auto character = [&](std::size_t index) {
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
        return text.substr(starts[index], end - starts[index]);
    };
    const auto first = character(0), last = character(starts.size() - 1);
    if (!((first == "[" && last == "]") || (first == "(" && last == ")"))) return false;
    // An inner bracket means that the outer two need not be a pair: "[Music] hello [Music]" starts
    // and ends with brackets but holds speech.
    for (std::size_t index = 1; index + 1 < starts.size(); ++index) {
        const auto inner = character(index);
        if (inner == "[" || inner == "]" || inner == "(" || inner == ")") return false;
    }
    return true;
}

std::vector<Token> tokens(std::string_view text)
{
    std::vector<Token> result;
    for (const auto rawLine : lines(text)) {
        const auto line = trimmedOfSpacesAndTabs(rawLine);
        if (line.empty()) continue;
        if (const auto time = seconds(line)) {
            result.push_back({time, {}});
        } else if (const auto inline_ = inlineTimestamp(line)) {
            // One line becomes two tokens, the same as if the time had stood on a line of its own.
            result.push_back({inline_->first, {}});
            result.push_back({std::nullopt, inline_->second});
        } else if (!result.empty() && result.back().time && isSpokenDuration(line)) {
            // Dropped only while the last token is a time; anywhere else "2 minutes" may be
            // something that was said. No token is added, so another such line straight after is
            // dropped too.
            continue;
        } else {
            result.push_back({std::nullopt, line});
        }
    }
    return result;
}

// Whether the tokens from the first time on look like a timed transcript.
bool hasTranscriptShape(const std::vector<Token>& tokens, std::size_t firstTime)
{
    std::vector<double> times;
    std::size_t texts = 0;
    for (std::size_t index = firstTime; index < tokens.size(); ++index) {
        if (tokens[index].time)
            times.push_back(*tokens[index].time);
        else
            ++texts;
    }
    // Three times allow at most six text lines. Three times also guarantee two gaps, so the median
    // below has an element to read.
    if (times.size() < fewestTimestamps || texts < 1 || texts > mostTextLinesPerTimestamp * times.size())
        return false;
    // Equal neighbouring times pass; one step backwards refuses the whole text.
    if (!std::is_sorted(times.begin(), times.end())) return false;
    if (times.front() > latestFirstTimestamp) return false;
    std::vector<double> gaps;
    for (std::size_t index = 1; index < times.size(); ++index) gaps.push_back(times[index] - times[index - 1]);
    std::sort(gaps.begin(), gaps.end());
    // The median lets a few long pauses through: gaps of 30, 50 and 600 seconds give 50 and pass.
    // With an even count the upper middle one is taken, so 10 and 90 give 90 and fail.
    return gaps[gaps.size() / 2] <= largestMedianGap;
}

struct Entry {
    double start;
    std::string text;
};

// Joins the texts that follow a time with spaces, leaving out sound tags. A time is held back
// until the next one or the end shows whether any text belongs to it.
std::vector<Entry> entries(const std::vector<Token>& tokens, std::size_t firstTime)
{
    std::vector<Entry> result;
    double pendingTime = 0;
    std::string pendingText;
    const auto close = [&] {
        // A time with no text, or with sound tags only, leaves no entry.
        if (!pendingText.empty()) result.push_back({pendingTime, std::move(pendingText)});
        // A moved-from string has an unspecified value, so it is cleared before text is added
        // again.
        pendingText.clear();
    };
    for (std::size_t index = firstTime; index < tokens.size(); ++index) {
        const auto& token = tokens[index];
        if (token.time) {
            close();
            pendingTime = *token.time;
        } else if (!isSoundTag(token.text)) {
            if (!pendingText.empty()) pendingText += ' ';
            pendingText += token.text;
        }
    }
    // No time follows the last text, so its entry is closed here.
    close();
    return result;
}

// The first `count` user-perceived characters, without breaking the whole text up.
std::string_view firstCharacters(std::string_view text, std::size_t count)
{
    // The window is in bytes: for 2000 characters it starts at 16000 and doubles until enough
    // boundaries are settled or it covers the text.
    for (std::size_t window = count * 8;; window *= 2) {
        if (window >= text.size()) {
            const auto starts = UnicodeText::characterStarts(text);
            return starts.size() > count ? text.substr(0, starts[count]) : text;
        }
        // A boundary is settled once another one follows it inside the window.
        const auto starts = UnicodeText::characterStarts(text.substr(0, window));
        if (starts.size() > count + 1) return text.substr(0, starts[count]);
    }
}

} // namespace

// Accepts minutes:seconds or hours:minutes:seconds and adds up from the left: "1:02:03" goes 1,
// 62, 3723. Anything else is none, which is how the tokeniser tells a time from text.
std::optional<double> seconds(std::string_view text)
{
    const auto pieces = split(text, ':');
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    double total = 0;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const auto piece = pieces[index];
        if (piece.empty() || piece.size() > 2) return std::nullopt;
        if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
        // The last piece needs two digits, so "1:2" is not a time.
        if (index + 1 == pieces.size() && piece.size() != 2) return std::nullopt;
        const int value = piece.size() == 1 ? piece[0] - '0' : (piece[0] - '0') * 10 + (piece[1] - '0');
        // The first piece may go past 59: "90:00" is 5400 seconds.
        if (index > 0 && value > 59) return std::nullopt;
        total = total * 60 + value;
    }
    return total;
}

std::optional<Transcript> parse(std::string_view text)
{
    // Built on the first call and shared by later ones; the language makes this initialisation
    // thread-safe.
    static const CLD2LanguageRecognizer recognizer;
    return parse(text, recognizer);
}

std::optional<Transcript> parse(std::string_view pasted, const LanguageRecognizing& recognizer)
{
    // Pasted text comes from anywhere; what the transcript keeps must store as JSON.
    const std::string text = UnicodeText::wellFormed(pasted);
    const auto all = tokens(text);
    const auto firstTime = std::find_if(all.begin(), all.end(), [](const Token& token) { return token.time.has_value(); });
    if (firstTime == all.end()) return std::nullopt;
    // A title or a few lines may come first; they are not part of the transcript.
    const auto leading = static_cast<std::size_t>(firstTime - all.begin());
    // Each token before the first time is a text line, so its index is also the number of leading
    // lines.
    if (leading > mostLeadingLines || !hasTranscriptShape(all, leading)) return std::nullopt;

    const auto timed = entries(all, leading);
    // Sound tags count as text in the shape check, so a text with nothing else gets this far and
    // has no entries.
    if (timed.empty()) return std::nullopt;

    Transcript transcript;
    std::string spoken;
    for (std::size_t index = 0; index < timed.size(); ++index) {
        const auto& entry = timed[index];
        const double words = static_cast<double>(UnicodeText::wordCount(entry.text));
        // Ten words from 0:05 take 4 seconds, plus 1, and end at 10. One word would take 0.4
        // seconds and is raised to 2, so it ends 3 after its start.
        double end = entry.start + std::max(words / wordsPerSecond, shortestSpokenSpan) + spanAllowance;
        // Cut at the next entry's start so that segments never overlap; two entries with the same
        // start leave the first with no length.
        if (index + 1 < timed.size()) end = std::min(end, timed[index + 1].start);
        transcript.segments.push_back({entry.start, end, entry.text, std::nullopt});
        if (!spoken.empty()) spoken += ' ';
        spoken += entry.text;
    }
    transcript.language =
        recognizer.dominantLanguage(firstCharacters(spoken, languageSampleCharacters)).value_or("und");
    // The last segment has the latest end, because each earlier one stops at or before its
    // successor's start. The duration is therefore an estimate too.
    transcript.duration = transcript.segments.back().end;
    return transcript;
}

} // namespace BrevitorKit::PastedTranscript
