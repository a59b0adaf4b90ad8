/*
 * Feeds drawn pictures with chosen times into a FrameFunnel and checks what becomes of each one. A
 * skipped picture is returned by add at once, while a kept one waits as a candidate until a later
 * minute begins or finish is called, and only then gets its use. That is why an empty result from
 * add means "kept" throughout these tests. Text recognition is replaced by ScriptedReader, whose
 * call numbers show when the funnel reads and where a failure strikes. Some tests also replace the
 * search for a changed region, so that its calls can be counted and its answer is known.
 */
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "support/DrawnPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;
using Use = FrameDecision::Use;
using ReadText = FrameFunnel::ReadText;

namespace {

// A text reader whose answers are set per picture or per call, and that fails on chosen calls.
class ScriptedReader {
public:
    // The key is the address of the pixel buffer and not its content. An equal picture in another
    // buffer won't be found, and the registered picture must stay alive while it is used.
    std::map<const void*, ReadText> byPicture;
    // Calls are numbered from 1. An answer set for a call goes before one set for the picture.
    std::map<int, ReadText> byCall;
    std::set<int> failing;
    int calls = 0;

    // The function refers to this object, so the ScriptedReader must outlive the funnel that uses
    // it. The tests declare it first for that reason.
    FrameFunnel::TextReader reader()
    {
        return [this](const Image& picture, std::stop_token) {
            // Counting comes before the failure check, so a failing call uses up its number and
            // the next call gets the following one.
            ++calls;
            if (failing.contains(calls)) throw std::runtime_error("recognition failed");
            if (const auto found = byCall.find(calls); found != byCall.end()) return found->second;
            if (const auto found = byPicture.find(picture.pixels().get()); found != byPicture.end()) return found->second;
            // A picture without a script reads as one without text.
            return ReadText{};
        };
    }
};

// With a coverage of 0.4 and a confidence of 0.95 this passes the default rule for text screens,
// whose limits are 0.15 and 0.9.
const ReadText textScreen{"one line\ntwo lines\nthree lines\nfour lines", 0.4, 4, 0.95};

// Distinct pictures: a dark block whose place and size follow k.
Image blocks(int k)
{
    // For k = 0 the block is 20 wide at (10, 10), for k = 1 it is 27 wide at (57, 39). The largest
    // possible place and size end at 318 and 178, so for k from 0 up the block stays inside the
    // 320 by 180 picture.
    const int size = 20 + (k * 7) % 30;
    return Drawn::withBlock(Image::filled(320, 180, 255, 255, 255), 10 + (k * 47) % 260, 10 + (k * 29) % 120, size, size,
                            20, 20, 20);
}

// With the region off, a picture can only be kept for its whole print or its text. Tests of those
// two rules use this so that the comparison of parts doesn't interfere.
FrameFunnelSettings withoutRegion()
{
    FrameFunnelSettings settings;
    settings.region.reset();
    return settings;
}

std::vector<Use> uses(const std::vector<FrameDecision>& decisions)
{
    std::vector<Use> result;
    for (const auto& decision : decisions)
        result.push_back(decision.use);
    return result;
}

std::vector<double> times(const std::vector<FrameDecision>& decisions)
{
    std::vector<double> result;
    for (const auto& decision : decisions)
        result.push_back(decision.time);
    return result;
}

} // namespace

