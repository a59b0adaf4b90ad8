/*
 * Checks the cell-level steps of VideoAreaFinder one at a time, without going through add. A
 * thumbnail passed to begin sets up the grid and the previous picture; changedCells then compares
 * new pixels with that picture, and shiftedCells picks out the changed cells that a scroll
 * explains. Dilation, grouping, overlap and the conversions from rectangles and pixels to cells
 * are checked on small grids with results that can be counted by hand. The last test covers which
 * state survives decay, restart and a new begin.
 */
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "support/ThumbnailSequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace BrevitorKit;
using Finder = VideoAreaFinder;

namespace {

LumaThumbnail uniform(std::int64_t width, std::int64_t height, std::uint8_t value)
{
    return LumaThumbnail(width, height, std::vector<std::uint8_t>(std::size_t(width * height), value));
}

// Calls begin at time 0, so the grid and the previous picture exist before a test calls a single
// step. Without it there are no columns to work on.
Finder started(const LumaThumbnail& first, Finder::Settings settings = {})
{
    Finder finder(settings);
    finder.begin(first, 0);
    return finder;
}

// Builds a mask of count cells in row order with the listed indices set; each index must be below
// count.
Finder::Flags flagsAt(std::int64_t count, std::initializer_list<std::int64_t> set)
{
    Finder::Flags flags(static_cast<std::size_t>(count));
    for (auto i : set)
        flags[std::size_t(i)] = true;
    return flags;
}

std::int64_t setCount(const Finder::Flags& flags)
{
    return std::count(flags.begin(), flags.end(), true);
}

} // namespace

// A finder that has not begun has no grid and no area. Its last change lies at minus infinity, so
// any finite time comes later.
TEST(VideoAreaFinderCells, SettingsDefaults)
{
    const Finder::Settings settings;
    EXPECT_EQ(settings.cellSize, 4);
    EXPECT_EQ(settings.motionShare, 0.6666666666666666);
    EXPECT_EQ(settings.edgePresence, 0.5f);
    EXPECT_EQ(settings.shiftReach, 24);
    EXPECT_EQ(settings.narrowingOutsideShare, 0.1);
    EXPECT_EQ(Finder().settings, settings);
    const Finder finder;
    EXPECT_FALSE(finder.area || finder.candidate || finder.lastTime || finder.anchor || finder.held);
    EXPECT_EQ(finder.areaChangedAt, -INFINITY);
    EXPECT_EQ(finder.columns, 0);
}

TEST(VideoAreaFinderCells, RefusesCellsAndShiftsBelowOne)
{
    // Each pair spoils one value and leaves the other at its default, so either alone must make
    // the constructor throw. Values as large as 2^40 are refused as well.
    for (auto [cellSize, shiftReach] : {std::pair<std::int64_t, std::int64_t>{0, 24}, {-4, 24}, {4, 0}, {4, -1},
                                        {std::int64_t(1) << 40, 24}, {4, std::int64_t(1) << 40}}) {
        Finder::Settings settings;
        settings.cellSize = cellSize;
        settings.shiftReach = shiftReach;
        EXPECT_THROW(Finder{settings}, std::invalid_argument) << cellSize << " " << shiftReach;
    }
}

TEST(VideoAreaFinderCells, GridOfAThumbnail)
{
    auto finder = started(uniform(190, 107, 100));
    // Partial cells count: 190 / 4 = 47.5 gives 48 columns and 107 / 4 = 26.75 gives 27 rows.
    EXPECT_EQ(finder.columns, 48);
    EXPECT_EQ(finder.rows, 27);
    EXPECT_EQ(finder.evidence.size(), 48u * 27u);
    EXPECT_EQ(finder.movement.size(), 190u * 107u);
    // The last column covers 2 pixels and the last row 3: a pattern in those pixels alone
    // changes the corner cell.
    auto pixels = finder.previous;
    for (std::int64_t y = 104; y < 107; ++y)
        for (std::int64_t x = 188; x < 190; ++x)
            pixels[std::size_t(y * 190 + x)] = std::uint8_t((x + y) % 2 ? 160 : 40);
    const auto changed = finder.changedCells(pixels);
    EXPECT_EQ(setCount(changed), 1);
    EXPECT_TRUE(changed.back());
}

