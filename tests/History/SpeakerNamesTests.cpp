/*
 * Checks two text steps: finding "Speaker N" labels and replacing them with given names, and
 * splitting a long text into parts that stay within a token estimate. The label tests feed labels
 * and apply near misses, names with special characters and very long inputs. The part tests build
 * texts whose token counts straddle the limit, and hold count to the number of parts split
 * returns.
 */
#include "BrevitorKit/History/MinutesParts.h"
#include "BrevitorKit/History/SpeakerNames.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <gmock/gmock.h>

using namespace BrevitorKit;
using ::testing::ElementsAre;

TEST(SpeakerNames, LabelsInOrderOfFirstAppearance)
{
    EXPECT_THAT(SpeakerNames::labels("Speaker 2: hi. Speaker 1: yes. Speaker 2: no. Speaker 12 too"),
                ElementsAre("Speaker 2", "Speaker 1", "Speaker 12"));
    // Near misses: lower case, no space, a letter right after the digit, a letter right before the
    // word, and two spaces.
    EXPECT_TRUE(SpeakerNames::labels("speaker 1, Speaker1, Speaker 1a, XSpeaker 1, Speaker  1").empty());
    EXPECT_TRUE(SpeakerNames::labels("").empty());
    EXPECT_THAT(SpeakerNames::labels("(Speaker 3)\nSpeaker 4."), ElementsAre("Speaker 3", "Speaker 4"));
}

TEST(SpeakerNames, ApplyReplacesLabelsThatHaveNames)
{
    const std::string text = "Speaker 1: hi. Speaker 10: hey. Speaker 2: yo. Speaker 1 again.";
    // "Speaker 1" must not match inside "Speaker 10", and the name loses its outer white space
    // before it is inserted.
    EXPECT_EQ(SpeakerNames::apply({{"Speaker 1", "  Ana\t"}}, text),
              "Ana: hi. Speaker 10: hey. Speaker 2: yo. Ana again.");
    // A name that is blank once trimmed counts as no name, so the label stays.
    EXPECT_EQ(SpeakerNames::apply({{"Speaker 1", " "}, {"Speaker 2", "\t"}}, text), text);
    EXPECT_EQ(SpeakerNames::apply({}, text), text);
    // A name holding a label is not replaced again.
    EXPECT_EQ(SpeakerNames::apply({{"Speaker 1", "Speaker 2"}, {"Speaker 2", "Ben"}}, "Speaker 1, Speaker 2"),
              "Speaker 2, Ben");
}

TEST(SpeakerNames, NamesAreInsertedLiterally)
{
    // These would be group references or escapes in a regex replacement string; they must come out
    // unchanged.
    for (const std::string name : {"$1", "$0", "\\1", "a\\b", "$", "\\"})
        EXPECT_EQ(SpeakerNames::apply({{"Speaker 1", name}}, "[Speaker 1]"), "[" + name + "]") << name;
}

TEST(SpeakerNames, HostileTextsStayLinear)
{
    std::string many;
    for (int index = 0; index < 50000; ++index) many += "Speaker 1 ";
    EXPECT_EQ(SpeakerNames::labels(many).size(), 1u);
    // "Speaker 1 " becomes "A ", two bytes for each of the 50000 repeats.
    EXPECT_EQ(SpeakerNames::apply({{"Speaker 1", "A"}}, many).size(), 50000u * 2);
    // A mebibyte of possible label starts, then bytes that are not valid UTF-8; the label after
    // them must still be found.
    const std::string junk = std::string(1 << 20, 'S') + "\xff\xc3 Speaker 7";
    EXPECT_THAT(SpeakerNames::labels(junk), ElementsAre("Speaker 7"));
}

TEST(MinutesParts, SplitsLinesIntoPartsWithinTheEstimate)
{
    EXPECT_TRUE(MinutesParts::split("").empty());
    EXPECT_TRUE(MinutesParts::split(" \t\n\r\n \n").empty());
    // Blank lines are dropped and "\r\n" ends a line, but a kept line holds on to its trailing
    // space or leading tab.
    EXPECT_THAT(MinutesParts::split("one\n\n  \ntwo \r\n\tthree"), ElementsAre("one\ntwo \n\tthree"));

    // 4 Latin scalars are one token: 40000 and 20000 tokens do not fit one part.
    const std::string a(160000, 'a'), b(80000, 'b'), c(300000, 'c');
    ASSERT_EQ(TokenEstimate::tokens(a), 40000);
    EXPECT_THAT(MinutesParts::split(a + "\n" + b), ElementsAre(a, b));
    // 20000 and 20000 tokens stay below the limit of 55000, so both lines share a part.
    EXPECT_THAT(MinutesParts::split(b + "\n" + b), ElementsAre(b + "\n" + b));
    // A line above the limit alone forms a part.
    EXPECT_THAT(MinutesParts::split("x\n" + c + "\ny"), ElementsAre("x", c, "y"));
    EXPECT_EQ(MinutesParts::maxTokens, 55000);
    EXPECT_EQ(MinutesParts::maxParts, 9);
}

TEST(MinutesParts, CountsThePartsItWouldSplit)
{
    const std::string a(160000, 'a'), b(80000, 'b'), c(300000, 'c');
    for (const std::string& text : {std::string(), std::string(" \t\n\r\n \n"), std::string("one\n\n  \ntwo"),
             a + "\n" + b, b + "\n" + b, "x\n" + c + "\ny", a + "\r\n" + a + "\u2028" + a + "\n\t \n" + b})
        EXPECT_EQ(MinutesParts::count(text), MinutesParts::split(text).size()) << text.size();
}