TEST(FrameFunnel, KeepRules)
{
    const auto a = blocks(0), b = blocks(1), blank = Image::filled(320, 180, 40, 40, 40);
    struct Step {
        const Image* picture;
        double time;
        std::vector<Use> out;   // what the call returns (here never a new minute)
        bool distance;          // whether a returned decision has a distance
    };
    // Times count from the last kept picture. The picture b at 1.4 is 0.9 s after a and is skipped
    // despite its change, while at 1.5 the gap is exactly 1 s and is enough. Both 0.5 and 1.5 are
    // exact in binary, so rounding can't spoil the limit. The blank picture at 0.7 does not move
    // the start of the gap.
    const std::vector<Step> steps = {
        {&blank, 0, {Use::skipped}, false}, // blank: skipped, no distance, nothing kept
        {&a, 0.5, {}, false},               // the first picture is kept
        {&blank, 0.7, {Use::skipped}, false},
        {&b, 1.4, {Use::skipped}, true},    // changed, 0.9 s after: too soon
        {&b, 1.5, {}, false},               // changed, exactly 1 s after: kept
        {&b, 3, {Use::skipped}, true},      // unchanged, no other change
    };
    ScriptedReader reader;
    FrameFunnel funnel(withoutRegion(), reader.reader());
    EXPECT_EQ(funnel.lastChange(), std::nullopt);
    for (const auto& step : steps) {
        const auto out = funnel.add(*step.picture, step.time);
        EXPECT_EQ(uses(out), step.out) << "at " << step.time;
        for (const auto& decision : out) {
            EXPECT_EQ(decision.time, step.time);
            EXPECT_EQ(decision.distance.has_value(), step.distance) << "at " << step.time;
            EXPECT_EQ(decision.text, "");
            EXPECT_EQ(decision.jpeg, std::nullopt);
        }
        // A blank first picture does not count as a change, so the next one is still treated as
        // the first.
        if (step.time == 0) {
            EXPECT_EQ(funnel.lastChange(), std::nullopt);
        }
    }
    EXPECT_EQ(funnel.lastChange(), 1.5);
    const auto last = funnel.finish();
    // All steps fall into one minute, so both kept pictures were still waiting. The first has no
    // distance because there was nothing to compare it with.
    ASSERT_EQ(times(last), (std::vector<double>{0.5, 1.5}));
    EXPECT_EQ(last[0].distance, std::nullopt);
    EXPECT_GT(last[1].distance.value_or(0), 0.5);
    for (const auto& decision : last)
        EXPECT_TRUE(decision.jpeg);
    // finish hands the candidates over, so a second call has nothing left.
    EXPECT_TRUE(funnel.finish().empty());
}

// The threshold is set to the measured distance itself and then to the next smaller double. Only a
// distance above the threshold is a change, and an equal one is not.
TEST(FrameFunnel, ADistanceAtTheThresholdIsNoChange)
{
    const auto a = blocks(2), b = blocks(3);
    const double d = FeaturePrint::of(a).distance(FeaturePrint::of(b));
    for (const auto& [threshold, kept] : std::vector<std::pair<double, bool>>{{d, false}, {std::nextafter(d, 0.0), true}}) {
        auto settings = withoutRegion();
        settings.changeThreshold = threshold;
        ScriptedReader reader;
        FrameFunnel funnel(settings, reader.reader());
        funnel.add(a, 0);
        const auto out = funnel.add(b, 5);
        EXPECT_EQ(out.empty(), kept) << threshold;
        // When b was no change, add has already returned it as skipped, so only a is left for
        // finish.
        EXPECT_EQ(funnel.finish().size(), kept ? 2u : 1u);
    }
}