TEST(VideoAreaFinderCells, AnEvenFadeIsNoChangeButAPatternIs)
{
    auto finder = started(uniform(16, 16, 100));
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        int (*delta)(std::int64_t x, std::int64_t y);
        bool changed;
    };
    // What counts is how unevenly the pixels of a cell change, not how much. A shift of 20 shared
    // by the whole cell is no change, while an alternating one is from ±6 on and not yet at ±5.
    const Case cases[] = {
        {"brighter by 20", [](std::int64_t, std::int64_t) { return 20; }, false},
        {"darker by 20", [](std::int64_t, std::int64_t) { return -20; }, false},
        {"alternating ±20", [](std::int64_t x, std::int64_t y) { return (x + y) % 2 ? 20 : -20; }, true},
        {"alternating ±5", [](std::int64_t x, std::int64_t y) { return (x + y) % 2 ? 5 : -5; }, false},
        {"alternating ±6", [](std::int64_t x, std::int64_t y) { return (x + y) % 2 ? 6 : -6; }, true},
    };
    for (const auto& c : cases) {
        // Each case starts again from the picture given to begin, since changedCells leaves
        // previous as it is.
        auto pixels = finder.previous;
        for (std::int64_t y = 4; y < 8; ++y)
            for (std::int64_t x = 4; x < 8; ++x)
                pixels[std::size_t(y * 16 + x)] = std::uint8_t(100 + c.delta(x, y));
        const auto changed = finder.changedCells(pixels);
        // Pixels 4 to 7 both ways are column 1, row 1 of a grid 4 cells wide, which is cell 1 × 4
        // + 1 = 5.
        EXPECT_EQ(bool(changed[5]), c.changed) << c.name;
        EXPECT_EQ(setCount(changed), c.changed ? 1 : 0) << c.name;
    }
}

TEST(VideoAreaFinderCells, ScrolledTextIsShiftedAndReplacedTextIsNot)
{
    using namespace Testing::Thumbnails;
    struct Case {
        const char* name;
        LumaThumbnail before, after;
        bool shifted;
    };
    // The scrolls of 10 pixels lie well within the default shiftReach of 24, and both directions
    // must be found.
    const Case cases[] = {
        {"moved up by 10", page(0, std::nullopt, 0), page(0, std::nullopt, 10), true},
        {"moved down by 10", page(0, std::nullopt, 10), page(0, std::nullopt, 0), true},
        {"replaced by other text", page(0, std::nullopt), slide(0), false},
    };
    for (const auto& c : cases) {
        auto finder = started(c.before);
        const auto changed = finder.changedCells(c.after.pixels());
        const auto shifted = finder.shiftedCells(changed, c.after.pixels());
        const auto changedCount = setCount(changed), shiftedCount = setCount(shifted);
        // Enough cells must change for the shares below to mean anything; with none changed, a
        // share would prove nothing.
        EXPECT_GT(changedCount, 200) << c.name;
        for (std::size_t i = 0; i < shifted.size(); ++i)
            EXPECT_TRUE(!shifted[i] || changed[i]) << c.name << ": an unchanged cell is never shifted";
        // The limits leave room for cells that a scroll cannot explain, such as those with newly
        // uncovered rows, and for chance matches in replaced text.
        if (c.shifted)
            EXPECT_GT(shiftedCount, changedCount * 8 / 10) << c.name;
        else
            EXPECT_LT(shiftedCount, changedCount / 10) << c.name;
    }
}

TEST(VideoAreaFinderCells, TheTopRowTriesOnlyShiftsInsideThePicture)
{
    // Stripes one pixel apart in the top rows; moving them down needs rows above row 0.
    std::vector<std::uint8_t> stripes(16 * 16, 200);
    for (std::int64_t y = 0; y < 16; ++y)
        for (std::int64_t x = 0; x < 16; ++x)
            stripes[std::size_t(y * 16 + x)] = std::uint8_t((y * 37 + x * 11) % 97 * 2);
    auto movedDown = stripes, movedUp = stripes;
    for (std::int64_t y = 0; y < 16; ++y)
        for (std::int64_t x = 0; x < 16; ++x) {
            // Cell 0 covers rows 0 to 3. After the move down its content would have to come from
            // rows -3 to 0, which are partly outside the picture, so no shift may be found. After
            // the move up it comes from rows 3 to 6, which exist.
            movedDown[std::size_t(y * 16 + x)] = y >= 3 ? stripes[std::size_t((y - 3) * 16 + x)] : 10;
            movedUp[std::size_t(y * 16 + x)] = y < 13 ? stripes[std::size_t((y + 3) * 16 + x)] : 10;
        }
    auto finder = started(LumaThumbnail(16, 16, stripes));
    const auto down = finder.changedCells(movedDown);
    EXPECT_TRUE(down[0]);
    EXPECT_FALSE(finder.shiftedCells(down, movedDown)[0]);
    const auto up = finder.changedCells(movedUp);
    EXPECT_TRUE(up[0]);
    EXPECT_TRUE(finder.shiftedCells(up, movedUp)[0]);
}

