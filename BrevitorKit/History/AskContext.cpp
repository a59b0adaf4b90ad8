/*
 * Picks the lines of a long text that best match a question, for a given token budget. passages
 * drives the rest: lines splits the document, and if the result fits it is returned whole.
 * Otherwise windows groups the lines, score rates each group against the question's words, and the
 * best groups are taken first and then put back in document order. visitWords splits question and
 * windows alike, so their words compare directly.
 */
#include "BrevitorKit/History/AskContext.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace BrevitorKit::AskContext {

namespace {

constexpr std::int64_t windowTokens = 600;
constexpr std::size_t shortestQuestionWord = 3;
constexpr const char* omission = "\xE2\x80\xA6"; // …

const std::unordered_set<std::string_view>& stopWords()
{
    // Built on first use and only read afterwards, which keeps concurrent calls possible. Entries
    // must be lower case, because visitWords hands over lower-cased words.
    static const std::unordered_set<std::string_view> words = {"the", "and", "for", "are", "was", "were", "what",
        "when", "where", "which", "who", "why", "how", "did", "does", "this", "that", "with", "from", "about", "they",
        "them", "their", "there", "have", "has", "had", "you", "your", "say", "said", "says", "talk", "talked",
        "mention", "mentioned", "video", "recording", "lecture", "call"};
    return words;
}

bool isLetterOrNumber(char32_t scalar)
{
    // The numeric type lets in signs such as ½ besides plain digits.
    return u_isUAlphabetic(UChar32(scalar)) || u_getIntPropertyValue(UChar32(scalar), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::vector<std::string> lines(std::string_view document)
{
    std::vector<std::string> result;
    const auto keep = [&](std::string_view piece) {
        const auto line = UnicodeText::trimmed(piece);
        if (!line.empty()) result.emplace_back(line);
    };
    std::size_t lineStart = 0;
    std::size_t position = 0;
    while (position < document.size()) {
        // Kept because position moves past the newline before the line is cut; the slice must end
        // in front of it.
        const std::size_t scalarStart = position;
        const auto byte = static_cast<unsigned char>(document[position]);
        char32_t scalar;
        if (byte < 0x80) {
            scalar = byte;
            ++position;
        } else {
            scalar = UnicodeText::nextScalar(document, position);
        }
        if (UnicodeText::isNewline(scalar)) {
            keep(document.substr(lineStart, scalarStart - lineStart));
            lineStart = position;
        }
    }
    // The text after the last newline, or the whole document when it has none; keep drops it if
    // blank.
    keep(document.substr(lineStart));
    return result;
}

std::string joined(const std::vector<std::string>& lines, char separator)
{
    // One separator fewer than there are lines. The empty case is set apart because size() - 1
    // would wrap round to a huge unsigned number.
    std::size_t size = lines.empty() ? 0 : lines.size() - 1;
    for (const auto& line : lines) size += line.size();
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

// Visits each word of the text, lower-cased.
template <typename Visit> void visitWords(std::string_view text, Visit&& visit)
{
    // ASCII text needs no character tables and is lowered byte by byte. On both paths the view
    // given to visit points into a local string, so a visitor that wants to keep the word must
    // copy it.
    if (UnicodeText::isASCII(text)) {
        std::string word;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) {
                word += c;
            } else if (byte >= 'A' && byte <= 'Z') {
                word += char(byte - 'A' + 'a');
            } else if (!word.empty()) {
                visit(std::string_view(word));
                word.clear();
            }
        }
        if (!word.empty()) visit(std::string_view(word));
        return;
    }
    // A character belongs to a word when its first scalar is a letter or a number, so an accent
    // written as a combining mark stays with its letter.
    const std::string lower = UnicodeText::lowercased(text);
    const std::string_view view(lower);
    const auto starts = UnicodeText::characterStarts(view);
    std::size_t wordStart = std::string_view::npos;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        std::size_t at = starts[i];
        const bool inWord = isLetterOrNumber(UnicodeText::nextScalar(view, at));
        if (inWord && wordStart == std::string_view::npos) {
            wordStart = starts[i];
        } else if (!inWord && wordStart != std::string_view::npos) {
            visit(view.substr(wordStart, starts[i] - wordStart));
            wordStart = std::string_view::npos;
        }
    }
    // A word that runs to the end of the text has no following character to close it.
    if (wordStart != std::string_view::npos) visit(view.substr(wordStart));
}

} // namespace

