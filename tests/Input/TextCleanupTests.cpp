#include "BrevitorKit/Input/TextCleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

// A line of lower-case words exactly `length` characters long, ending in a letter.
std::string wordsLine(std::size_t length, char letter = 'w')
{
    std::string line;
    while (line.size() < length) line += (line.size() % 6 == 5) ? ' ' : letter;
    if (line.back() == ' ') line.back() = letter;
    return line;
}

std::string filledLines(std::size_t count, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += wordsLine(length) + "\n";
    return text;
}

struct TextCase {
    std::string name;
    std::string input;
    std::string expected;
};

TEST(TextCleanup, Normalize)
{
    const std::vector<TextCase> cases = {
        {"line ends", "one\r\ntwo\rthree", "one\ntwo\nthree\n"},
        {"a lone carriage return after another", "a\r\r\nb", "a\n\nb\n"},
        {"white space only", " \t\n  \r\n\t ", ""},
        {"empty", "", ""},
        {"blank runs and ends", "\n\n  \nfirst\n\n\n\n  \n\t\nsecond\n\n\n", "first\n\nsecond\n"},
        {"indentation and runs", "    indented  code\t\there   \nnext", "    indented code here\nnext\n"},
        {"other white space after the indentation stays", "a\u3000\u3000b", "a\u3000\u3000b\n"},
        {"fences untouched", "```\n  keep   these  \n\n\n\n```\nafter  it  ", "```\n  keep   these  \n\n\n\n```\nafter it\n"},
        {"an indented fence is no fence", " ```\nx   y\n\n\n ```", " ```\nx y\n\n ```\n"},
        {"an unclosed fence runs to the end", "```\na   b  \n\n\n", "```\na   b  \n"},
        {"no-break spaces", "a\u00A0b\u202Fc", "a b c\n"},
        {"soft hyphen and invisible characters", "co\u00ADop\u200B\u200C\u200D\u2060\uFEFFerate", "cooperate\n"},
        {"ill-formed UTF-8", "caf\xC3 \xFF!", "caf\uFFFD \uFFFD!\n"},
        {"a replacement character stays", "a\uFFFDb", "a\uFFFDb\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCleanup::normalize(c.input), c.expected) << c.name;
}

TEST(TextCleanup, FencedLines)
{
    const std::vector<std::string_view> text = {"a", "```", "b", "```", "c", "```", "d"};
    EXPECT_EQ(TextCleanup::fencedLines(text), (std::vector<bool>{false, true, true, true, false, true, true}));
    EXPECT_TRUE(TextCleanup::fencedLines({}).empty());
}

TEST(TextCleanup, IsHardWrapped)
{
    struct Case {
        std::string name;
        std::string text;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"19 lines of 70", filledLines(19, 70), false},
        {"20 lines of 70", filledLines(20, 70), true},
        {"blank lines do not count", filledLines(10, 70) + "\n  \n" + filledLines(9, 70), false},
        {"median 49", filledLines(20, 49), false},
        {"median 50", filledLines(20, 50), true},
        {"median 80", filledLines(20, 80), true},
        {"median 81", filledLines(20, 81), false},
        {"2 lines over 85", filledLines(18, 70) + filledLines(2, 90), true},
        {"3 lines over 85", filledLines(17, 70) + filledLines(3, 90), false},
        {"lengths count characters",
            [] {
                std::string text;
                std::string line;
                for (int i = 0; i < 70; ++i)
                    line += "e\u0301";
                for (int i = 0; i < 20; ++i)
                    text += line + "\n";
                return text;
            }(),
            true},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCleanup::isHardWrapped(c.text), c.expected) << c.name;
}

TEST(TextCleanup, UnwrapJoinsAndRefuses)
{
    const std::string a = wordsLine(60, 'a');
    const std::string b = wordsLine(60, 'b');
    const std::vector<TextCase> cases = {
        {"two ordinary lines", a + "\n" + b, a + " " + b},
        {"the next line loses its leading white space", a + "\n  " + b, a + " " + b},
        {"a line of typical length ending a sentence", a + ".\n" + b, a + ". " + b},
        {"blank lines separate paragraphs", a + "\n\n" + b, a + "\n\n" + b},
        {"a dash item", a + "\n- " + b, a + "\n- " + b},
        {"an asterisk item", a + "\n* " + b, a + "\n* " + b},
        {"a bullet item", a + "\n\u2022 " + b, a + "\n\u2022 " + b},
        {"a numbered item", a + "\n12. " + b, a + "\n12. " + b},
        {"a parenthesised item", a + "\n3) " + b, a + "\n3) " + b},
        {"a dash without a space joins", a + "\n-" + b, a + " -" + b},
        {"a Markdown heading next", a + "\n# " + b, a + "\n# " + b},
        {"a Markdown heading before", "## Notes\n" + b, "## Notes\n" + b},
        {"a quotation next", a + "\n> " + b, a + "\n> " + b},
        {"a quotation before", "> " + a + "\n" + b, "> " + a + "\n" + b},
        {"a heading-like line next", a + "\nChapter 3\n" + b, a + "\nChapter 3\n" + b},
        {"a heading-like line before", "INTRODUCTION\n" + b, "INTRODUCTION\n" + b},
        {"four spaces", a + "\n    " + b, a + "\n    " + b},
        {"a tab", a + "\n\t" + b, a + "\n\t" + b},
        {"fenced lines", a + "\n```\n" + b + "\n```", a + "\n```\n" + b + "\n```"},
        {"a short line ending a sentence", a + "\nShort and done.\n" + b, a + " Short and done.\n" + b},
        {"a short line ending with a quotation mark", a + "\nHe said \u201Cno.\u201D\n" + b,
         a + " He said \u201Cno.\u201D\n" + b},
        {"a short line without a sentence end joins", a + "\nshort and open\n" + b, a + " short and open " + b},
        {"ill-formed UTF-8", a + "\xFF\n" + b, a + "\uFFFD " + b},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCleanup::unwrap(c.input), c.expected) << c.name;
}

TEST(TextCleanup, CleanPlainTextUnwrapsOnlyHardWrappedText)
{
    EXPECT_EQ(TextCleanup::cleanPlainText("one  line\r\nand  another  "), "one line\nand another\n");
    std::string wrapped;
    for (int i = 0; i < 20; ++i) wrapped += wordsLine(70) + "  \n";
    std::string expected;
    for (int i = 0; i < 20; ++i) expected += (i ? " " : "") + wordsLine(70);
    EXPECT_EQ(TextCleanup::cleanPlainText(wrapped), expected + "\n");
}

TEST(TextCleanup, CleanPDFText)
{
    const std::string body = wordsLine(60, 'b');
    const auto page = [](int number) { return wordsLine(60, static_cast<char>('a' + number)) + "."; };
    const auto pages = [&](const std::string& header, int count) {
        std::string text;
        for (int number = 1; number <= count; ++number)
            text += header + "\n" + page(number) + "\n\n" + std::to_string(number) + "\n";
        return text;
    };
    const std::vector<TextCase> cases = {
        {"page-number lines", "12\n" + body + "\n  Page 3  \n\npage 4 of 10\n5/9\nPAGE 6 OF 7\n\u0663\n",
         body + "\n"},
        {"numbers that are no page numbers", "12345\nPage\n3 of\n", "12345 Page 3 of\n"},
        {"a line on 3 pages", pages("Annual Report 2024", 3), page(1) + "\n\n" + page(2) + "\n\n" + page(3) + "\n"},
        {"a line on 2 pages stays", pages("Annual Report 2024", 2),
         "Annual Report 2024 " + page(1) + "\n\nAnnual Report 2024 " + page(2) + "\n"},
        {"a repeat without letters stays", pages("2024 / 2025 / 2026", 3),
         "2024 / 2025 / 2026 " + page(1) + "\n\n2024 / 2025 / 2026 " + page(2) + "\n\n2024 / 2025 / 2026 " + page(3) + "\n"},
        {"a short repeat stays", pages("Report", 3),
         "Report " + page(1) + "\n\nReport " + page(2) + "\n\nReport " + page(3) + "\n"},
        {"a repeat of 80 characters goes", pages(wordsLine(80, 'r'), 3), page(1) + "\n\n" + page(2) + "\n\n" + page(3) + "\n"},
        {"a repeat of 81 characters stays", pages(wordsLine(81, 'r'), 3),
         wordsLine(81, 'r') + " " + page(1) + "\n\n" + wordsLine(81, 'r') + " " + page(2) + "\n\n" + wordsLine(81, 'r') + " " + page(3) + "\n"},
        {"repeats compare trimmed", "  Running Header\n" + body + "\nRunning Header  \n\nRunning Header\n" + body,
         body + "\n\n" + body + "\n"},
        {"a hyphen before a lower-case letter", "the infor-\nmation age", "the information age\n"},
        {"hyphens in a row", "a-\nb-\nc and more", "abc and more\n"},
        {"letters beyond ASCII", "stra\u00DF-\nen und \u00E9-\n\u00E9t\u00E9", "stra\u00DFen und \u00E9\u00E9t\u00E9\n"},
        {"a hyphen at the end", "the end-\n", "the end-\n"},
        {"a hyphen before a blank line", "the end-\n\nnext", "the end-\n\nnext\n"},
        {"a hyphen before an upper-case letter", "the well-\nKnown way", "the well- Known way\n"},
        {"a hyphen after an upper-case letter", "the ABC-\ndef", "the ABC- def\n"},
        {"PDF text is always unwrapped", "short\nlines", "short lines\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextCleanup::cleanPDFText(c.input), c.expected) << c.name;
}

TEST(TextCleanup, HardInputStaysLinear)
{
    // A megabyte without a line break, one with only white space, and a long hard-wrapped
    // text with no blank line: each paragraph grows with every line joined to it.
    const std::string oneLine = std::string(1 << 20, 'x');
    EXPECT_EQ(TextCleanup::normalize(oneLine), oneLine + "\n");
    EXPECT_EQ(TextCleanup::cleanPDFText(oneLine), oneLine + "\n");
    EXPECT_EQ(TextCleanup::cleanPlainText(std::string(1 << 20, ' ')), "");
    EXPECT_EQ(TextCleanup::cleanPDFText(std::string(1 << 20, '\r')), "");

    const std::string wrapped = filledLines(20000, 60);
    const std::string unwrapped = TextCleanup::cleanPlainText(wrapped);
    EXPECT_EQ(unwrapped.size(), wrapped.size());
    EXPECT_EQ(unwrapped.find('\n'), unwrapped.size() - 1);

    std::string indented = std::string(1 << 20, ' ') + "x\n";
    for (int i = 0; i < 2000; ++i) indented += wordsLine(60) + "\n";
    EXPECT_EQ(TextCleanup::unwrap(indented).find('\n'), indented.size() - 1);
}

} // namespace
