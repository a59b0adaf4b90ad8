/*
 * Checks how speech, descriptions of pictures and text seen on screen are merged into one document
 * of stamped paragraphs. Entries from the three sources are put in order of time, then of kind,
 * and joined by blank lines. Screen text is filtered on the way: a line already shown by an
 * earlier moment is dropped, so what one moment prints depends on those before it. The expected
 * documents are mostly written out whole, which makes spacing and separators part of the check.
 */
#include "BrevitorKit/Capture/RecordingDocument.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;

namespace {

VisualMoment moment(double time, std::string text, FrameDecision::Use use = FrameDecision::Use::textOnly)
{
    return {time, use, std::move(text), std::nullopt};
}

Transcript transcriptWith(std::vector<Transcript::Segment> segments)
{
    Transcript made;
    made.segments = std::move(segments);
    return made;
}

// Passes screen text alone, so the expected documents hold nothing but its entries.
std::string build(const std::vector<VisualMoment>& moments)
{
    return RecordingDocument::build(std::nullopt, moments, {});
}

TEST(RecordingDocument, NothingGivesTheEmptyText)
{
    EXPECT_EQ(RecordingDocument::build(std::nullopt, {}, {}), "");
    // A transcript without segments and a moment without text add no entry, not even a stamp.
    EXPECT_EQ(RecordingDocument::build(Transcript{}, {moment(3, "")}, {}), "");
}

TEST(RecordingDocument, InterleavesSpeechDescriptionsAndScreenTextByTimeThenKind)
{
    // The first two segments share a speaker and lie half a second apart, so they become one
    // paragraph with the stamp of the first. Speakers are numbered as they appear: a is 1 and b is
    // 2.
    const auto speech
        = transcriptWith({{5, 6, "We begin.", "a"}, {6.5, 8, "With tides.", "a"}, {20, 21, "Questions?", "b"}});
    // Given out of order on purpose. The two at 5 seconds keep their input order, and the empty
    // one still gets an entry, unlike an empty screen text.
    const std::vector<FrameDescription> descriptions = {{21, "A chart."}, {5, "A title slide."}, {5, ""}};
    const std::vector<VisualMoment> moments = {moment(5, "Tides"), moment(2, "Agenda")};
    EXPECT_EQ(RecordingDocument::build(speech, moments, descriptions),
        "[0:02] On screen: Agenda\n\n"
        "[0:05] Speaker 1: We begin. With tides.\n\n"
        "[0:05] Shown: A title slide.\n\n"
        "[0:05] Shown: \n\n"
        "[0:05] On screen: Tides\n\n"
        "[0:20] Speaker 2: Questions?\n\n"
        "[0:21] Shown: A chart.");
}

TEST(RecordingDocument, OneSpeakerGivesParagraphsWithoutLabels)
{
    // The pause of two seconds starts a new paragraph although the speaker is the same. A segment
    // without a speaker doesn't count as a second one, so no labels appear.
    const auto speech
        = transcriptWith({{0, 1, "Hello.", "a"}, {3, 4, "Again.", "a"}, {5, 6, "Unnamed.", std::nullopt}});
    EXPECT_EQ(RecordingDocument::build(speech, {}, {}), "[0:00] Hello.\n\n[0:03] Again.\n\n[0:05] Unnamed.");
}

TEST(RecordingDocument, ScreenTextKeepsOnlyLinesNotSeenBefore)
{
    struct Case {
        std::string name;
        std::vector<VisualMoment> moments;
        std::string document;
    };
    // Lines are compared without case, spacing and punctuation, so "total 12" and "Total: 12" are
    // the same and the first spelling is the one printed. Lines made only of marks have nothing
    // left to compare, so they all equal one another. Stamps drop the fraction: 65.9 reads 1:05,
    // and 3725 is one hour, two minutes and five seconds.
    const std::vector<Case> cases = {
        {"lines repeating earlier ones, up to case, spacing and punctuation",
            {moment(1, "total 12\nRevenue"), moment(2, "Total: 12\n  REVENUE!  "), moment(3, "Total: 12\nCosts")},
            "[0:01] On screen: total 12 \u00B7 Revenue\n\n[0:03] On screen: Costs"},
        {"lines of one moment repeating each other", {moment(1, "Menu\nmenu\nMENU.")}, "[0:01] On screen: Menu"},
        {"every kind of line break, blank lines and edge spaces",
            {moment(1, "a\r\nb\vc\fd\re\u0085f\u2028g\u2029h\n\n \t \n\t i j \u00A0")},
            "[0:01] On screen: a \u00B7 b \u00B7 c \u00B7 d \u00B7 e \u00B7 f \u00B7 g \u00B7 h \u00B7 i j"},
        {"only the first line without letters or digits", {moment(1, "---\n***"), moment(2, "...")},
            "[0:01] On screen: ---"},
        {"letters of other scripts count", {moment(1, "Ünïcode\nüNÏCODE\n数字 1\n数字1")},
            "[0:01] On screen: Ünïcode \u00B7 数字 1"},
        {"a moment left with nothing adds no entry", {moment(1, "Slide 1"), moment(4, " slide 1 ")},
            "[0:01] On screen: Slide 1"},
        {"stamps round down, a negative time reads 0", {moment(-0.4, "early"), moment(59.99, "minute"), moment(65.9, "more")},
            "[0:00] On screen: early\n\n[0:59] On screen: minute\n\n[1:05] On screen: more"},
        {"stamps from the hour on", {moment(3600, "hour"), moment(3725, "later")},
            "[1:00:00] On screen: hour\n\n[1:02:05] On screen: later"},
    };
    for (const auto& test : cases) EXPECT_EQ(build(test.moments), test.document) << test.name;
}

// The ellipsis comes on top of the 400. In the last check 398 letters, a space and the dot fill
// the limit, so the second line is lost entirely.
TEST(RecordingDocument, LongScreenTextIsCutAtFourHundredCharacters)
{
    std::string letters;
    for (int index = 0; index < 500; ++index) letters += char('a' + index % 26);
    EXPECT_EQ(build({moment(0, letters)}), "[0:00] On screen: " + letters.substr(0, 400) + "\u2026");

    std::string exactly(400, 'x');
    EXPECT_EQ(build({moment(0, exactly)}), "[0:00] On screen: " + exactly) << "400 characters stay whole";

    // User-perceived characters: an accent joined to its letter, a flag of two scalars.
    std::string clusters;
    // Each round adds two characters as a reader sees them, but four code points and eleven bytes.
    // 300 rounds make 600 characters, and the 400 that are kept are exactly 200 rounds; counting
    // code points or bytes would cut elsewhere.
    for (int index = 0; index < 300; ++index) clusters += "e\u0301\U0001F1E9\U0001F1EA";
    const std::string document = build({moment(0, clusters)});
    const std::string prefix = "[0:00] On screen: ";
    ASSERT_EQ(document.rfind(prefix, 0), 0u);
    const std::string kept = document.substr(prefix.size());
    EXPECT_EQ(UnicodeText::characterCount(kept), 401u);
    std::string expected;
    for (int index = 0; index < 200; ++index) expected += "e\u0301\U0001F1E9\U0001F1EA";
    EXPECT_EQ(kept, expected + "\u2026");

    // Joined lines count with their separators.
    EXPECT_EQ(build({moment(0, std::string(398, 'p') + "\nqq")}), "[0:00] On screen: " + std::string(398, 'p') + " \u00B7\u2026");
}

TEST(RecordingDocument, HostileTimesAndTextGiveADocumentWithoutFaults)
{
    const double huge = 1e300;
    // These times are awkward in C++: converting a double that is out of range to an integer is
    // undefined, and NaN breaks the ordering that a sort relies on.
    const std::vector<FrameDescription> descriptions = {{huge, "far"}, {-huge, "long ago"},
        {std::numeric_limits<double>::infinity(), "never"}, {std::nan(""), "not a time"}, {7, "seven"}};
    const std::string document = RecordingDocument::build(std::nullopt, {moment(3, "caf\xC3\n\xFF\xFE ok")}, descriptions);
    EXPECT_TRUE(UnicodeText::isValidUTF8(document));
    // Searching backwards from position 0 can match only at the start, so this compares the
    // beginning. The rest is checked just for the presence of its entries, which leaves the stamps
    // and order of the extreme times open.
    EXPECT_EQ(document.rfind("[0:00] Shown: long ago\n\n[0:03] On screen: caf\xEF\xBF\xBD \u00B7 \xEF\xBF\xBD\xEF\xBF\xBD ok\n\n"
                             "[0:07] Shown: seven\n\n",
                  0),
        0u)
        << document;
    EXPECT_NE(document.find("Shown: far"), std::string::npos);
    EXPECT_NE(document.find("Shown: never"), std::string::npos);
    EXPECT_NE(document.find("Shown: not a time"), std::string::npos);
}

} // namespace
