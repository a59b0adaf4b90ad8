#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Pure text operations that turn pasted text, plain-text and Markdown files, web-page text
// and PDF text into clean, stable text for summarising. Lengths count user-perceived
// characters; ill-formed UTF-8 reads as U+FFFD. Every operation may run on any thread.
namespace BrevitorKit::TextCleanup {

// The characters that end a sentence.
inline constexpr std::array<std::string_view, 8> sentenceEnds = {
    ".", "!", "?", ":", "\"", "\u201D", "\u2019", ")"};

// One line-ending convention, invisible characters removed, runs of spaces inside lines
// collapsed, at most one blank line in a row, fenced code untouched, exactly one "\n" at the
// end; the empty text when nothing is left.
std::string normalize(std::string_view text);

// Normalised, and unwrapped and normalised again when hard-wrapped.
std::string cleanPlainText(std::string_view text);

// For text taken page by page out of a PDF: page numbers, running headers and footers and
// hyphens at line ends go, then the text is unwrapped and normalised.
std::string cleanPDFText(std::string_view text);

// Whether the paragraphs were broken into short lines of similar length.
bool isHardWrapped(std::string_view text);

// Joins the lines of each paragraph with one space; never joins headings, list items,
// quotations, indented code or fenced code.
std::string unwrap(std::string_view text);

// For each line, whether it is a fence line or lies between an opening and a closing fence
// line; a fence never closed runs to the end.
std::vector<bool> fencedLines(const std::vector<std::string_view>& lines);

} // namespace BrevitorKit::TextCleanup
