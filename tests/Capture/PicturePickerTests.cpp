/*
 * Checks which screen pictures are picked for a recording and how items are filed under chapters.
 * Pictures with invented times and seconds go through PicturePicker::choose, and only the times
 * that come back are compared, so an expected list is also a statement about order. The same
 * chapter boundary, half a second ahead of each start, shows up in choose, chapter and byChapter,
 * so a change to it has to hold in the tests of all three.
 */
#include "BrevitorKit/Capture/PicturePicker.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace BrevitorKit;

namespace {

ScreenPicture text(double time, double seconds) { return {time, seconds, true, "/p/" + std::to_string(time)}; }
ScreenPicture other(double time, double seconds) { return {time, seconds, false, "/p/" + std::to_string(time)}; }

std::vector<double> pictureTimes(const std::vector<ScreenPicture>& pictures)
{
    std::vector<double> times;
    for (const auto& picture : pictures) times.push_back(picture.time);
    return times;
}

TEST(PicturePicker, ChoosesTextPicturesAndTheLongestShownOthersOfEachChapter)
{
    // With starts 0 and 60 and two per chapter, the others of the first chapter are 1, 3, 4, 6 and
    // 59.4, of which 59.4 (50 seconds) and 3 (30) win. The second has 59.6, 70 and 80, of which
    // 59.6 (40) and 80 (6) win. Text pictures 2 and 5 come on top of these.
    const std::vector<ScreenPicture> mixed = {other(1, 10), text(2, 4), other(3, 30), other(4, 20), text(5, 1), other(6, 20),
        other(59.4, 50), other(59.6, 40), other(70, 5), other(80, 6)};
    struct Case {
        std::string name;
        std::vector<ScreenPicture> pictures;
        std::vector<double> starts;
        std::int64_t perChapter;
        std::int64_t maximum;
        std::vector<double> chosen;
    };
    // Two rows turn on seconds. With four per chapter, 4 and 6 tie at 20 seconds for the last
    // place and 4 gets it, being first in the input. With a maximum of 3, the six candidates are
    // ranked together, so 59.4, 59.6 and 3 push out both text pictures, and the result is still in
    // order of time.
    const std::vector<Case> cases = {
        {"no chapters: every text picture and the two longest others", mixed, {}, 2, 150, {2, 5, 59.4, 59.6}},
        {"half a second before a chapter counts for it", mixed, {0, 60}, 2, 150, {2, 3, 5, 59.4, 59.6, 80}},
        {"starts in any order", mixed, {60, 0}, 2, 150, {2, 3, 5, 59.4, 59.6, 80}},
        {"equal seconds keep input order", mixed, {0}, 4, 150, {2, 3, 4, 5, 59.4, 59.6}},
        {"three chapters of one picture each", {other(5, 1), other(15, 1), other(25, 1)}, {0, 10, 20}, 2, 150, {5, 15, 25}},
        {"no pictures per chapter leaves the text pictures", mixed, {0, 60}, 0, 150, {2, 5}},
        {"a negative count reads 0", mixed, {0, 60}, -1, 150, {2, 5}},
        {"over the maximum, text pictures compete on seconds", mixed, {0, 60}, 2, 3, {3, 59.4, 59.6}},
        {"a maximum of 0", mixed, {}, 2, 0, {}},
        {"nothing to choose from", {}, {0, 60}, 2, 150, {}},
        {"a picture before the first chapter counts for the first", {other(1, 1), other(2, 3), other(3, 2), other(55, 1)},
            {30, 50}, 2, 150, {2, 3, 55}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(
            pictureTimes(PicturePicker::choose(test.pictures, test.starts, test.perChapter, test.maximum)), test.chosen)
            << test.name;
}

TEST(PicturePicker, TwoHundredTextPicturesAreCutToTheLongestShownHundredAndFifty)
{
    std::vector<ScreenPicture> pictures;
    // Seconds fall and rise again, so the longest are not simply the first.
    for (int index = 0; index < 200; ++index) pictures.push_back(text(index, double((index * 37) % 200)));
    const auto chosen = PicturePicker::choose(pictures, {0, 100});
    ASSERT_EQ(chosen.size(), std::size_t(PicturePicker::maxPictures));
    // 37 and 200 share no factor, so the 200 pictures get each value from 0 to 199 exactly once.
    // The longest 150 are therefore 50 to 199, without a tie at the cut.
    for (const auto& picture : chosen) EXPECT_GE(picture.seconds, 50) << picture.time;
    EXPECT_TRUE(std::is_sorted(chosen.begin(), chosen.end(), [](const auto& a, const auto& b) { return a.time < b.time; }));
    EXPECT_EQ(PicturePicker::picturesPerChapter, 2);
}

TEST(PicturePicker, ChapterOfATime)
{
    const std::vector<double> starts = {0, 60, 120};
    struct Case {
        double time;
        std::vector<double> starts;
        std::size_t chapter;
    };
    // The boundary is inclusive: 59.5 is exactly half a second before 60 and already belongs to
    // chapter 1. Times before the first start, NaN and an empty list of starts give 0, so a caller
    // must not use the result as an index into starts without knowing that there are any.
    const std::vector<Case> cases = {
        {59.4, starts, 0}, {59.5, starts, 1}, {59.6, starts, 1}, {200, starts, 2}, {-5, starts, 0},
        {10, {20, 40}, 0}, {10, {}, 0}, {std::nan(""), starts, 0},
    };
    for (const auto& test : cases) EXPECT_EQ(PicturePicker::chapter(test.time, test.starts), test.chapter) << test.time;
}

TEST(PicturePicker, ByChapterFilesItemsUnderThePositionOfTheirStart)
{
    const auto time = [](double item) { return item; };
    using Placed = std::map<std::size_t, std::vector<double>>;
    // Keys are positions in the list as given, not in sorted order: 30 belongs to the start 0,
    // which stands at position 1.
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{30, 90}, time, {60, 0}), (Placed{{0, {90}}, {1, {30}}}));
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{10}, time, {20, 40}), (Placed{{0, {10}}})) << "the earliest start";
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{10}, time, {40, 20}), (Placed{{1, {10}}})) << "the earliest start";
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{1, 2}, time, {}), Placed{}) << "no starts place nothing";
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{59.6, 5, 61, 59.4}, time, {0, 60}),
        (Placed{{0, {5, 59.4}}, {1, {59.6, 61}}}))
        << "input order within a chapter; a chapter without items has no key";
    EXPECT_EQ(PicturePicker::byChapter(std::vector<double>{70}, time, {60, 60}), (Placed{{1, {70}}}))
        << "of equal starts the later given is found first from the end";

    // An item that isn't a number shows that byChapter learns the time only through the function
    // passed in.
    struct Timed {
        std::string name;
        double at;
        bool operator==(const Timed&) const = default;
    };
    const auto placed = PicturePicker::byChapter(std::vector<Timed>{{"a", 5}, {"b", 65}}, [](const Timed& item) { return item.at; },
        std::vector<double>{0, 60});
    EXPECT_EQ(placed.at(1), (std::vector<Timed>{{"b", 65}}));
}

} // namespace
