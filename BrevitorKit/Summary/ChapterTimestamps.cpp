/*
 * Scans a text once for bracket pairs and converts what they enclose to seconds, then uses the
 * same scan on a summary and its source to find times only the summary has. Both sides are
 * compared as numbers, not as written text.
 */
#include "BrevitorKit/Summary/ChapterTimestamps.h"

#include "BrevitorKit/Input/PastedTranscript.h"
#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <set>

namespace BrevitorKit::ChapterTimestamps {

namespace {

// The longest text between brackets that is read as a time: HH:MM:SS.
constexpr std::size_t longestCandidate = 8;

} // namespace

std::vector<double> seconds(std::string_view text)
{
    // Positions below count characters, not bytes; this table maps them back to byte offsets for
    // slicing.
    const auto starts = UnicodeText::characterStarts(text);
    const auto character = [&](std::size_t index) {
        const std::size_t end = index + 1 < starts.size() ? starts[index + 1] : text.size();
        return text.substr(starts[index], end - starts[index]);
    };
    std::vector<double> times;
    std::size_t index = 0;
    while (true) {
        while (index < starts.size() && character(index) != "[") ++index;
        if (index == starts.size()) break;
        const std::size_t open = index++;
        // A "[" before the "]" belongs to the candidate; it opens nothing.
        while (index < starts.size() && character(index) != "]") ++index;
        // No "]" remains ahead, so no later "[" could be closed either.
        if (index == starts.size()) break;
        const std::size_t close = index++;
        // For "[12:31]" this is 6 - 0 - 1 = 5 characters. "[see [12:31]" holds 10 and is skipped
        // whole, inner time included.
        if (close - open - 1 > longestCandidate) continue;
        const std::size_t begin = open + 1 < starts.size() ? starts[open + 1] : text.size();
        if (const auto time = PastedTranscript::seconds(text.substr(begin, starts[close] - begin)))
            times.push_back(*time);
    }
    return times;
}

std::vector<std::string> unknown(std::string_view summary, std::string_view source)
{
    const auto sourceTimes = seconds(source);
    const std::set<double> known(sourceTimes.begin(), sourceTimes.end());
    std::vector<std::string> madeUp;
    // A made-up time that occurs twice in the summary is listed twice.
    for (const double time : seconds(summary))
        if (!known.contains(time)) madeUp.push_back(Transcript::timestamp(time));
    return madeUp;
}

} // namespace BrevitorKit::ChapterTimestamps