std::vector<std::string> words(std::string_view text)
{
    std::vector<std::string> result;
    visitWords(text, [&](std::string_view word) { result.emplace_back(word); });
    return result;
}

std::vector<std::vector<std::string>> windows(const std::vector<std::string>& lines)
{
    std::vector<std::vector<std::string>> result;
    std::vector<std::string> current;
    std::int64_t total = 0;
    for (const auto& line : lines) {
        const std::int64_t tokens = TokenEstimate::tokens(line);
        // Compares with the room left: at a total of 550 a line of 50 tokens still joins, while
        // one of 60 starts a new window. After a single line of 700 the room is -100, so the next
        // line always opens its own window.
        if (!current.empty() && tokens > windowTokens - total) {
            result.push_back(std::move(current));
            // A moved-from vector has no specified content, so it is emptied before reuse.
            current.clear();
            total = 0;
        }
        current.push_back(line);
        total += tokens;
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::vector<double> score(const std::vector<std::string>& windowTexts, std::string_view question)
{
    // Each distinct question word, with the windows that hold it counted once each.
    std::unordered_map<std::string, std::size_t> questionWords;
    visitWords(question, [&](std::string_view word) {
        if (UnicodeText::characterCount(word) >= shortestQuestionWord && !stopWords().contains(word))
            questionWords.emplace(word, 0);
    });

    // The views point at keys of questionWords. They stay valid because no word is inserted after
    // this point and an unordered_map does not move its elements.
    std::vector<std::vector<std::string_view>> held(windowTexts.size());
    // With no usable question word each score stays 0, and passages then considers the windows
    // from the start of the document.
    if (!questionWords.empty()) {
        for (std::size_t w = 0; w < windowTexts.size(); ++w) {
            visitWords(windowTexts[w], [&](std::string_view word) {
                const auto found = questionWords.find(std::string(word));
                if (found == questionWords.end()) return;
                auto& mine = held[w];
                // A word repeated inside one window counts once, both for the window's score and
                // for the number of windows that hold it.
                if (std::find(mine.begin(), mine.end(), found->first) != mine.end()) return;
                mine.push_back(found->first);
                ++found->second;
            });
        }
    }

    // Rare words weigh more: among 10 windows, a word held by one adds ln(11 / 1.5), about 1.99,
    // and a word held by all ten adds ln(11 / 10.5), about 0.05. A weight is never negative, since
    // the count cannot exceed the number of windows.
    const double n = double(windowTexts.size());
    std::vector<double> scores(windowTexts.size(), 0.0);
    for (std::size_t w = 0; w < windowTexts.size(); ++w)
        for (const auto word : held[w])
            scores[w] += std::log((n + 1) / (double(questionWords.at(std::string(word))) + 0.5));
    return scores;
}

std::vector<std::string> passages(std::string_view document, std::string_view question, std::int64_t budget)
{
    auto all = lines(document);
    if (TokenEstimate::tokens(joined(all, '\n')) <= budget) return all;

    const auto grouped = windows(all);
    all.clear();
    std::vector<std::string> texts;
    texts.reserve(grouped.size());
    for (const auto& window : grouped) texts.push_back(joined(window, ' '));
    const auto scores = score(texts, question);
    texts.clear();

    std::vector<std::size_t> order(grouped.size());
    std::iota(order.begin(), order.end(), 0);
    // The stable sort lets the earlier window win when scores are equal.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] > scores[b]; });

    std::vector<std::size_t> chosen;
    std::int64_t used = 0;
    for (const auto index : order) {
        // A window that is too large is skipped, not the end of the search: with a budget of 1000
        // and windows of 600, 500 and 300 tokens in score order, the first and third are chosen.
        const std::int64_t tokens = TokenEstimate::tokens(joined(grouped[index], '\n'));
        // used never passes the budget, so the room left cannot overflow.
        if (tokens <= budget - used) {
            chosen.push_back(index);
            used += tokens;
        }
    }
    // Back to document order, which the gap test below relies on.
    std::sort(chosen.begin(), chosen.end());

    // Stays empty when no window fits the budget.
    std::vector<std::string> result;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // A jump in the index means windows were left out between two chosen ones: 2, 3, 7 puts
        // the mark only between 3 and 7.
        if (i > 0 && chosen[i] - chosen[i - 1] > 1) result.emplace_back(omission);
        result.insert(result.end(), grouped[chosen[i]].begin(), grouped[chosen[i]].end());
    }
    return result;
}

} // namespace BrevitorKit::AskContext
