/*
 * Checks how rows() splits a saved transcript into rows of a time in seconds and a text. A table
 * pairs short inputs with the exact rows expected, and a second test feeds very large inputs,
 * where only row counts and sizes are compared. The cases share no state.
 */
#include "Brevitor/Record/SavedTranscript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Brevitor::SavedTranscript::Row;
using Brevitor::SavedTranscript::rows;

namespace Brevitor::SavedTranscript {
// GoogleTest finds this by argument-dependent lookup, so it must stay in Row's namespace;
// otherwise a failed comparison would print a row as raw bytes.
void PrintTo(const Row& row, std::ostream* out) { *out << "{" << row.time << ", \"" << row.text << "\"}"; }
} // namespace Brevitor::SavedTranscript

TEST(SavedTranscript, ReadsTimedParagraphsBetweenBlankLines)
{
    const struct {
        const char* name;
        // A std::string can hold a NUL when built with a length, as the 10-byte case does.
        std::string text;
        std::vector<Row> expected;
    } cases[] = {
        {"four pieces, one of spaces only", "[1:05] Hello\n\n[x] Hi\n\n   \n\nPlain",
            {{65, "Hello"}, {0, "[x] Hi"}, {0, "Plain"}}},
        {"a time alone", "[1:05]", {{65, ""}}},
        {"a single line break stays in its row", "[0:02] one\ntwo", {{2, "one\ntwo"}}},
        {"the rest is trimmed of spaces and tabs only", "[0:03] \t Speaker 1: Hi \t", {{3, "Speaker 1: Hi"}}},
        {"a line break right after the time stays", "[0:04]\nnext", {{4, "\nnext"}}},
        {"hours", "[1:02:03] Late", {{3723, "Late"}}},
        {"only the first bracket counts", "[0:01] [0:09] Twice", {{1, "[0:09] Twice"}}},
        {"a bracket that never closes", "[0:05 Unclosed", {{0, "[0:05 Unclosed"}}},
        {"a time not at the start", "Said at [0:05]", {{0, "Said at [0:05]"}}},
        {"white space around the piece", " \n [0:06] Inside \n ", {{6, "Inside"}}},
        {"three line feeds cut once, the third is trimmed", "[0:01] a\n\n\n[0:02] b", {{1, "a"}, {2, "b"}}},
        {"nothing", "", {}},
        {"blank lines only", "\n\n\n\n", {}},
        {"a right-to-left text", "[0:07] \u05e9\u05dc\u05d5\u05dd", {{7, "\u05e9\u05dc\u05d5\u05dd"}}},
        {"a NUL inside", std::string("[0:08] a\0b", 10), {{8, std::string("a\0b", 3)}}},
        {"ill-formed UTF-8 is kept as it came", "[0:09] \xff\xfe", {{9, "\xff\xfe"}}},
    };
    // Hours count too: "[1:02:03]" is 3600 + 120 + 3 = 3723.
    for (const auto& c : cases)
        EXPECT_EQ(rows(c.text), c.expected) << c.name;
}

TEST(SavedTranscript, ALongTranscriptOfEmptyParagraphsGivesNoRows)
{
    std::string text;
    // Each piece adds a paragraph of two spaces, and all 100,000 must be dropped.
    for (int piece = 0; piece < 100000; ++piece)
        text += "\n\n  ";
    EXPECT_TRUE(rows(text).empty());
    // One 10 MB line is one row.
    const std::string line(10 * 1024 * 1024, 'a');
    const auto one = rows("[0:01] " + line);
    // Stops here on a wrong count, before one[0] is read.
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text.size(), line.size());
}
