/*
 * Drives VideoAreaFinder with made-up luma thumbnails and checks when it reports a video's
 * rectangle, holds it, replaces it or forgets it. Some tests go through add(), feeding one frame a
 * second with play() and often starting from withVideoArea(), which has consumed frames 0 to 10,
 * so the next frame is 11. Others set the area, the candidate and the cell flags by hand and call
 * decide(), movedInside() or isNewLayout() directly, after begin() has fixed the grid. The finder
 * carries state from one thumbnail to the next, so the order of calls and their times matter.
 */
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "support/ThumbnailSequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace BrevitorKit;
using namespace Testing::Thumbnails;
using Finder = VideoAreaFinder;

namespace {

using Sequence = std::function<LumaThumbnail(std::int64_t frame)>;

// Feeds frames from..to − 1 at one per second (frame n at n seconds); the answers by frame.
std::vector<std::optional<Rect>> play(Finder& finder, const Sequence& sequence, std::int64_t from, std::int64_t to)
{
    // Element i answers for frame from + i, so an index equals a time in seconds only when from is
    // 0.
    std::vector<std::optional<Rect>> answers;
    for (auto frame = from; frame < to; ++frame)
        answers.push_back(finder.add(sequence(frame), double(frame)));
    return answers;
}

const Sequence videoPage = [](std::int64_t frame) { return page(frame); };

// The video with its border and a pixel of margin at most.
void expectNear(const Rect& found, PixelRect expected)
{
    // Both rectangles are shares of the picture. Multiplying by 192 and 108 turns them into
    // pixels, so the tolerance is two pixels on either axis, with 0.01 on top for rounding.
    const auto want = unit(expected);
    EXPECT_NEAR(found.minX() * 192, want.minX() * 192, 2.01);
    EXPECT_NEAR(found.maxX() * 192, want.maxX() * 192, 2.01);
    EXPECT_NEAR(found.minY() * 108, want.minY() * 108, 2.01);
    EXPECT_NEAR(found.maxY() * 108, want.maxY() * 108, 2.01);
}

bool forgotten(const Finder& finder)
{
    // The evidence keeps one number per cell even after forgetting, so it is compared with zero,
    // while the lists must be empty. The area itself is not looked at here; callers check it or
    // the answer of add().
    return std::all_of(finder.evidence.begin(), finder.evidence.end(), [](double e) { return e == 0; })
        && finder.states.empty() && finder.recentChanged.empty() && !finder.anchor;
}

// A finder that reports the quarter video of the still page after ten seconds.
Finder withVideoArea()
{
    Finder finder;
    const auto answers = play(finder, videoPage, 0, 11);
    // A fatal ASSERT returns no value, which a function returning a Finder cannot do. A failure
    // here is recorded and the test goes on with a finder that has no area.
    EXPECT_TRUE(answers.back());
    return finder;
}

} // namespace

TEST(VideoAreaFinder, AVideoInAStillPageBecomesTheAreaAndIsHeld)
{
    Finder finder;
    const auto answers = play(finder, videoPage, 0, 40);
    EXPECT_FALSE(answers[0]);
    const auto firstCandidate = std::find_if(answers.begin(), answers.end(), [](auto& a) { return a.has_value(); });
    ASSERT_NE(firstCandidate, answers.end());
    // The candidate came three seconds before the area.
    const auto adopted = firstCandidate - answers.begin();
    // play() started at frame 0, so index 6 is also second 6: a candidate standing since second 3
    // plus the 3 s it has to hold.
    EXPECT_EQ(adopted, 6);
    ASSERT_TRUE(answers[std::size_t(adopted)]);
    expectNear(*answers[std::size_t(adopted)], quarterVideo);
    // Exact equality, not nearness: up to second 39 the answer must be the very same rectangle,
    // even where a new thumbnail yields a slightly different candidate.
    for (auto i = std::size_t(adopted); i < answers.size(); ++i)
        EXPECT_EQ(answers[i], answers[std::size_t(adopted)]) << i;
    EXPECT_EQ(finder.area, answers.back());
    EXPECT_FALSE(finder.note.empty());
}

