/*
 * Checks heading detection at two levels: headingLevel judges a single line by itself, and
 * promoteHeadings uses the lines around it to decide whether to put Markdown hashes in front. A
 * line can therefore have a level and still stay as it is in a text. The last test runs both on
 * long input.
 */
#include "BrevitorKit/Input/HeadingDetector.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(HeadingDetector, HeadingLevel)
{
    struct Case {
        std::string line;
        std::optional<int> level;
    };
    // Several pairs sit on a limit. "Chapter 1 " is 10 characters, so 70 more make 80 and pass,
    // while 71 more do not. For lines in capitals the limit is 60: seven words of 7 with their
    // spaces make 56, CHAR reaches 60 and CHARS is one too many. The line of nine words has only
    // 44 characters, so its word count is what rules it out. Letters and digits outside ASCII
    // count too, as the long s and the Arabic-Indic digits show.
    const std::vector<Case> cases = {
        {"Chapter 3", 2},
        {"CHAPTER III", 2},
        {"Scene twelve", 2},
        {"  Section 4  ", 2},
        {"\u017Fection 4", 2},
        {"PART TWO", 1},
        {"Part One", 1},
        {"Part I", 1},
        {"Book 2: The Return", 1},
        {"Chapter 12 and then ten more words that go on and on here", std::nullopt},
        {"Part Two of a story told in far too many words", std::nullopt},
        {"Chapters 3", std::nullopt},
        {"Introduction", 1},
        {"Conclusions.", 1},
        {"Appendix B", 1},
        {"Table of Contents", 1},
        {"TABLE OF CONTENTS", 1},
        {"table of contents", 1},
        {"acknowledgments", 1},
        {"Introduction to Physics", std::nullopt},
        {"2.3 Results", 2},
        {"\u0662.\u0663 Results", 2},
        {"1.2.3.4 Deep Dive", 4},
        {"1. Introduction", 1},
        {"1. The Seven Words Of This Long Title", std::nullopt},
        {"1 The Seven Words Of This Long Title", 1},
        {"3 Methods.", std::nullopt},
        {"4.1 Results and Discussion:", std::nullopt},
        {"12.5 million people", std::nullopt},
        {"123 Main Street", std::nullopt},
        {"EXECUTIVE SUMMARY", 1},
        {"WARNING", std::nullopt},
        {"FIRST, SECOND,", std::nullopt},
        {"\"QUOTED CAPITALS\"", std::nullopt},
        {"\u00ABQUOTED CAPITALS\u00BB", std::nullopt},
        {"*BOLD CAPITALS*", std::nullopt},
        {"ONE TWO THREE FOUR FIVE SIX SEVEN EIGHT NINE", std::nullopt},
        {"EIGHTY7 WORDS07 OF07777 SEVEN77 LETTERS GIVE777 SIXTY77 CHAR", 1},
        {"EIGHTY7 WORDS07 OF07777 SEVEN77 LETTERS GIVE777 SIXTY77 CHARS", std::nullopt},
        {"ÜBER ALLES", 1},
        {"2024", std::nullopt},
        {"2024 2025", std::nullopt},
        {std::string(81, 'A'), std::nullopt},
        {"Chapter 1 " + std::string(71, 'x'), std::nullopt},
        {"Chapter 1 " + std::string(70, 'x'), 2},
        {"# Chapter 1", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"Chapter \xFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(HeadingDetector::headingLevel(c.line), c.level) << c.line;
}

// A candidate needs a fitting line on both sides. Before it may come the start, a blank line, the
// end of a sentence or another heading; after it the end, a blank line, or a line that doesn't
// read as the rest of a sentence.
TEST(HeadingDetector, PromoteHeadings)
{
    struct Case {
        std::string name;
        std::string input;
        std::string expected;
    };
    // One Markdown heading outside a fence switches promotion off for the whole text, so Chapter 1
    // stays bare above # Notes. A hash line in fenced code or a run of seven hashes doesn't count
    // as one.
    const std::vector<Case> cases = {
        {"at the top, before a blank line", "Chapter 1\n\nIt begins.", "## Chapter 1\n\nIt begins."},
        {"after a blank line, before a capital", "Text.\n\nINTRODUCTION\nThe start.", "Text.\n\n# INTRODUCTION\nThe start."},
        {"after a line ending a sentence", "It ended.\nChapter 2\n\nNext.", "It ended.\n## Chapter 2\n\nNext."},
        {"after a closing quotation mark", "\u201CGo.\u201D\nChapter 2\n\nNext.", "\u201CGo.\u201D\n## Chapter 2\n\nNext."},
        {"after a line ending with a comma", "and so,\nChapter 2\n\nNext.", "and so,\nChapter 2\n\nNext."},
        {"before a lower-case line", "Chapter 2\nthe story goes on", "Chapter 2\nthe story goes on"},
        {"at the end", "Done.\n\nAppendix A", "Done.\n\n# Appendix A"},
        {"before a digit", "Chapter 2\n1999 was a year.", "## Chapter 2\n1999 was a year."},
        {"before a block opener", "Chapter 2\n[Note] here", "## Chapter 2\n[Note] here"},
        {"before a quotation mark", "Chapter 2\n\u201CHello,\u201D she said.", "## Chapter 2\n\u201CHello,\u201D she said."},
        {"before a guillemet", "Chapter 2\n\u00ABBonjour\u00BB", "Chapter 2\n\u00ABBonjour\u00BB"},
        {"two heading lines in a row", "Part I\nChapter 1\n\nText.", "# Part I\n## Chapter 1\n\nText."},
        {"white space around a heading goes", "  Chapter 4\t\n\nText.", "## Chapter 4\n\nText."},
        {"fenced lines are never promoted", "```\nChapter 1\n```\n\nText.", "```\nChapter 1\n```\n\nText."},
        {"an existing Markdown heading leaves the text alone", "Chapter 1\n\n# Notes\n\nText.",
         "Chapter 1\n\n# Notes\n\nText."},
        {"a tab after the hashes counts", "Chapter 1\n\n##\tNotes", "Chapter 1\n\n##\tNotes"},
        {"seven hashes do not", "Chapter 1\n\n####### x", "## Chapter 1\n\n####### x"},
        {"a hash line in fenced code does not count", "```\n# comment\n```\n\nChapter 1\n\nText.",
         "```\n# comment\n```\n\n## Chapter 1\n\nText."},
        {"ill-formed UTF-8", "Chapter 1\n\nA\xFF.", "## Chapter 1\n\nA\uFFFD."},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(HeadingDetector::promoteHeadings(c.input), c.expected) << c.name;
}

TEST(HeadingDetector, LongInputStaysLinear)
{
    // A single line of a million characters, far over the length limit, must come back unchanged.
    const std::string oneLine(1 << 20, 'A');
    EXPECT_EQ(HeadingDetector::headingLevel(oneLine), std::nullopt);
    EXPECT_EQ(HeadingDetector::promoteHeadings(oneLine), oneLine);
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "Chapter 1\n";
    // Each line is a heading next to other headings, so all are promoted, and each gains the three
    // characters of "## ": 200000 bytes become 260000.
    EXPECT_EQ(HeadingDetector::promoteHeadings(many).size(), many.size() + 3 * 20000);
}

} // namespace
