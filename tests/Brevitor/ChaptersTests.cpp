/*
 * A summary is plain text from which two things are read independently: lines that open with a
 * time in brackets become chapters with a start in seconds, a title and a detail, and the first
 * "In short:" line gives the overview. Lines that fit neither are skipped without an error. The
 * tables pin down trimming, separators and odd Unicode, and the last test repeats the reading on
 * very large input.
 */
#include "Brevitor/Controller/Chapters.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using Chapters::Chapter;

TEST(Chapters, ReadsChapterLines)
{
    struct Case {
        std::string text;
        std::vector<Chapter> chapters;
    };
    // The time is turned into seconds: 1:05:30 is 3600 + 300 + 30 = 3930. The rest is trimmed
    // first and then cut at the first " - " with plain spaces. So "- Detail" has no separator left
    // and stays a title, while "- - x" is cut into "-" and "x". Chapters keep the order of the
    // text, repeats included; they are neither sorted nor merged.
    const std::vector<Case> cases = {
        {"[0:00] Intro - Welcome - overview", {{0, "Intro", "Welcome - overview"}}},
        {"  [1:05:30]   Deep dive  ", {{3930, "Deep dive", ""}}},
        {"[2:10]Setup", {{130, "Setup", ""}}},
        {"[1:00] - Detail", {{60, "- Detail", ""}}},
        {"[1:00] A \xe2\x80\x93 B", {{60, "A \xe2\x80\x93 B", ""}}}, // an en dash never separates
        {"[1:00] A -  - B - ", {{60, "A", "- B -"}}}, // empty pieces are kept
        {"[1:00] A - ", {{60, "A -", ""}}},
        {"[1:00]", {{60, "", ""}}},
        {"[1:00] - - x", {{60, "-", "x"}}},
        {"\t[1:00]\xe3\x80\x80Title\xc2\xa0-\xc2\xa0no cut\xe2\x80\x83", {{60, "Title\xc2\xa0-\xc2\xa0no cut", ""}}},
        {"[1:00] Title [2:00] more", {{60, "Title [2:00] more", ""}}},
        {"[0:30] b\n[0:10] a\n[0:30] b", {{30, "b", ""}, {10, "a", ""}, {30, "b", ""}}},
        {"1:00 Title", {}},
        {"[1:00 Title", {}},
        {"[abc] Title", {}},
        {"[ 1:00] Title", {}},
        {"[1:60] Title", {}},
        {"[12:345] Title", {}},
        {"**[1:00] Title**", {}},
        {"[1:00]\xcc\x81 Title", {}}, // a "]" that carries a mark is no bracket
        {"[1:00]\xcc\x81] Title", {}}, // so the time would be "1:00]\xcc\x81"
        {"[1:00] A -\xcc\x81 B", {{60, "A -\xcc\x81 B", ""}}}, // nor a "-" that carries one
        {"", {}},
        {"\n\r\n\n", {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(Chapters::parse(test.text), test.chapters) << test.text;
}

TEST(Chapters, SplitsLinesAtEveryLineBreak)
{
    const std::string lines = "In short: Plans.\n[0:00] Start - hello\n\n[1:00] End - bye\n";
    const std::vector<Chapter> expected = {{0, "Start", "hello"}, {60, "End", "bye"}};
    for (const std::string breakText :
        {"\r\n", "\r", "\v", "\f", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\r\n\r\n"}) {
        std::string text = lines;
        // The search goes on behind the inserted text. Several of the breaks contain a line feed
        // themselves, and starting again at the same place would find it for ever.
        for (auto at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + breakText.size()))
            text.replace(at, 1, breakText);
        EXPECT_EQ(Chapters::parse(text), expected) << text;
        EXPECT_EQ(Chapters::overview(text), "Plans.") << text;
    }
    EXPECT_EQ(Chapters::parse(lines), expected);
}

TEST(Chapters, ReadsTheOverviewLine)
{
    struct Case {
        std::string text;
        std::optional<std::string> overview;
    };
    // The first matching line settles the result: if nothing follows its colon there is no
    // overview, even when a later line has one. Letter case does not matter and bold marks are
    // dropped, but the words must be parted by a plain space.
    const std::vector<Case> cases = {
        {"**In short:** The team agreed on a date.", "The team agreed on a date."}, {"IN SHORT: x", "x"},
        {"  in short:x  ", "x"}, {"In short: **bold** words", "bold words"}, {"[0:00] Intro\nIn short: late", "late"},
        {"In short:\nIn short: something", std::nullopt}, {"In short: \t \nIn short: something", std::nullopt},
        {"Summary in short: x", std::nullopt}, {"In short x", std::nullopt},
        {"In short:\xcc\x81 x", std::nullopt}, // the colon carries a mark
        {"** In short: x", std::nullopt}, // trimmed before the marks go
        {"", std::nullopt}, {"In\xc2\xa0short: x", std::nullopt},
        {"\xc4\xb0n short: x", std::nullopt}, // a capital I with a dot lower-cases to "i" and a mark
    };
    for (const auto& test : cases)
        EXPECT_EQ(Chapters::overview(test.text), test.overview) << test.text;
}

TEST(Chapters, ReadsHugeAndOddSummaries)
{
    const std::string megabyte(1 << 20, 'x');
    EXPECT_EQ(
        Chapters::parse("[1:00] " + megabyte + " - " + megabyte), (std::vector<Chapter> {{60, megabyte, megabyte}}));
    EXPECT_EQ(Chapters::overview("In short: " + megabyte), megabyte);
    EXPECT_TRUE(Chapters::parse("[" + megabyte).empty());
    EXPECT_TRUE(Chapters::parse("[" + megabyte + "]").empty());
    EXPECT_TRUE(Chapters::parse(std::string(1 << 20, '[')).empty());
    EXPECT_TRUE(Chapters::parse(std::string(1 << 20, ']')).empty());

    std::string brackets;
    // Yields lines such as "][[]", full of brackets but without a time, so none may become a
    // chapter.
    for (int index = 0; index < 100000; ++index)
        brackets += "[]\n][";
    EXPECT_TRUE(Chapters::parse(brackets).empty());
    EXPECT_EQ(Chapters::overview(brackets), std::nullopt);

    std::string carriageReturns;
    for (int index = 0; index < 100000; ++index)
        carriageReturns += "[0:01] a - b\r";
    // A lone carriage return ends a line, and 100000 equal chapters all stay.
    EXPECT_EQ(Chapters::parse(carriageReturns), std::vector<Chapter>(100000, Chapter {1, "a", "b"}));

    std::string stars(1 << 20, '*');
    // Over a million marks on either side of the label must vanish and leave only the x.
    EXPECT_EQ(Chapters::overview(stars + "In short: " + stars + "x"), "x");

    // The e and its accent are two code points that must stay together in the title, and only the
    // first of the 100000 separators may cut.
    std::string accented = "[1:00] ";
    for (int index = 0; index < 100000; ++index)
        accented += "e\xcc\x81 - ";
    const auto chapters = Chapters::parse(accented);
    // Stops the test here if the count is wrong, since the next line reads the first element.
    ASSERT_EQ(chapters.size(), 1u);
    EXPECT_EQ(chapters[0].title, "e\xcc\x81");
}