TEST(VideoAreaFinder, FullScreenVideoAndScrollingPagesGiveNoArea)
{
    // None of these shows a video within a still page: a picture changing all over, pages
    // displaced by 3 and by 7 a frame, a slide replaced every fifth frame (integer division gives
    // slide 0 for frames 0 to 4), and a picture that moves in steps of 4 up to 76 and jumps back
    // to 0 at frame 20.
    const Sequence sequences[] = {
        [](std::int64_t frame) { return fullScreenVideo(frame); },
        [](std::int64_t frame) { return page(frame, std::nullopt, frame * 3); },
        [](std::int64_t frame) { return page(frame, std::nullopt, frame * 7); },
        [](std::int64_t frame) { return slide(frame / 5); },
        [](std::int64_t frame) { return movedPicture(frame % 20 * 4); },
    };
    for (std::size_t i = 0; i < std::size(sequences); ++i) {
        // A fresh finder for each sequence, so that nothing learned from one carries into the
        // next.
        Finder finder;
        for (const auto& answer : play(finder, sequences[i], 0, 40))
            EXPECT_FALSE(answer) << "sequence " << i;
    }
}

TEST(VideoAreaFinder, ScrollingThePageWithItsVideoForgetsWhatWasLearned)
{
    auto finder = withVideoArea();
    // Page and video shift together by 3 in a single frame. The area has to go on this same
    // thumbnail, because its old coordinates no longer fit the video.
    const auto scrolled = finder.add(page(11, quarterVideo, 3), 11);
    EXPECT_FALSE(scrolled);
    EXPECT_FALSE(finder.area);
    EXPECT_EQ(finder.areaChangedAt, 11);
    EXPECT_TRUE(forgotten(finder));
}

TEST(VideoAreaFinder, ANewLayoutForgetsWhatWasLearned)
{
    auto finder = withVideoArea();
    // A slide all around the playing video.
    auto pixels = slide(2).pixels();
    const auto video = page(11);
    const auto& v = quarterVideo;
    // Copies the video with a rim one pixel wide: the loops run from one before the first to one
    // past the last row and column, so height + 2 rows and width + 2 columns. The video plays on
    // undisturbed and only its surroundings change.
    for (auto y = v.y - 1; y <= v.y + v.height; ++y)
        for (auto x = v.x - 1; x <= v.x + v.width; ++x)
            pixels[std::size_t(y * 192 + x)] = video.pixels()[std::size_t(y * 192 + x)];
    EXPECT_FALSE(finder.add(LumaThumbnail(192, 108, pixels), 11));
    EXPECT_TRUE(forgotten(finder));
}

TEST(VideoAreaFinder, ASizeChangeStartsOver)
{
    auto finder = withVideoArea();
    // Cells are 4 pixels wide, so 160 / 4 = 40 columns replace the former 192 / 4 = 48. Arrays
    // kept per cell or per pixel for the old size would no longer match the picture.
    EXPECT_FALSE(finder.add(page(11, std::nullopt, 0, 160, 90), 11));
    EXPECT_FALSE(finder.area);
    EXPECT_EQ(finder.areaChangedAt, 11);
    EXPECT_EQ(finder.width, 160);
    EXPECT_EQ(finder.columns, 40);
    EXPECT_TRUE(forgotten(finder));
}

TEST(VideoAreaFinder, ABigChangeBesideTheAreaDropsItForFiveSeconds)
{
    auto finder = withVideoArea();
    // Other words in the top left corner for one frame: a big group outside the area.
    auto disturbed = page(11);
    auto pixels = disturbed.pixels();
    const auto other = slide(1);
    // 44 × 24 pixels are 11 × 6 cells, 66 of the 48 × 27 = 1296 in the grid. These 5 % make a big
    // group but stay far below the 30 % that would count as a new layout.
    for (std::int64_t y = 0; y < 24; ++y)
        for (std::int64_t x = 0; x < 44; ++x)
            pixels[std::size_t(y * 192 + x)] = other.pixels()[std::size_t(y * 192 + x)];
    EXPECT_FALSE(finder.add(LumaThumbnail(192, 108, pixels), 11));
    EXPECT_EQ(finder.areaChangedAt, 11);
    // Frame 12 shows the plain page again, so the corner changes a second time. Index i is frame
    // 12 + i: the four answers checked first are seconds 12 to 15, and 11 + 5 = 16 is the earliest
    // an area may return.
    const auto answers = play(finder, videoPage, 12, 30);
    // No area before five seconds have passed since it was dropped.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FALSE(answers[i]) << 12 + i;
    const auto back = std::find_if(answers.begin(), answers.end(), [](auto& a) { return a.has_value(); });
    ASSERT_NE(back, answers.end());
    expectNear(**back, quarterVideo);
}