TEST(FrameFunnel, MinuteResolution)
{
    // Each case fills minute 0 with kept pictures and counts how they are shared out when the
    // minute closes.
    struct Case {
        const char* name;
        int pictures, textScreens; // text screens are the last ones of the minute
        std::int64_t limit;
        int described, capped, textOnly;
    };
    // Pictures take the places first, and text screens get what is left. With 5 pictures, 10 text
    // screens and a limit of 12, all 5 pictures and 7 text screens are described, and the other 3
    // become textOnly. A picture without a place is capped, but a text screen never is, since its
    // text can stand for it.
    const std::vector<Case> cases = {
        {"20 pictures and 3 text screens", 20, 3, 12, 12, 8, 3},
        {"5 pictures and 10 text screens", 5, 10, 12, 12, 0, 3},
        {"a limit of 0", 4, 2, 0, 0, 4, 2},
        {"a negative limit counts as 0", 4, 2, -5, 0, 4, 2},
    };
    for (const auto& c : cases) {
        auto settings = withoutRegion();
        settings.maxDescribedPerMinute = c.limit;
        ScriptedReader reader;
        std::vector<Image> pictures;
        for (int k = 0; k < c.pictures + c.textScreens; ++k)
            pictures.push_back(blocks(k));
        // The last pictures of the list get the text answer. The list is complete by now and stays
        // alive, so the buffer addresses remain valid keys.
        for (int k = c.pictures; k < c.pictures + c.textScreens; ++k)
            reader.byPicture[pictures[std::size_t(k)].pixels().get()] = textScreen;
        FrameFunnel funnel(settings, reader.reader());
        // The spacing of 2.5 s is above the least gap of 1 s, and even the 23 pictures of the
        // longest case end at 55 s, inside minute 0.
        for (std::size_t k = 0; k < pictures.size(); ++k)
            EXPECT_TRUE(funnel.add(pictures[k], 2.5 * double(k)).empty()) << c.name;
        // At 60.5 s minute 1 begins, which closes minute 0 and returns all its decisions.
        const auto out = funnel.add(pictures.front(), 60.5);
        ASSERT_EQ(out.size(), pictures.size()) << c.name; // the new picture is kept, so not returned
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end(),
                                   [](const FrameDecision& x, const FrameDecision& y) { return x.time < y.time; }));
        const auto all = uses(out);
        EXPECT_EQ(std::count(all.begin(), all.end(), Use::describe), c.described) << c.name;
        EXPECT_EQ(std::count(all.begin(), all.end(), Use::capped), c.capped) << c.name;
        EXPECT_EQ(std::count(all.begin(), all.end(), Use::textOnly), c.textOnly) << c.name;

        // The chosen ones are the most different: pictures first, the first (no distance) before all.
        const auto rank = [](const FrameDecision& x) { return x.distance.value_or(HUGE_VAL); };
        for (const auto& chosen : out)
            for (const auto& other : out) {
                // Looks only at pairs of a described decision and one that was passed over. The
                // order of choice must hold for each such pair.
                if (chosen.use != Use::describe || other.use == Use::describe) continue;
                // The time tells the kind: with 20 pictures, everything from 50 s on is a text
                // screen.
                const bool chosenIsText = chosen.time >= 2.5 * c.pictures;
                const bool otherIsText = other.time >= 2.5 * c.pictures;
                // Within one kind, the chosen one must be at least as different as the other.
                // Across kinds, a text screen may not take the place of a picture.
                if (chosenIsText == otherIsText) {
                    EXPECT_GE(rank(chosen), rank(other)) << c.name;
                }
                else EXPECT_FALSE(chosenIsText) << c.name << ": a text screen was chosen before a picture";
            }
        // The first picture has no distance and ranks as infinite, so any limit above 0 has to
        // include it.
        if (c.limit > 0) {
            EXPECT_EQ(out.front().use, Use::describe) << c.name;
        }
    }
}

TEST(FrameFunnel, AMinuteCrossedByABlankPictureIsStillResolved)
{
    ScriptedReader reader;
    FrameFunnel funnel(withoutRegion(), reader.reader());
    funnel.add(blocks(0), 10);
    const auto out = funnel.add(Image::filled(320, 180, 0, 0, 0), 61);
    // The decisions of the closed minute come before that of the picture that closed it, which
    // keeps the result in order of time.
    ASSERT_EQ(uses(out), (std::vector<Use>{Use::describe, Use::skipped}));
    EXPECT_EQ(out[1].distance, std::nullopt);
    // The minute moves on even for a picture that is skipped, while the time of the last kept one
    // stays.
    EXPECT_EQ(funnel.minute(), 1);
    EXPECT_EQ(funnel.lastKeptTime(), 10);
}

