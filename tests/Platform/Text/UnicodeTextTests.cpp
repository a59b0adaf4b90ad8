#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(UnicodeText, CharacterCount)
{
    EXPECT_EQ(UnicodeText::characterCount(""), 0u);
    EXPECT_EQ(UnicodeText::characterCount("abc"), 3u);
    EXPECT_EQ(UnicodeText::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(UnicodeText::characterCount("e\u0301"), 1u);
    EXPECT_EQ(UnicodeText::characterCount("👩‍👩‍👧"), 1u);
    EXPECT_EQ(UnicodeText::characterCount("日本"), 2u);
    EXPECT_EQ(UnicodeText::characterCount("\xff\xfe"), 2u);
}

TEST(UnicodeText, SentenceStartsCoverTheText)
{
    const std::string text = "First one. Second one? Third!";
    EXPECT_EQ(UnicodeText::sentenceStarts(text), (std::vector<std::size_t>{0, 11, 23}));
    EXPECT_TRUE(UnicodeText::sentenceStarts("").empty());
    EXPECT_EQ(UnicodeText::sentenceStarts("no end"), (std::vector<std::size_t>{0}));
    // Offsets are bytes of the UTF-8 text.
    EXPECT_EQ(UnicodeText::sentenceStarts("Ça va. Très bien."), (std::vector<std::size_t>{0, 8}));
}

TEST(UnicodeText, TrimmedAndCharacters)
{
    EXPECT_EQ(UnicodeText::trimmed(" \t\n hi there \u00a0\r\n"), "hi there");
    EXPECT_EQ(UnicodeText::trimmed("\u2003"), "");
    EXPECT_EQ(UnicodeText::trimmed(""), "");
    EXPECT_EQ(UnicodeText::firstCharacter("e\u0301te"), "e\u0301");
    EXPECT_EQ(UnicodeText::lastCharacter("fin!"), "!");
    EXPECT_EQ(UnicodeText::lastCharacter(""), std::nullopt);
    EXPECT_TRUE(UnicodeText::isUppercase(U'Ä'));
    EXPECT_FALSE(UnicodeText::isUppercase(U'ä'));
    EXPECT_TRUE(UnicodeText::isNumeric(U'7'));
    EXPECT_TRUE(UnicodeText::isNumeric(U'\u0663'));
    EXPECT_EQ(UnicodeText::lowercased("ÄBC"), "äbc");
}

TEST(UnicodeRegex, MatchesAtByteOffsets)
{
    const UnicodeRegex heading("^#{1,6}[ \\t]", UnicodeRegex::multiline);
    const std::string text = "# One\nbody é\n## Two\n#not";
    const auto found = heading.matches(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].start, 0u);
    EXPECT_EQ(found[1].start, text.find("## Two"));

    const UnicodeRegex paragraph("\\n[ \\t]*\\n\\s*");
    const auto breaks = paragraph.matches("a\n \n\n b\n\nc");
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0].end, 6u);

    const UnicodeRegex clock("(\\d+):(\\d\\d)");
    const auto match = clock.firstMatch("at 12:31 ok");
    ASSERT_TRUE(match);
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->groups[1], (std::pair<std::size_t, std::size_t>{3, 5}));
    EXPECT_TRUE(clock.matchesWhole("1:02"));
    EXPECT_FALSE(clock.matchesWhole("x1:02"));
    EXPECT_EQ(clock.replacingMatches("1:02 and 3:04", "$2"), "02 and 04");
    EXPECT_TRUE(UnicodeRegex("straße", UnicodeRegex::caseInsensitive).contains("STRASSE") ||
                UnicodeRegex("straße", UnicodeRegex::caseInsensitive).contains("Straße"));
    EXPECT_THROW(UnicodeRegex("(unclosed"), std::invalid_argument);
}

} // namespace