TEST(VideoAreaFinder, AVideoThatGrowsIsFollowedAtOnce)
{
    auto finder = withVideoArea();
    // 128 / 192 is about 0.67 of the width, so the search for more than 0.6 finds the first answer
    // that has taken the new size. It must come within the first six frames, seconds 11 to 16.
    const PixelRect larger{32, 19, 128, 70};
    const auto answers = play(finder, [&](std::int64_t frame) { return page(frame, larger); }, 11, 25);
    const auto grown = std::find_if(answers.begin(), answers.end(), [&](auto& a) { return a && a->width > 0.6; });
    ASSERT_NE(grown, answers.end());
    // Adopted on the very thumbnail whose candidate first grew around the area.
    EXPECT_LT(grown - answers.begin(), 6);
    expectNear(**grown, larger);
}

TEST(VideoAreaFinder, DecisionsOnCandidates)
{
    Finder finder;
    // begin() sets the grid that cellBox() and the group of cells below rely on. As add() is not
    // called, area and candidate hold just what the test puts there.
    finder.begin(page(0), 0);
    const Rect area{0.25, 0.25, 0.5, 0.5};
    const Rect grown{0.2, 0.2, 0.6, 0.6}, shrunk{0.3, 0.3, 0.3, 0.3}, close{0.25, 0.25, 0.5, 0.49};

    // No candidate drops the area.
    finder.area = area;
    EXPECT_FALSE(finder.decide(7, {}));
    EXPECT_EQ(finder.areaChangedAt, 7);

    // A candidate almost the same keeps the area as it is; one that grows around it replaces it at once.
    finder.area = area;
    // With the last change at second 10, the growth at 12 comes only 2 s later. It has to be taken
    // all the same, while a shrinking candidate would still have to wait.
    finder.areaChangedAt = 10;
    finder.candidate = close;
    EXPECT_EQ(finder.decide(11, {}), area);
    // The anchor follows the candidate even when the area stays, so the two can differ: here the
    // area keeps its height of 0.5 and the anchor has 0.49.
    EXPECT_EQ(finder.anchor, close);
    finder.candidate = grown;
    EXPECT_EQ(finder.decide(12, {}), grown);
    EXPECT_EQ(finder.areaChangedAt, 12);

    // One that shrinks waits 3 s of its own and 5 s since the last change.
    finder.candidate = shrunk;
    // Two clocks run now, from the change at 12 and from the new anchor at 13. Second 16 satisfies
    // only the candidate's own wait (16 − 13 = 3); second 17 satisfies both (17 − 13 = 4 and 17 −
    // 12 = 5).
    EXPECT_EQ(finder.decide(13, {}), grown);
    EXPECT_EQ(finder.anchorSince, 13);
    EXPECT_EQ(finder.decide(16, {}), grown); // 3 s held, but only 4 s since the change
    // A big group 10 % outside it holds it back.
    Finder::Group beside;
    // Eleven cells outside the candidate and 89 from its own box make 100, so 11 % lie outside.
    // With 48 columns, cell 1000 is row 20, column 40, clear of the shrunken box, which ends near
    // row 16.
    beside.cells = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1000};
    for (std::int64_t i = 0; i < 89; ++i)
        beside.cells.push_back(finder.cellBox(shrunk).cells(finder.columns)[std::size_t(i)]);
    beside.box = {0, 0, 47, 26};
    // Both waits are over at 17, so the group alone holds the candidate back. The same second
    // without the group lets it through.
    EXPECT_EQ(finder.decide(17, {beside}), grown);
    EXPECT_EQ(finder.decide(17, {}), shrunk);
    EXPECT_EQ(finder.areaChangedAt, 17);
}