// Compares sets of lines that are already normalized. The result tells text that only gained lines
// from text that also lost some, and no result means there is no reason to keep the picture.
TEST(FrameFunnel, TextComparison)
{
    using Lines = std::set<std::string>;
    using Change = FrameFunnel::TextChange;
    struct Case {
        const char* name;
        Lines from, to;
        std::optional<Change> expected;
    };
    // With the default newTextShare of 0.3, 2 new lines of 6 make 0.33 and count, while 1 of 11
    // makes 0.09 and does not. When 2 of 3 old lines survive, 0.67, the text is changed, but with
    // 1 of 3, 0.33, nothing is reported; grownTextKept, 0.6, lies between. An old line that was
    // extended at its end still counts as there. In the last case the added mark turns the final e
    // into another character, so "cafe" is no prefix of it.
    const std::vector<Case> cases = {
        {"fewer than 3 new lines", {}, {"alpha", "beta"}, std::nullopt},
        {"two of six new lines", {"aaa", "bbb", "ccc", "ddd"}, {"aaa", "bbb", "ccc", "ddd", "eee", "fff"}, Change::grown},
        {"two of five new, one old line gone", {"aaa", "bbb", "ccc", "ddd"}, {"aaa", "bbb", "ccc", "eee", "fff"},
         Change::changed},
        {"an old line extended at its end", {"aaa", "bbb", "ccc", "ddd"}, {"aaa", "bbb", "ccc", "dddmore", "fff"},
         Change::grown},
        {"two long lines kept, one added", {"first line", "second line"},
         {"first line", "second line", "third line"}, Change::grown},
        {"ten long lines kept, one added",
         {"line number00", "line number01", "line number02", "line number03", "line number04", "line number05",
          "line number06", "line number07", "line number08", "line number09"},
         {"line number00", "line number01", "line number02", "line number03", "line number04", "line number05",
          "line number06", "line number07", "line number08", "line number09", "line number10"},
         std::nullopt},
        {"three long lines, one survives", {"first line", "second line", "third line"},
         {"first line", "other text one", "other text two", "other text three"}, std::nullopt},
        {"two of three long lines survive, two new", {"first line", "second line", "third line"},
         {"first line", "second line", "other text one", "other text two"}, Change::changed},
        {"nothing new", {"first line", "second line", "third line"}, {"first line", "second line", "third line"},
         std::nullopt},
        {"short lines only", {}, {"abc", "def", "ghi"}, std::nullopt},
        {"long lines from nothing", {}, {"abcdef", "ghi", "jkl"}, Change::grown},
        {"a prefix must end on a character", {"aaa", "bbb", "ccc", "cafe"},
         {"aaa", "bbb", "ccc", "cafe\xCC\x81", "new line one", "new line two"}, Change::changed},
    };
    const FrameFunnelSettings settings;
    for (const auto& c : cases)
        EXPECT_EQ(FrameFunnel::textChange(c.from, c.to, settings), c.expected) << c.name;
}

TEST(FrameFunnel, NormalizedLines)
{
    using Lines = std::set<std::string>;
    // Letters are lower-cased, blanks and punctuation go, and what remains of a line must have 3
    // characters. Length is counted in whole characters, so an e with two marks is one and is
    // dropped. Every kind of line break parts lines, including the three given as UTF-8 bytes.
    // Equal lines fall together, because the result is a set.
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"", {}},
        {"Hello, World!\nSecond line.", {"helloworld", "secondline"}},
        {"a\nbb\nccc\n\n\n", {"ccc"}},                        // fewer than 3 characters dropped
        {"one\rtwo\r\nthree\vfour\ffive", {"one", "two", "three", "four", "five"}},
        {"one\xC2\x85" "two\xE2\x80\xA8" "three\xE2\x80\xA9" "four", {"one", "two", "three", "four"}},
        {"Ünïcödé Straße 42", {"ünïcödéstraße42"}},
        {"e\xCC\x81\xCC\x81!", {}},                             // one character with two marks, under 3
        {"x\xCC\x81yz", {"x\xCC\x81yz"}},                       // marks are kept
        {"  ... --- ???  ", {}},
        {"abc\xFF\xFE" "def", {"abcdef"}},                      // ill-formed bytes vanish
        {"\xC3", {}},
        {"same\nSAME\nSame!", {"same"}},
        {"日本語のテキスト", {"日本語のテキスト"}},
        {"١٢٣ numbers", {"١٢٣numbers"}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(FrameFunnel::normalizedLines(text), expected) << text;
}

// An unchanged picture is read again from time to time, and the interval depends on whether the
// kept picture had text lines.
TEST(FrameFunnel, TextCheckIntervals)
{
    struct Case {
        const char* name;
        ReadText kept;
        std::vector<double> checks;
    };
    // The reading made for the keep at 0 is not a check, so the first check comes at 1. From there
    // the steps are 6 s, giving 7 and 13, or 2 s, giving 3, 5 and so on up to 13.
    const std::vector<Case> cases = {
        {"without text lines, every 6 s", {}, {1, 7, 13}},
        {"with text lines, every 2 s", textScreen, {1, 3, 5, 7, 9, 11, 13}},
    };
    for (const auto& c : cases) {
        const auto picture = blocks(4);
        ScriptedReader reader;
        reader.byPicture[picture.pixels().get()] = c.kept;
        FrameFunnel funnel(withoutRegion(), reader.reader());
        funnel.add(picture, 0);
        std::vector<double> checks;
        for (double t = 1; t <= 14; t += 1) {
            // A check shows only as a rise in the reader's calls, since the picture and its text
            // stay the same and nothing is kept.
            const int before = reader.calls;
            funnel.add(picture, t);
            if (reader.calls > before) checks.push_back(t);
            // Before the first check the time is minus infinity, so any first time is far enough
            // away.
            EXPECT_EQ(funnel.lastTextCheck(), checks.empty() ? -HUGE_VAL : checks.back());
        }
        EXPECT_EQ(checks, c.checks) << c.name;
    }
}

