/*
 * Turns a stamped transcript into numbered SubRip entries. Paragraphs first become cues, each with
 * a start time and a text without its speaker label. A cue then gets a time span from its length
 * and from the cue after it, its text is cut into pieces, and the pieces share that span. Cues
 * keep the transcript's order and are not sorted by time.
 */
#include "BrevitorKit/History/Subtitles.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/History/TranscriptParts.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace BrevitorKit::Subtitles {

namespace {

constexpr double lastCueSeconds = 6;
constexpr double charactersPerSecond = 12;
constexpr double extraSeconds = 2;
constexpr double shortestSeconds = 1;
constexpr std::size_t longestLabel = 13;
constexpr std::size_t longestPiece = 84;

struct Cue {
    double start;
    std::string text;
};

std::string_view withoutSpeakerLabel(std::string_view text)
{
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return text;
    const auto label = text.substr(0, colon);
    // "Speaker " takes 8 of the 13 characters, which leaves 5 for the rest of the label. With more
    // than that before the colon, the words count as speech and stay.
    if (!label.starts_with("Speaker ") || UnicodeText::characterCount(label) > longestLabel) return text;
    return MinutesText::trimmedSpacesAndTabs(text.substr(colon + 1));
}

std::vector<Cue> cues(std::string_view transcript)
{
    std::vector<Cue> result;
    for (const auto& paragraph : TranscriptParts::paragraphs(transcript)) {
        const auto stamp = TranscriptParts::start(paragraph);
        if (!stamp) continue;
        const std::string_view view(paragraph);
        // A paragraph with a stamp has a ']', so the search finds one and the text starts right
        // after the stamp.
        const auto text = withoutSpeakerLabel(MinutesText::trimmedSpacesAndTabs(view.substr(view.find(']') + 1)));
        if (!text.empty()) result.push_back({*stamp, std::string(text)});
    }
    return result;
}

// "%02d:%02d:%02d,%03d" of the time in whole milliseconds, halves away from zero; hours take
// as many digits as they need, and a time beyond what 64 bits of milliseconds hold is held there.
std::string clockTime(double seconds)
{
    const double milliseconds = std::round(seconds * 1000);
    constexpr double limit = 9.2e18;
    // NaN is tested first because it fails both comparisons, and converting it or an out-of-range
    // double to an integer is undefined behaviour.
    const std::int64_t m = std::isnan(milliseconds) ? 0
        : milliseconds >= limit                     ? std::int64_t(limit)
        : milliseconds <= -limit                    ? -std::int64_t(limit)
                                                    : std::int64_t(milliseconds);
    // For 3661.5 s, m is 3661500: 1 hour, 61 - 60 = 1 minute, 3661 - 3660 = 1 second and 500 left
    // over, giving "01:01:01,500".
    const std::int64_t hours = m / 3600000;
    char text[64];
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64 ",%03" PRId64, hours,
        m / 60000 - hours * 60, m / 1000 - (m / 60000) * 60, m % 1000);
    return text;
}

} // namespace

std::vector<std::string> chunks(std::string_view text)
{
    std::vector<std::string> pieces;
    std::string piece;
    std::size_t pieceLength = 0;
    std::size_t from = 0;
    // Reaching text.size() is allowed: after a trailing space the last word is empty and is
    // skipped, as are the empty words between doubled spaces.
    while (from <= text.size()) {
        const auto space = text.find(' ', from);
        const auto word = text.substr(from, space == std::string_view::npos ? text.npos : space - from);
        if (!word.empty()) {
            const std::size_t length = UnicodeText::characterCount(word);
            // The 1 is the joining space. After 80 characters a word of 3 still fits (84), while a
            // word of 4 would make 85 and opens a new piece. An empty piece takes a word of
            // whatever length, so a long word is never split.
            if (!piece.empty() && pieceLength + 1 + length > longestPiece) {
                pieces.push_back(std::move(piece));
                piece.clear();
                pieceLength = 0;
            }
            if (!piece.empty()) {
                piece += ' ';
                ++pieceLength;
            }
            piece += word;
            pieceLength += length;
        }
        if (space == std::string_view::npos) break;
        from = space + 1;
    }
    if (!piece.empty()) pieces.push_back(std::move(piece));
    return pieces;
}

std::string srt(std::string_view transcript, std::optional<double> duration)
{
    const bool hasDuration = duration && std::isfinite(*duration);
    const double length = hasDuration ? *duration : 0;
    const auto all = cues(transcript);
    std::string result;
    std::size_t number = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& cue = all[i];
        // The next cue's start is the limit; the last cue has none and uses the duration, or 6 s
        // after its own start.
        const double end = i + 1 < all.size() ? all[i + 1].start : hasDuration ? length : cue.start + lastCueSeconds;
        const double characters = double(UnicodeText::characterCount(cue.text));
        // The minimum is applied last and so wins over the limit. A cue at 10 s with 24 characters
        // wants 10 + 2 + 2 = 14 s; if the next starts at 20 s the span is 4 s, but if it starts at
        // 10.4 s the span is still 1 s.
        const double span =
            std::max(std::min(cue.start + characters / charactersPerSecond + extraSeconds, end), cue.start + shortestSeconds)
            - cue.start;

        const auto pieces = chunks(cue.text);
        std::vector<double> lengths;
        double total = 0;
        // The total is summed from the pieces, not taken from the cue text, because the spaces at
        // the cuts are gone; this way the shares add up to the full span.
        for (const auto& piece : pieces) total += lengths.emplace_back(double(UnicodeText::characterCount(piece)));
        double from = cue.start;
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            // With a span of 8 s, pieces of 84 and 28 characters get 6 s and 2 s. Each piece
            // starts where the one before it ended, so no gap opens inside a cue.
            const double to = from + span * lengths[p] / total;
            if (number > 0) result += '\n';
            // The number counts pieces across the whole transcript, not cues, so it runs on
            // without restarting.
            result += std::to_string(++number);
            result += '\n';
            result += clockTime(from);
            result += " --> ";
            result += clockTime(to);
            result += '\n';
            result += pieces[p];
            result += '\n';
            from = to;
        }
    }
    return result;
}

} // namespace BrevitorKit::Subtitles