TEST(VideoAreaFinder, MovedAreasAndNewLayouts)
{
    Finder finder;
    finder.begin(page(0), 0);
    const auto cells = std::size_t(finder.columns * finder.rows);
    const Rect area{0.25, 0.25, 0.5, 0.5};
    const auto inside = finder.cellBox(area).cells(finder.columns);
    // One flag per cell. The changed flags stay as they are set here, and only the shifted ones
    // are raised step by step, so each expectation on this area tests one more condition.
    Finder::Flags changed(cells), shifted(cells);
    for (auto cell : inside)
        changed[std::size_t(cell)] = true;
    for (std::size_t i = 0; i < 8; ++i)
        shifted[std::size_t(inside[i])] = true;
    EXPECT_FALSE(finder.movedInside(area, changed, shifted)); // 8 shifted, but far below 30 % of the changed
    // A third of the area's cells plus one is just over the 30 % needed inside.
    for (std::size_t i = 0; i < inside.size() / 3 + 1; ++i)
        shifted[std::size_t(inside[i])] = true;
    EXPECT_FALSE(finder.movedInside(area, changed, shifted)); // nothing shifted around it
    const auto box = finder.cellBox(area);
    // Three cells of the row directly above the box, from its left column on. The area starts a
    // quarter of the way down, so minRow − 1 is still a row of the grid.
    for (std::int64_t i = 0; i < 3; ++i)
        shifted[std::size_t((box.minRow - 1) * finder.columns + box.minColumn + i)] = true;
    EXPECT_TRUE(finder.movedInside(area, changed, shifted));
    // An area that nearly fills the picture has no ring to tell by: it moved.
    Finder::Flags all(cells, true);
    EXPECT_TRUE(finder.movedInside({0, 0, 1, 1}, all, all));

    // New layouts count changed cells outside the area (or the candidate) grown by a cell.
    EXPECT_FALSE(finder.isNewLayout(all));
    // Up to here there was neither area nor candidate, so even a change in every cell was no new
    // layout. The candidate now gives the surroundings something to be measured from.
    finder.candidate = area;
    Finder::Flags outside(cells);
    // 0.05 on each side is 2.4 columns or 1.35 rows, more than the one cell of growth, so the
    // flags set below lie outside however the edges round.
    const auto grownBox = finder.cellBox({0.2, 0.2, 0.6, 0.6});
    std::size_t count = 0;
    // Stops once the count reaches the threshold: 0.3 × 1296 = 388.8, so 389 cells are flagged.
    for (std::size_t cell = 0; cell < cells && double(count) < 0.3 * double(cells); ++cell) {
        const auto row = std::int64_t(cell) / finder.columns, column = std::int64_t(cell) % finder.columns;
        if (row >= grownBox.minRow && row <= grownBox.maxRow && column >= grownBox.minColumn && column <= grownBox.maxColumn)
            continue;
        outside[cell] = true;
        ++count;
    }
    EXPECT_TRUE(finder.isNewLayout(outside));
    // Clearing one flag leaves 388, just under 388.8, so the two expectations pin the threshold to
    // a single cell.
    outside[std::size_t(std::find(outside.begin(), outside.end(), true) - outside.begin())] = false;
    EXPECT_FALSE(finder.isNewLayout(outside));
}

TEST(VideoAreaFinder, AReplacedPictureClearsThePixelMemoriesAndTeachesNothing)
{
    Finder finder;
    play(finder, [](std::int64_t frame) { return slide(frame / 3); }, 0, 8);
    // The planted value makes decay visible: zeros alone would look the same if the evidence were
    // wiped. There must be no area or candidate, or the replaced picture could count as a new
    // layout and erase the value.
    finder.evidence[100] = 1.0;
    ASSERT_FALSE(finder.area || finder.candidate);
    const auto before = finder.evidence;
    finder.add(fullScreenVideo(1), 8);
    EXPECT_TRUE(std::all_of(finder.movement.begin(), finder.movement.end(), [](float m) { return m == 0; }));
    // One second of a 600 s half-life multiplies by about 0.9988. Finding exactly that factor
    // shows that the change of the whole picture added no evidence.
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_DOUBLE_EQ(finder.evidence[i], before[i] * std::exp2(-1.0 / 600));
    // The edge memories hold only this thumbnail's single update.
    const auto weight = static_cast<float>(1 - std::exp2(-1.0 / 3));
    // With a half-life of 3 s, a one-second step weighs 1 − 2^(−1/3), about 0.21. A memory that
    // starts at zero and takes one update of at most 1 cannot exceed that; remains of the slides
    // could.
    EXPECT_LE(*std::max_element(finder.risingRight.begin(), finder.risingRight.end()), weight);
}