TEST(FrameFunnel, ANewTextKeepsAnUnchangedPicture)
{
    const auto picture = blocks(5);
    ScriptedReader reader;
    // Call 1 is the keep at 0, call 2 the text check at 2. One new line of three makes 0.33, above
    // the share of 0.3, so the same pixels are kept a second time.
    reader.byCall[1] = {"alpha one\nbeta two", 0.2, 2, 0.95};
    reader.byCall[2] = {"alpha one\nbeta two\ngamma three", 0.3, 3, 0.95}; // grown
    reader.byCall[3] = reader.byCall[2];                                      // the keep's own reading
    FrameFunnel funnel(withoutRegion(), reader.reader());
    funnel.add(picture, 0);
    EXPECT_TRUE(funnel.add(picture, 2).empty());
    // The grown text screen replaced the picture it grew from.
    const auto out = funnel.finish();
    // Only the later picture is left, as it holds all the text of the earlier one and more.
    ASSERT_EQ(times(out), (std::vector<double>{2}));
    EXPECT_EQ(out[0].text, "alpha one\nbeta two\ngamma three");
    EXPECT_EQ(out[0].textLines, 3);
    EXPECT_EQ(out[0].textCoverage, 0.3);
    EXPECT_EQ(funnel.lastKeptLines(), (std::set<std::string>{"alphaone", "betatwo", "gammathree"}));
}