TEST(VideoAreaFinderCells, DilationGrowsOneCellDeep)
{
    struct Case {
        Finder::Flags flags;
        std::int64_t columns, rows, expected;
    };
    // Growth includes diagonals and stops at the grid's border: a corner becomes 4 cells, the
    // centre 9, and the middle of a single row 3. With zero rows the flags come back with the same
    // count.
    const Case cases[] = {
        {flagsAt(25, {0}), 5, 5, 4},          {flagsAt(25, {12}), 5, 5, 9}, {flagsAt(25, {24}), 5, 5, 4},
        {flagsAt(25, {0, 24}), 5, 5, 8},      {flagsAt(25, {}), 5, 5, 0},   {flagsAt(5, {2}), 5, 1, 3},
        {flagsAt(3, {1}), 3, 0, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setCount(Finder::dilated(c.flags, c.columns, c.rows)), c.expected);
    // Only the input is read: a dilated corner does not grow again.
    EXPECT_FALSE(Finder::dilated(flagsAt(25, {0}), 5, 5)[12]);
}

TEST(VideoAreaFinderCells, GroupsJoinDiagonalNeighboursInScanOrder)
{
    // Columns 4: cells 5 and 10 touch diagonally; 3 and 12 stand apart.
    const auto found = Finder::groups(flagsAt(16, {3, 5, 10, 12}), 4);
    // Groups come in the order of their first cell, row by row. With 4 columns, cell 5 is column
    // 1, row 1 and cell 10 is column 2, row 2, so they touch at a corner. Box limits are
    // inclusive, in the order left, top, right, bottom.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].cells, (std::vector<std::int64_t>{3}));
    EXPECT_EQ(found[1].cells, (std::vector<std::int64_t>{5, 10}));
    EXPECT_EQ(found[1].box, (Finder::CellBox{1, 1, 2, 2}));
    EXPECT_EQ(found[2].box, (Finder::CellBox{0, 3, 0, 3}));
    EXPECT_TRUE(Finder::groups(flagsAt(16, {}), 4).empty());
    // Zero columns give no groups, although a flag is set.
    EXPECT_TRUE(Finder::groups(flagsAt(16, {1}), 0).empty());
    // A ring is one group whose box holds the hole.
    const auto ring = Finder::groups(flagsAt(9, {0, 1, 2, 3, 5, 6, 7, 8}), 3);
    ASSERT_EQ(ring.size(), 1u);
    EXPECT_EQ(ring[0].cells.size(), 8u);
    EXPECT_EQ(ring[0].box, (Finder::CellBox{0, 0, 2, 2}));
}

TEST(VideoAreaFinderCells, OverlapOfRectangles)
{
    const Rect a{0.1, 0.1, 0.4, 0.4};
    struct Case {
        Rect b;
        double expected;
    };
    // Overlap is the shared area divided by the joined area. For the rectangle at x 0.3 that is
    // 0.2 × 0.4 = 0.08 over 0.16 + 0.16 - 0.08 = 0.24. Rectangles that merely touch at x 0.5 score
    // 0.
    for (const auto& c : {Case{a, 1}, Case{{0.6, 0.6, 0.2, 0.2}, 0}, Case{{0.5, 0.1, 0.4, 0.4}, 0},
                          Case{{0.3, 0.1, 0.4, 0.4}, 0.08 / 0.24}, Case{{0.2, 0.2, 0.2, 0.2}, 0.25}})
        EXPECT_NEAR(Finder::overlap(a, c.b), c.expected, 1e-12) << c.b.x << "," << c.b.y;
}

TEST(VideoAreaFinderCells, CellBoxesRangesAndCells)
{
    auto finder = started(uniform(190, 107, 0));
    EXPECT_EQ(finder.cellBox({0, 0, 1, 1}), (Finder::CellBox{0, 0, 47, 26}));
    // 0.5 × 190 = 95 pixels falls in column 95 / 4 = 23, and 0.5 × 107 = 53.5 in row 13. Even a
    // tiny rectangle covers one cell.
    EXPECT_EQ(finder.cellBox({0.5, 0.5, 0.001, 0.001}), (Finder::CellBox{23, 13, 23, 13}));
    // Rectangles beyond the unit square, or not numbers, stay on the grid.
    EXPECT_EQ(finder.cellBox({-1, -1, 5, 5}), (Finder::CellBox{0, 0, 47, 26}));
    // A NaN across leaves column 0, while the rows are still worked out: 0.6 × 107 = 64.2 lies in
    // row 16.
    EXPECT_EQ(finder.cellBox({NAN, 0.5, NAN, 0.1}), (Finder::CellBox{0, 13, 0, 16}));
    EXPECT_EQ(finder.cellBox({2, 2, 1, 1}), (Finder::CellBox{47, 26, 47, 26}));
    // Pixels 5 to 13 span cells 1 to 3. An empty range still gives one cell, and ranges past the
    // end are held at the last cell, 47.
    EXPECT_EQ(finder.cellRange({5, 13}, 48), (Finder::Range{1, 3}));
    EXPECT_EQ(finder.cellRange({5, 5}, 48), (Finder::Range{1, 1}));
    EXPECT_EQ(finder.cellRange({0, 400}, 48), (Finder::Range{0, 47}));
    EXPECT_EQ(finder.cellRange({400, 500}, 48), (Finder::Range{47, 47}));
    // Row 2 of a grid 10 wide starts at 20, so columns 1 and 2 are cells 21 and 22; row 3 follows.
    EXPECT_EQ((Finder::CellBox{1, 2, 2, 3}).cells(10), (std::vector<std::int64_t>{21, 22, 31, 32}));
}

TEST(VideoAreaFinderCells, BeginRestartDecayAndReset)
{
    auto finder = started(uniform(8, 8, 0));
    finder.held = Finder::Held{1, 2, 3, 4};
    finder.note = "kept";
    finder.evidence.assign(4, 2.0);
    finder.area = Rect{0, 0, 0.5, 0.5};
    finder.candidate = finder.area;
    finder.anchor = finder.area;
    finder.risingRight.assign(64, 1.0f);
    finder.slowWatched = 0.5f;
    finder.states.push_back({0, std::vector<std::uint8_t>(64)});

    // 600 seconds halve the evidence. Zero, negative and NaN durations leave it alone, so a bad
    // clock can neither grow nor spoil it.
    finder.decay(600);
    EXPECT_DOUBLE_EQ(finder.evidence[0], 1.0);
    finder.decay(0);
    finder.decay(-5);
    finder.decay(NAN);
    EXPECT_DOUBLE_EQ(finder.evidence[0], 1.0);

    // The memories are cleared in place and keep their sizes. The time of the last change moves to
    // 42 because an area was lost here.
    finder.restart(42);
    EXPECT_EQ(finder.evidence, std::vector<double>(4, 0.0));
    EXPECT_EQ(finder.risingRight, std::vector<float>(64, 0.0f));
    EXPECT_EQ(finder.slowWatched, 0.0f);
    EXPECT_TRUE(finder.states.empty());
    EXPECT_FALSE(finder.area || finder.candidate || finder.anchor);
    EXPECT_EQ(finder.areaChangedAt, 42);
    finder.restart(50); // no area: the time of the last change stays
    EXPECT_EQ(finder.areaChangedAt, 42);

    finder.area = Rect{0, 0, 0.5, 0.5};
    // A thumbnail of another size rebuilds the grid as 12 / 4 = 3 columns and 1 row. The area is
    // lost again, so the change time becomes 60, while held and note outlive both restart and
    // begin.
    finder.begin(uniform(12, 4, 9), 60);
    EXPECT_EQ(finder.columns, 3);
    EXPECT_EQ(finder.rows, 1);
    EXPECT_EQ(finder.evidence.size(), 3u);
    EXPECT_EQ(finder.lastTime, 60);
    EXPECT_EQ(finder.areaChangedAt, 60);
    EXPECT_EQ(finder.held, (Finder::Held{1, 2, 3, 4}));
    EXPECT_EQ(finder.note, "kept");
}
