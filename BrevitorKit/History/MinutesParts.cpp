/*
 * Packs lines greedily into parts under a token limit. One walk decides where the parts end and
 * reports to two callbacks; split() builds the strings with them and count() only counts, so the
 * two cannot disagree.
 */
#include "BrevitorKit/History/MinutesParts.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

namespace BrevitorKit::MinutesParts {

namespace {

// Walks the parts of `text`: `line(text)` for each line kept, `close()` after each part.
template <typename Line, typename Close> void walk(std::string_view text, Line&& line, Close&& close)
{
    bool holdsLines = false;
    std::int64_t running = 0;
    for (const auto kept : MinutesText::lines(text)) {
        if (MinutesText::trimmedSpacesAndTabs(kept).empty()) continue;
        const auto tokens = TokenEstimate::tokens(kept);
        // Lines of 30000, 20000 and 10000 tokens give two parts, since 50000 + 10000 exceeds
        // 55000; a sum of exactly 55000 still fits. holdsLines keeps an oversized first line from
        // closing an empty part before it.
        if (holdsLines && running + tokens > maxTokens) {
            close();
            holdsLines = false;
            running = 0;
        }
        line(kept, holdsLines);
        holdsLines = true;
        running += tokens;
    }
    if (holdsLines) close();
}

} // namespace

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> parts;
    std::string current;
    walk(
        text,
        [&](std::string_view line, bool joined) {
            if (joined) current += '\n';
            current.append(line);
        },
        [&] {
            parts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next part
            // is built.
            current.clear();
        });
    return parts;
}

std::size_t count(std::string_view text)
{
    std::size_t parts = 0;
    walk(
        text, [](std::string_view, bool) {}, [&] { ++parts; });
    return parts;
}

} // namespace BrevitorKit::MinutesParts