TEST(VideoAreaFinder, SurvivesHostileThumbnailsTimesAndSettings)
{
    struct Case {
        const char* name;
        std::function<LumaThumbnail(std::int64_t)> thumbnail;
        std::function<double(std::int64_t)> time;
        std::function<void(Finder::Settings&)> settings;
    };
    const auto inf = std::numeric_limits<double>::infinity();
    const auto one = [](std::int64_t) { return LumaThumbnail(1, 1, {7}); };
    const auto seconds = [](std::int64_t frame) { return double(frame); };
    const auto defaults = [](Finder::Settings&) {};
    // Finite times can still have an infinite gap: from −1e308 to 1e308 is 2e308, above the
    // largest double. The single grey value of the first case wraps at 256, so frame 7 gives 280 −
    // 256 = 24.
    const Case cases[] = {
        {"1 × 1", [](std::int64_t f) { return LumaThumbnail(1, 1, {std::uint8_t(f * 40)}); }, seconds, defaults},
        {"1 × 192", [](std::int64_t f) { return fullScreenVideo(f, 1, 192); }, seconds, defaults},
        {"192 × 1", [](std::int64_t f) { return fullScreenVideo(f, 192, 1); }, seconds, defaults},
        {"3 × 3", [](std::int64_t f) { return fullScreenVideo(f, 3, 3); }, seconds, defaults},
        {"a new size every frame", [](std::int64_t f) { return page(f, std::nullopt, 0, 100 + f % 7, 60 + f % 3); }, seconds, defaults},
        {"times going backwards", videoPage, [](std::int64_t f) { return double(100 - f * 3); }, defaults},
        {"times jumping back and forth", videoPage, [](std::int64_t f) { return f % 2 ? 1000.0 : 0.0; }, defaults},
        {"repeated times", videoPage, [](std::int64_t) { return 5.0; }, defaults},
        {"times not a number", videoPage, [](std::int64_t f) { return f % 3 ? std::nan("") : double(f); }, defaults},
        {"infinite times", videoPage, [&](std::int64_t f) { return f % 2 ? inf : -inf; }, defaults},
        {"huge times", videoPage, [](std::int64_t f) { return f % 2 ? 1e308 : -1e308; }, defaults},
        {"shares outside 0 … 1", videoPage, seconds,
         [](Finder::Settings& s) {
             s.bigShare = -1, s.wholesaleFill = 7, s.minShare = -3, s.maxShare = 40, s.layoutShare = 2,
             s.outsideShare = -0.5, s.narrowingOutsideShare = NAN, s.motionShare = -1, s.edgeSpan = -1,
             s.newPictureShare = 5, s.stableOverlap = 3, s.movedShare = -2;
         }},
        {"shares not a number", videoPage, seconds,
         [](Finder::Settings& s) {
             s.bigShare = NAN, s.minShare = NAN, s.maxShare = NAN, s.layoutShare = NAN, s.edgeSpan = NAN,
             s.shiftMatch = NAN, s.cellChange = NAN, s.cellTexture = NAN, s.edgePresence = NAN;
         }},
        {"half-lives 0, negative and not a number", videoPage, seconds,
         [](Finder::Settings& s) { s.edgeHalfLife = 0, s.slowEdgeHalfLife = -60, s.evidenceHalfLife = NAN; }},
        {"huge counts and reaches", videoPage, seconds,
         [](Finder::Settings& s) {
             // At these limits adding 1 to the largest value or negating the smallest would
             // overflow a signed integer.
             s.reach = std::numeric_limits<std::int64_t>::max(), s.motionFrames = std::numeric_limits<std::int64_t>::min(),
             s.minVideoCells = -5, s.movedAround = std::numeric_limits<std::int64_t>::max(), s.shiftReach = 1 << 30,
             s.cellSize = 1;
         }},
        {"cells larger than the picture", videoPage, seconds, [](Finder::Settings& s) { s.cellSize = 500; }},
        {"1 × 1 with tiny cells", one, seconds, [](Finder::Settings& s) { s.cellSize = 1, s.shiftReach = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Finder::Settings settings;
        c.settings(settings);
        Finder finder(settings);
        for (std::int64_t frame = 0; frame < 24; ++frame) {
            const auto answer = finder.add(c.thumbnail(frame), c.time(frame));
            // Giving no answer is fine in these cases. An answer that is given must lie within the
            // width of the picture, and a NaN edge fails too, since its comparisons are false.
            if (answer) {
                EXPECT_GE(answer->minX(), 0);
                EXPECT_LE(answer->maxX(), 1);
            }
            // Checked after every thumbnail, not just at the end: the histories stay bounded and
            // the arrays match the current grid even when the size changes each frame. A time that
            // is not finite must not be kept, as it would spoil every later difference.
            EXPECT_LE(finder.states.size(), 32u);
            EXPECT_LE(finder.recentChanged.size(), Finder::keptMasks);
            EXPECT_EQ(finder.evidence.size(), std::size_t(finder.columns * finder.rows));
            EXPECT_EQ(finder.movement.size(), std::size_t(finder.width * finder.height));
            EXPECT_TRUE(!finder.lastTime || std::isfinite(*finder.lastTime));
        }
    }
}