TEST(FrameFunnel, BadInput)
{
    ScriptedReader reader;
    // Recognised text that is not well-formed UTF-8 reads as what it can.
    const auto odd = blocks(1);
    reader.byPicture[odd.pixels().get()] = {"\xff\xfe abc\n\xc3(\xa0\x80 def\xe2\x82\nghi\xf0" "", 0.3, 3, 0.95};
    auto settings = FrameFunnelSettings();
    // A side of 0 leaves no size to encode, so kept pictures must come out without a JPEG rather
    // than fail.
    settings.sendDimension = 0;
    FrameFunnel funnel(settings, reader.reader());
    // A time that is not finite is refused before anything is changed, as the untouched state
    // below shows.
    for (const double t : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_THROW(funnel.add(blocks(0), t), FrameFunnelError);
    EXPECT_EQ(funnel.minute(), 0);
    EXPECT_EQ(funnel.lastChange(), std::nullopt);

    // Huge, negative and backward times, and pictures of every shape.
    const std::vector<Image> pictures = {
        Image::filled(1, 1, 0, 0, 0),
        Drawn::withBlock(Image::filled(1, 4000, 255, 255, 255), 0, 0, 1, 2000, 0, 0, 0),
        Drawn::withBlock(Image::filled(4000, 1, 255, 255, 255), 0, 0, 2000, 1, 0, 0, 0),
        odd,
        blocks(2),
    };
    std::size_t decisions = 0;
    // Dividing 1e300 by 60 gives no minute that fits into 64 bits, and times that run backwards
    // must not upset the funnel either.
    for (const double t : {1e300, -1e300, 5.0, 3.0, -61.0, 1e18, 0.0, 2.0, 2.0, 4.0}) {
        for (const auto& picture : pictures) {
            const auto out = funnel.add(picture, t);
            decisions += out.size();
            for (const auto& decision : out) {
                EXPECT_EQ(decision.jpeg, std::nullopt); // no JPEG without a side
                if (decision.distance) {
                    EXPECT_TRUE(std::isfinite(*decision.distance));
                }
            }
        }
    }
    decisions += funnel.finish().size();
    // Ten times with five pictures each make 50 calls, and the same number of decisions must come
    // out: none lost and none twice.
    EXPECT_EQ(decisions, 10 * pictures.size());
}

TEST(FrameFunnel, ASmallChangeInPlaceIsKeptThroughItsPart)
{
    // A slide whose small note in a corner gains a figure; the search is told where.
    const std::vector<Drawn::Line> lines = {{"Quarterly results", 60, 40, 48},
                                            {"Revenue grew by twelve percent", 80, 150, 32},
                                            {"Costs stayed flat against plan", 80, 206, 32},
                                            {"Two new markets opened in May", 80, 262, 32},
                                            {"Hiring continues in the autumn", 80, 318, 32},
                                            {"Q3", 820, 500, 18}};
    const auto base = Drawn::text(1024, 576, "white", lines);
    auto more = lines;
    more.back().text = "Q3 +4%";
    const auto changed = Drawn::text(1024, 576, "white", more);
    // A new buffer keeps the funnel from recognizing the picture by its address. It has to compare
    // the content.
    const auto same = Drawn::shifted(base, 0); // equal pixels, another buffer
    // The test rests on this: as a whole the two pictures are too alike, so only the comparison of
    // the part can keep the second one.
    ASSERT_LT(FeaturePrint::of(base).distance(FeaturePrint::of(changed)), 0.5);
    // The area is given in fractions of the picture. It spans 800 to 920 across and 480 to 540
    // down, around the note drawn at (820, 500).
    const Rect area{800.0 / 1024, 480.0 / 576, 120.0 / 1024, 60.0 / 576};

    auto search = FrameFunnel::RegionSearch::standard();
    int finds = 0;
    search.find = [&](const LumaThumbnail& from, const LumaThumbnail& to, const ChangedRegion::Settings&) {
        ++finds;
        // Both pictures are 1024 by 576 and reach the search as thumbnails of 160 by 90, which has
        // the same shape.
        EXPECT_EQ(from.width(), 160);
        EXPECT_EQ(to.height(), 90);
        return std::optional<Rect>(area);
    };
    ScriptedReader reader;
    FrameFunnel funnel(FrameFunnelSettings(), reader.reader(), search);
    funnel.add(base, 0);
    EXPECT_EQ(funnel.lastKeptPart().has_value(), false);
    EXPECT_EQ(uses(funnel.add(same, 2)), (std::vector<Use>{Use::skipped}));
    // The skipped picture still made the funnel compute a print of this area in the kept picture,
    // and that print is held for the next comparison.
    ASSERT_TRUE(funnel.lastKeptPart());
    EXPECT_EQ(funnel.lastKeptPart()->area, area);
    EXPECT_EQ(funnel.keptPartPrints(), 1);
    const auto out = funnel.add(same, 3);
    ASSERT_EQ(uses(out), (std::vector<Use>{Use::skipped}));
    // The pixels are equal, so the distance of the part is close to zero as well.
    EXPECT_LT(out[0].distance.value_or(1), 0.1);
    EXPECT_EQ(funnel.keptPartPrints(), 1); // the one-area cache served
    EXPECT_TRUE(funnel.add(changed, 4).empty());
    EXPECT_EQ(funnel.keptPartPrints(), 1);
    // The held print belongs to the old kept picture. If it survived the keep, later pictures
    // would be compared with the wrong content.
    EXPECT_EQ(funnel.lastKeptPart(), std::nullopt); // emptied by the keep
    // One search for each picture after the first, which had nothing to be compared with.
    EXPECT_EQ(finds, 3);

    const auto decisions = funnel.finish();
    ASSERT_EQ(times(decisions), (std::vector<double>{0, 4}));
    // The whole prints are less than 0.5 apart, so the distance reported here is that of the part.
    EXPECT_GT(decisions[1].distance.value_or(0), 0.5);
}

TEST(FrameFunnel, TheChangedPartNeedsTheSameSizeAndARegion)
{
    auto search = FrameFunnel::RegionSearch::standard();
    int finds = 0;
    search.find = [&](const LumaThumbnail&, const LumaThumbnail&, const ChangedRegion::Settings&) {
        ++finds;
        return std::optional<Rect>(Rect{0, 0, 0.5, 0.5});
    };
    ScriptedReader reader;
    FrameFunnel funnel(FrameFunnelSettings(), reader.reader(), search);
    const auto picture = blocks(6);
    funnel.add(picture, 0);
    // The kept picture and its thumbnail are held for comparing parts. The second funnel below has
    // no region and must hold neither.
    ASSERT_TRUE(funnel.lastKeptImage());
    ASSERT_TRUE(funnel.lastKeptThumbnail());
    // The same content at another size: the whole prints agree, the part is not compared.
    const auto larger = Drawn::withBlock(Image::filled(640, 360, 255, 255, 255), 20, 20, 40, 40, 20, 20, 20);
    funnel.add(larger, 2);
    EXPECT_EQ(finds, 0);

    // Uses the same counting search, so a single call from either funnel would show in finds.
    FrameFunnel without(withoutRegion(), reader.reader(), search);
    without.add(picture, 0);
    without.add(picture, 2);
    EXPECT_EQ(without.lastKeptImage(), std::nullopt);
    EXPECT_EQ(without.lastKeptThumbnail(), std::nullopt);
    EXPECT_EQ(finds, 0);
}

TEST(FrameFunnel, ResolvedDecisionsSurviveAFailingCall)
{
    ScriptedReader reader;
    // Each of the three pictures is read once as it is kept. The failure therefore strikes after
    // the picture at 61 has already closed minute 0.
    reader.failing = {3}; // the keep of the first picture of minute 1
    FrameFunnel funnel(withoutRegion(), reader.reader());
    funnel.add(blocks(0), 10);
    funnel.add(blocks(1), 20);
    EXPECT_THROW(funnel.add(blocks(2), 61), std::runtime_error);
    EXPECT_TRUE(funnel.candidates().empty());
    // The failed picture still counts as the last kept one.
    EXPECT_EQ(funnel.lastChange(), 61);
    // The decisions that the failed call could not return are held back and come out first here,
    // followed by that of the blank picture itself.
    const auto out = funnel.add(Image::filled(320, 180, 0, 0, 0), 62);
    EXPECT_EQ(times(out), (std::vector<double>{10, 20, 62}));
    EXPECT_EQ(uses(out), (std::vector<Use>{Use::describe, Use::describe, Use::skipped}));

    // And with finish() when nothing returns in between.
    ScriptedReader again;
    again.failing = {2};
    FrameFunnel second(withoutRegion(), again.reader());
    second.add(blocks(0), 10);
    EXPECT_THROW(second.add(blocks(1), 70), std::runtime_error);
    // Only the picture at 10 comes out: the one at 70 failed while being kept and never became a
    // candidate.
    EXPECT_EQ(times(second.finish()), (std::vector<double>{10}));
}

TEST(FrameFunnel, AFailedGrownKeepLeavesThePreviousCandidate)
{
    const auto picture = blocks(7);
    ScriptedReader reader;
    reader.byCall[1] = textScreen;
    // Two new lines of six make 0.33, above the share of 0.3, and no old line is lost, so the
    // check asks for a keep that would replace the first candidate.
    reader.byCall[2] = {textScreen.text + "\nfifth line\nsixth line", 0.5, 6, 0.95}; // grown
    reader.failing = {3};                                                           // the keep's reading
    FrameFunnel funnel(withoutRegion(), reader.reader());
    funnel.add(picture, 0);
    EXPECT_THROW(funnel.add(picture, 2), std::runtime_error);
    const auto out = funnel.finish();
    // The old candidate may be dropped only after the new reading has succeeded. Dropped earlier,
    // the failure would lose both.
    ASSERT_EQ(times(out), (std::vector<double>{0}));
    EXPECT_EQ(out[0].text, textScreen.text);
}

// Runs the real region search with the default settings. The reader finds no text, so the text
// check can't be what keeps the second slide.
TEST(FrameFunnel, ANewBulletLineIsKeptThroughTheChangedRegion)
{
    const std::vector<std::string> bullets = {"Revenue grew by twelve percent", "Costs stayed flat against plan",
                                              "Two new markets opened in May", "Hiring continues in the autumn",
                                              "Margins rose in every region", "The outlook stays positive"};
    // The slides differ in the sixth bullet alone, which is a small share of the whole picture.
    const auto before = Drawn::slide(1024, 576, "Quarterly results", {bullets.begin(), bullets.begin() + 5});
    const auto after = Drawn::slide(1024, 576, "Quarterly results", bullets);
    ScriptedReader reader;
    FrameFunnel funnel(FrameFunnelSettings(), reader.reader());
    funnel.add(before, 0);
    EXPECT_TRUE(funnel.add(after, 3).empty());
    EXPECT_EQ(funnel.keptPartPrints(), 1); // kept through its part, not as a whole
    const auto out = funnel.finish();
    ASSERT_EQ(times(out), (std::vector<double>{0, 3}));
    // Measured over the changed part, the new line stands out clearly, at more than twice the
    // threshold of 0.5.
    EXPECT_GT(out[1].distance.value_or(0), 1.0);
}
