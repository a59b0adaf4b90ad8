#pragma once

#include <string>
#include <string_view>
#include <vector>

// The transcript text saved with a history entry, read back as timed rows: paragraphs that each
// begin with a bracketed time, separated by blank lines. Without Qt, so that the history views
// and the fuzz target share it.
namespace Brevitor::SavedTranscript {

struct Row {
    double time = 0; // seconds from the start of the recording
    std::string text;

    bool operator==(const Row&) const = default;
};

// One row per piece between blank lines ("\n\n"; a single line break does not cut), trimmed at
// both ends: a piece that begins with a bracketed time gives that time and the rest after the
// "]" (trimmed of spaces and tabs, not of line breaks); any other piece that is not empty gives
// 0 and the piece. Never fails; linear in the text's length.
std::vector<Row> rows(std::string_view text);

} // namespace Brevitor::SavedTranscript
