#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Chooses the lines of a saved entry's text that best match a question, within a token budget:
// everything when it all fits, otherwise the best-scoring windows of consecutive lines, in
// document order, with a line "…" where text was left out. Pure and thread-safe.
namespace BrevitorKit::AskContext {

// The longest question in characters; the history interface sends only its first 500.
inline constexpr int maxQuestionLength = 500;
// The budget the history interface passes to passages.
inline constexpr std::int64_t budgetTokens = 18000;

std::vector<std::string> passages(std::string_view document, std::string_view question, std::int64_t budget);

// The text lower-cased and cut at every character that is neither a letter nor a number;
// repeats and order kept.
std::vector<std::string> words(std::string_view text);

// Consecutive lines grouped into windows of at most 600 tokens; a longer line is a window alone.
std::vector<std::vector<std::string>> windows(const std::vector<std::string>& lines);

// One score per window text: the weights ln((N + 1) / (df + 0.5)) of the question's words
// that the window holds. There is no sentence embedding on this system, so that term is 0.
std::vector<double> score(const std::vector<std::string>& windowTexts, std::string_view question);

} // namespace BrevitorKit::AskContext
