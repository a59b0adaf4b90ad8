/*
 * Checks the Unicode text and regex helpers, whose positions are byte offsets into UTF-8. Some
 * tests compare fixed inputs with results worked out by hand. Others build a few hundred
 * repeatable random texts and require two routes to the same answer to agree: filtered against
 * full matching, backward against forward, walking against storing. The visiting functions hand
 * each position to a callback, whose return value decides whether the walk goes on.
 */
#include "BrevitorKit/Platform/Text/UnicodeRegex.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(UnicodeText, CharacterCount)
{
    EXPECT_EQ(UnicodeText::characterCount(""), 0u);
    EXPECT_EQ(UnicodeText::characterCount("abc"), 3u);
    // A character here is what a reader sees as one: the line end \r\n counts once, as do a letter
    // with its combining accent and a family emoji joined from several code points. Bytes that are
    // not UTF-8 count one each.
    EXPECT_EQ(UnicodeText::characterCount("a\r\nb"), 3u);
    EXPECT_EQ(UnicodeText::characterCount("e\u0301"), 1u);
    EXPECT_EQ(UnicodeText::characterCount("👩‍👩‍👧"), 1u);
    EXPECT_EQ(UnicodeText::characterCount("日本"), 2u);
    EXPECT_EQ(UnicodeText::characterCount("\xff\xfe"), 2u);
}

TEST(UnicodeText, SentenceStartsCoverTheText)
{
    const std::string text = "First one. Second one? Third!";
    // The space after a sentence belongs to that sentence: "First one. " takes 11 bytes, so the
    // next starts at 11, and "Second one? " takes 12 more, up to 23.
    EXPECT_EQ(UnicodeText::sentenceStarts(text), (std::vector<std::size_t>{0, 11, 23}));
    EXPECT_TRUE(UnicodeText::sentenceStarts("").empty());
    EXPECT_EQ(UnicodeText::sentenceStarts("no end"), (std::vector<std::size_t>{0}));
    // Offsets are bytes of the UTF-8 text.
    EXPECT_EQ(UnicodeText::sentenceStarts("Ça va. Très bien."), (std::vector<std::size_t>{0, 8}));
}

TEST(UnicodeText, TrimmedAndCharacters)
{
    // White space is meant in the Unicode sense, so the no-break space goes too, and a text of
    // nothing but an em space becomes empty.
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

TEST(UnicodeText, WellFormedReplacesEachIllFormedSequenceOnce)
{
    const std::string replacement = "\uFFFD";
    struct Case {
        std::string text;
        std::string expected;
    };
    // A sequence that starts validly but is cut short becomes one replacement, as with the two
    // bytes of the last case. Where the second byte can never follow the first, each byte is
    // replaced separately. A replacement character already in the text is kept.
    const std::vector<Case> cases = {
        {"", ""},
        {"naïve ✓ 👩‍👩‍👧 \uFFFD", "naïve ✓ 👩‍👩‍👧 \uFFFD"},
        {"caf\xe9 au lait", "caf" + replacement + " au lait"},
        {"\xe3\x81\xe3\x81", replacement + replacement},       // two cut-short sequences
        {"\xf0\x80\x80", replacement + replacement + replacement}, // no valid start of four bytes
        {"\xed\xa0\x80", replacement + replacement + replacement}, // an encoded surrogate
        {"\xc0\xaf", replacement + replacement},                  // an overlong slash
        {std::string("a\0b\xff", 4), std::string("a\0b", 3) + replacement},
        {"\xf4\x90\x80\x80", replacement + replacement + replacement + replacement}, // past U+10FFFF
        {"\xe2\x82", replacement},
    };
    for (const auto& c : cases) {
        const std::string result = UnicodeText::wellFormed(c.text);
        EXPECT_EQ(result, c.expected);
        EXPECT_TRUE(UnicodeText::isValidUTF8(result));
    }
}

TEST(UnicodeRegex, MatchesAtByteOffsets)
{
    const UnicodeRegex heading("^#{1,6}[ \\t]", UnicodeRegex::multiline);
    const std::string text = "# One\nbody é\n## Two\n#not";
    const auto found = heading.matches(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].start, 0u);
    // The offset is 14, because é takes two bytes; counted in characters it would be 13. The last
    // line has no blank after its # and is no heading.
    EXPECT_EQ(found[1].start, text.find("## Two"));

    const UnicodeRegex paragraph("\\n[ \\t]*\\n\\s*");
    const auto breaks = paragraph.matches("a\n \n\n b\n\nc");
    ASSERT_EQ(breaks.size(), 2u);
    // The first match starts at 1, and its \s* runs on over the third newline and the space,
    // ending at 6 in front of the b. Both newlines and the indent are thus one break.
    EXPECT_EQ(breaks[0].end, 6u);

    const UnicodeRegex clock("(\\d+):(\\d\\d)");
    const auto match = clock.firstMatch("at 12:31 ok");
    ASSERT_TRUE(match);
    // Group 0 is the whole match, so two pairs of parentheses give three groups. Group 1 is the
    // "12" at bytes 3 to 5.
    ASSERT_EQ(match->groups.size(), 3u);
    EXPECT_EQ(match->groups[1], (std::pair<std::size_t, std::size_t>{3, 5}));
    EXPECT_TRUE(clock.matchesWhole("1:02"));
    EXPECT_FALSE(clock.matchesWhole("x1:02"));
    EXPECT_EQ(clock.replacingMatches("1:02 and 3:04", "$2"), "02 and 04");
    // Either spelling is enough: the first needs ß to fold to two letters, the second just a
    // capital S to fold.
    EXPECT_TRUE(UnicodeRegex("straße", UnicodeRegex::caseInsensitive).contains("STRASSE") ||
                UnicodeRegex("straße", UnicodeRegex::caseInsensitive).contains("Straße"));
    EXPECT_THROW(UnicodeRegex("(unclosed"), std::invalid_argument);
}

} // namespace

