/*
 * Prepares a transcript for translation in parts and puts the results back in place. Text is cut
 * into paragraphs, which are grouped greedily into parts by time and estimated tokens; a part can
 * be given the end of the one before it as context. Translated paragraphs are then fitted to the
 * originals by their stamps. The leading stamp is what both the grouping and the fitting rely on,
 * so both read it through the same function.
 */
#include "BrevitorKit/History/TranscriptParts.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/ChapterTimestamps.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <map>

namespace BrevitorKit::TranscriptParts {

std::vector<std::string> paragraphs(std::string_view text)
{
    std::vector<std::string> result;
    std::size_t from = 0;
    while (from <= text.size()) {
        const auto cut = text.find("\n\n", from);
        const auto piece = UnicodeText::trimmed(text.substr(from, cut == std::string_view::npos ? text.npos : cut - from));
        if (!piece.empty()) result.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        from = cut + 2;
    }
    return result;
}

std::optional<double> start(std::string_view paragraph)
{
    if (UnicodeText::firstCharacter(paragraph) != "[") return std::nullopt;
    const auto close = paragraph.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Only the bracket is passed on, so a time mentioned later in the paragraph is never taken for
    // its stamp.
    const auto times = ChapterTimestamps::seconds(paragraph.substr(0, close + 1));
    if (times.empty()) return std::nullopt;
    return times.front();
}

std::vector<std::vector<std::string>> split(std::string_view transcript)
{
    std::vector<std::vector<std::string>> parts;
    std::vector<std::string> current;
    std::int64_t total = 0;
    // The stamp of the part's first stamped paragraph (GCC warns falsely on an optional here).
    bool hasReference = false;
    double reference = 0;
    for (auto& paragraph : paragraphs(transcript)) {
        const std::int64_t tokens = TokenEstimate::tokens(paragraph);
        const auto stamp = start(paragraph);
        // Measured from the part's first stamp, not from the previous paragraph: with a reference
        // of 30 s, a stamp of 630 s starts a new part. Paragraphs without a stamp never trigger
        // this.
        const bool tooLate = stamp && hasReference && *stamp - reference >= maxSeconds;
        // With 4000 tokens used, a paragraph of 500 still fits and one of 501 doesn't. An empty
        // part accepts a paragraph of whatever size, since a paragraph is never cut.
        const bool tooLong = !current.empty() && tokens > maxTokens - total;
        if (tooLate || tooLong) {
            parts.push_back(std::move(current));
            current.clear();
            total = 0;
            hasReference = false;
        }
        current.push_back(std::move(paragraph));
        // A paragraph alone may pass maxTokens; the next one then closes the part.
        total = tokens > maxTokens - total ? maxTokens + 1 : total + tokens;
        // Runs after a possible cut, so the paragraph that opened a new part also sets its
        // reference if it is stamped.
        if (!hasReference && stamp) {
            hasReference = true;
            reference = *stamp;
        }
    }
    if (!current.empty()) parts.push_back(std::move(current));
    return parts;
}

std::vector<std::string> context(std::ptrdiff_t index, const std::vector<std::vector<std::string>>& parts)
{
    if (index <= 0 || std::size_t(index) > parts.size()) return {};
    const auto& previous = parts[std::size_t(index) - 1];
    // A part may hold fewer than 3 paragraphs; the limit keeps the iterator below from going
    // before its beginning.
    const std::size_t kept = std::min<std::size_t>(3, previous.size());
    return {previous.end() - std::ptrdiff_t(kept), previous.end()};
}

std::vector<std::string> merge(const std::vector<std::string>& original, const std::vector<std::string>& translated)
{
    if (original.size() == translated.size()) return translated;

    std::map<double, std::string> byTime;
    for (const auto& paragraph : translated) {
        const auto time = start(paragraph);
        if (!time) continue;
        // When several translated paragraphs share a stamp, the first is kept whole and the others
        // are added without theirs: "[1:02] A" and "[1:02] B" become "[1:02] A B".
        const auto [entry, added] = byTime.try_emplace(*time, paragraph);
        if (added) continue;
        const auto rest = MinutesText::trimmedSpacesAndTabs(std::string_view(paragraph).substr(paragraph.find(']') + 1));
        entry->second += ' ';
        entry->second += rest;
    }

    std::vector<std::string> fitted;
    fitted.reserve(original.size());
    for (const auto& paragraph : original) {
        const auto time = start(paragraph);
        const auto found = time ? byTime.find(*time) : byTime.end();
        // One original without a stamp, or with a stamp the translation lacks, gives up the whole
        // fitting: what was fitted so far is dropped and the full translation is returned as a
        // single paragraph.
        if (found == byTime.end()) {
            std::string all;
            for (std::size_t i = 0; i < translated.size(); ++i) {
                if (i > 0) all += "\n\n";
                all += translated[i];
            }
            return {all};
        }
        fitted.push_back(found->second);
    }
    return fitted;
}

} // namespace BrevitorKit::TranscriptParts
