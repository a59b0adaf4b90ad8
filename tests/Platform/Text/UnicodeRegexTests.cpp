#include "BrevitorKit/Platform/Text/UnicodeRegex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

std::string unitTimes(const std::string& unit, std::size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += unit;
    return text;
}

// Loops over a megabyte of white space, past what ICU's default backtrack stack holds: every
// operation finds the one blank-line match, written with a plain "\s*" (a backtrack frame per
// character) and as a bracketed set.
TEST(UnicodeRegex, LoopsOverMegabytesOfWhiteSpace)
{
    struct Case {
        std::string name;
        std::string text;
        std::size_t start;
        std::size_t end;
    };
    const std::vector<Case> cases = {
        {"spaces", "A.\n\n" + std::string(1'000'000, ' ') + "B.", 2, 1'000'004},
        {"newlines", std::string(1'000'000, '\n'), 0, 1'000'000},
        {"ideographic spaces", "A.\n\n" + unitTimes("\u3000", 1'000'000) + "B.", 2, 3'000'004},
    };
    for (const auto* pattern : {"\\n[ \\t]*\\n\\s*", "\\n[ \\t]*\\n[\\s]*"}) {
        const UnicodeRegex paragraph(pattern);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(pattern) + " over " + c.name);
            const auto all = paragraph.matches(c.text);
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].start, c.start);
            EXPECT_EQ(all[0].end, c.end);
            EXPECT_EQ(paragraph.matches(c.text, '\n'), all);
            EXPECT_EQ(paragraph.firstMatch(c.text), all[0]);
            EXPECT_EQ(paragraph.matchesWhole(c.text), c.start == 0 && c.end == c.text.size());
            EXPECT_EQ(paragraph.replacingMatches(c.text, "|"),
                c.text.substr(0, c.start) + "|" + c.text.substr(c.end));
        }
    }
}

} // namespace
