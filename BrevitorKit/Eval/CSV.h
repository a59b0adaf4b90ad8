#pragma once

#include <string>
#include <string_view>
#include <vector>

// The runs table's text form: comma-separated cells, quoted where they must be. The four
// characters with a meaning (line feed, carriage return, double quote, comma) are ASCII, so the
// rules read UTF-8 byte by byte, and bytes that are not UTF-8 pass through unchanged.
namespace BrevitorKit::CSV {

// One line ending in a line feed. A cell holding a line feed, carriage return, double quote or
// comma is enclosed in double quotes with its double quotes doubled; any other is written bare.
std::string line(const std::vector<std::string>& cells);

// The rows of the text. A line feed, a carriage return or both end a row; a quoted stretch
// keeps them, and a quote never closed takes the rest of the text. A last line without a line
// end is still a row. Never fails; linear in the text.
std::vector<std::vector<std::string>> parse(std::string_view text);

} // namespace BrevitorKit::CSV
