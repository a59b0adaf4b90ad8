#pragma once

#include <string>
#include <string_view>

// What the judge sends its model: the grading instruction and the text that carries the two inputs.
namespace BrevitorKit::JudgePrompt {

// Eight lines joined by line feeds, without one at the end; ASCII only.
inline constexpr std::string_view system
    = "You grade a summary of a document for a busy reader. Score it from 1 to 5:\n"
      "5 = covers every main point, no errors, concise.\n"
      "4 = covers the main points with minor omissions, no factual errors.\n"
      "3 = misses an important point, or has one minor inaccuracy.\n"
      "2 = misses several main points, or has a factual error.\n"
      "1 = mostly wrong, off-topic or empty.\n"
      "A factual error (a claim the document doesn't make, or a wrong name, number or date) caps the score at 2.\n"
      "Reply with only a JSON object: {\"score\": <1-5>, \"notes\": \"<one or two sentences: the biggest problem, or "
      "'none'>\"}";

// The document and the summary, each in its tags, with nothing trimmed or escaped.
std::string user(std::string_view document, std::string_view summary);

} // namespace BrevitorKit::JudgePrompt
