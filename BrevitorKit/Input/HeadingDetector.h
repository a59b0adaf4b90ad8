#pragma once

#include <optional>
#include <string>
#include <string_view>

// Finds the headings of a plain text (a book, a paper, a report) and writes them as
// Markdown headings, so that a summary sees the document's structure. Pure functions; any
// thread.
namespace BrevitorKit::HeadingDetector {

// Whether one line looks like a heading, and at which level (1 to 4).
std::optional<int> headingLevel(std::string_view line);

// Each line that looks like a heading and stands like one (after a blank line or the end of
// a sentence, before a blank line or the start of a paragraph) becomes a Markdown heading.
// A text that already has Markdown headings comes back unchanged.
std::string promoteHeadings(std::string_view text);

} // namespace BrevitorKit::HeadingDetector