namespace {

// Texts made of pieces that stress line starts, blank lines and sentence ends.
std::vector<std::string> mixedTexts()
{
    const char* parts[] = {"# ", "## ", "#x", "\n", "\r\n", " \t", "\n\n", "\n \n", "word ", "Done. ", "Why? ",
        "\u2028", "\u00a0", "é", "#", "\t", "Mr. Smith ", "\"Quoted.\" ", "日本語。"};
    std::vector<std::string> texts;
    // The fixed seed gives the same texts in every run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    std::uint32_t seed = 12345;
    for (int t = 0; t < 200; ++t) {
        std::string text;
        // Lengths run from 1 to 40 pieces, five times over the 200 texts.
        const int length = 1 + t % 40;
        for (int i = 0; i < length; ++i) {
            // The piece is picked from the upper bits, since the low bits of such a generator
            // repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            text += parts[(seed >> 16) % std::size(parts)];
        }
        texts.push_back(text);
    }
    return texts;
}

TEST(UnicodeRegex, PrefilteredMatchesEqualTheFullScan)
{
    const UnicodeRegex heading("(?m)^#{1,6}[ \\t]");
    const UnicodeRegex paragraph("\\n[ \\t]*\\n\\s*");
    for (const auto& text : mixedTexts()) {
        // The second argument is a character that every match of the pattern starts with: # for a
        // heading, a newline for a blank line. The shortcut must lose no match and add none.
        EXPECT_EQ(heading.matches(text, '#'), heading.matches(text)) << text;
        EXPECT_EQ(paragraph.matches(text, '\n'), paragraph.matches(text)) << text;
    }
}

TEST(UnicodeText, SentenceStartsFromTheEndEqualTheForwardPass)
{
    for (const auto& text : mixedTexts()) {
        std::vector<std::size_t> backwards;
        UnicodeText::visitSentenceStartsFromEnd(text, [&](std::size_t start) {
            backwards.push_back(start);
            return true;
        });
        // The visits come last sentence first, so they are reversed before the comparison.
        std::reverse(backwards.begin(), backwards.end());
        EXPECT_EQ(backwards, UnicodeText::sentenceStarts(text)) << text;
    }
    std::vector<std::size_t> visited;
    UnicodeText::visitSentenceStartsFromEnd("One. Two. Three.", [&](std::size_t start) {
        visited.push_back(start);
        // Returning false stops the walk: after 10 and 5 the sentence at 0 is not visited.
        return visited.size() < 2;
    });
    EXPECT_EQ(visited, (std::vector<std::size_t>{10, 5}));
}

} // namespace

namespace {

// Walking the boundaries finds what storing them finds, with ASCII next to every kind of joining character.
TEST(UnicodeText, WalkedBoundariesEqualTheStoredOnes)
{
    // Some pieces are halves that join across a seam, such as \r before \n, a lone accent or
    // joiner, and a single regional indicator. Cut-short UTF-8 is mixed in as well.
    const char* parts[] = {"a", "Ab. ", "\r\n", "\r", "\n", "e\u0301", "\u0301", "x\u200d", "\u200d",
        "👩‍👩‍👧", "🇩🇪🇫🇷", "\U0001F1E9", "\u0600", "1", "각", "\u1100\u1161\u11a8", "\u0915\u094d\u0937",
        "\xff", "\xe3\x81", "日本語。", "Why? ", "\u00ad", "\u0e33", " "};
    auto texts = mixedTexts();
    std::uint32_t seed = 4321;
    for (int t = 0; t < 400; ++t) {
        std::string text;
        for (int i = 0; i < 1 + t % 30; ++i) {
            seed = seed * 1664525u + 1013904223u;
            text += parts[(seed >> 16) % std::size(parts)];
        }
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        std::vector<std::size_t> characters, sentences;
        UnicodeText::visitCharacterStarts(text, [&](std::size_t start) {
            characters.push_back(start);
            return true;
        });
        UnicodeText::visitSentenceStarts(text, [&](std::size_t start) {
            sentences.push_back(start);
            return true;
        });
        // PrintToString escapes unprintable bytes, so a failing text can be read in the message.
        EXPECT_EQ(characters, UnicodeText::characterStarts(text)) << testing::PrintToString(text);
        EXPECT_EQ(sentences, UnicodeText::sentenceStarts(text)) << testing::PrintToString(text);
    }
    std::vector<std::size_t> visited;
    UnicodeText::visitCharacterStarts("ae\u0301b", [&](std::size_t start) {
        visited.push_back(start);
        return visited.size() < 3;
    });
    // The accent adds two bytes to the e at 1, so the b starts at 4.
    EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1, 4}));
}

} // namespace
