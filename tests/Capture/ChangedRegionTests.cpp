/*
 * Pins how ChangedRegion finds the one area that differs between two small grey thumbnails, and
 * how that area is cut out of the full picture. The helpers build inputs whose changed cells are
 * known in advance, by writing repeatable noise over a flat grey field or over a fixed page of
 * text. Tests pass such pairs to find and compare the returned rectangle, given as fractions of
 * the thumbnail, with cell arithmetic done by hand. Others call the narrowing and movement steps
 * directly, try extreme settings, and follow one change from full picture through thumbnail to
 * crop.
 */
#include "BrevitorKit/Capture/ChangedRegion.h"
#include "support/ThumbnailSequences.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace BrevitorKit;
namespace Thumbnails = Testing::Thumbnails;
using CellBox = VideoAreaFinder::CellBox;

namespace {

using Pixels = std::vector<std::uint8_t>;

// The value depends on nothing but position and seed, so two thumbnails built with the same seed
// agree wherever both have noise, and a failing case can be repeated exactly.
std::uint8_t noise(std::int64_t x, std::int64_t y, std::uint64_t seed)
{
    // The casts to unsigned come before the multiplications because unsigned overflow wraps by
    // definition, while signed overflow would be undefined.
    auto h = (std::uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(y) * 0xBF58476D1CE4E5B9ull) ^ (seed * 0x94D049BB133111EBull);
    h ^= h >> 29;
    h *= 0xD6E8FEB86774B5C3ull;
    // Multiplication carries low bits upwards, so the top byte is the best mixed one to keep.
    return std::uint8_t(h >> 56);
}

// A flat grey thumbnail with noise in the given cells (of 5 pixels).
LumaThumbnail withNoiseCells(std::int64_t width, std::int64_t height, const std::set<std::pair<int, int>>& cells,
                             std::uint64_t seed = 1)
{
    Pixels pixels(std::size_t(width * height), 128);
    // Each pair is (column, row) in cells and covers pixels from 5c to 5c + 4. Cell (20, 8) fills
    // x 100 … 104 and y 40 … 44. Nothing checks the bounds, so a cell has to lie within width and
    // height.
    for (auto [column, row] : cells)
        for (std::int64_t y = row * 5; y < row * 5 + 5; ++y)
            for (std::int64_t x = column * 5; x < column * 5 + 5; ++x)
                pixels[std::size_t(y * width + x)] = noise(x, y, seed);
    return LumaThumbnail(width, height, std::move(pixels));
}

// The first two arguments are the top left cell and the last two are counts, so block(2, 3, 4, 6)
// gives columns 2 … 5 and rows 3 … 8, which is 24 cells.
std::set<std::pair<int, int>> block(int column, int row, int columns, int rows)
{
    std::set<std::pair<int, int>> cells;
    for (int r = row; r < row + rows; ++r)
        for (int c = column; c < column + columns; ++c)
            cells.insert({c, r});
    return cells;
}

// The page of text with a block of other content pasted over pixels x × y.
LumaThumbnail pageWithBlock(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, std::uint64_t seed)
{
    // This is a copy of the same page as basePage, so a comparison with basePage differs at most
    // inside the pasted block. The index y × 160 + x ties the helper to this size, and the block
    // must fit in 160 × 90.
    auto pixels = Thumbnails::page(0, std::nullopt, 0, 160, 90).pixels();
    for (auto y = y0; y < y0 + h; ++y)
        for (auto x = x0; x < x0 + w; ++x)
            pixels[std::size_t(y * 160 + x)] = noise(x, y, seed);
    return LumaThumbnail(160, 90, std::move(pixels));
}

const auto basePage = Thumbnails::page(0, std::nullopt, 0, 160, 90);

// Expected values are fractions of the thumbnail, written as quotients such as 50.0 / 160.
// EXPECT_DOUBLE_EQ allows a few units of rounding, which exact equality would not. A failed
// ASSERT_TRUE leaves this helper but not the calling test.
void expectRect(const std::optional<Rect>& found, double x, double y, double w, double h)
{
    ASSERT_TRUE(found);
    EXPECT_DOUBLE_EQ(found->x, x);
    EXPECT_DOUBLE_EQ(found->y, y);
    EXPECT_DOUBLE_EQ(found->width, w);
    EXPECT_DOUBLE_EQ(found->height, h);
}

} // namespace

// The cell counts worked out by hand below rest on these defaults. With cells of 5 pixels a 160 ×
// 90 thumbnail has 32 × 18 = 576 cells, and a share of 0.04 is 23.04 of them. Changing a default
// means recalculating those cases.
TEST(ChangedRegion, SettingsDefaults)
{
    const ChangedRegion::Settings settings;
    EXPECT_EQ(settings.cellSize, 5);
    EXPECT_EQ(settings.cellChange, 10);
    EXPECT_EQ(settings.minShare, 0.04);
    EXPECT_EQ(settings.minFill, 0.4);
    EXPECT_EQ(settings.maxShare, 0.8);
    EXPECT_EQ(settings.shiftGain, 0.5);
    EXPECT_EQ(settings.gutter, 0.1);
    auto other = settings;
    other.gutter = 0.2;
    EXPECT_NE(other, settings);
}

TEST(ChangedRegion, AChangeInPlaceIsFoundOnTheCellGrid)
{
    // A slide build: 40 × 30 pixels of new content at (50, 30).
    const auto found = ChangedRegion::find(basePage, pageWithBlock(50, 30, 40, 30, 3));
    // The block covers columns 10 … 17 and rows 6 … 11. That is 48 of 576 cells, above the 23.04
    // needed, and it already lies on cell edges, so nothing is widened.
    expectRect(found, 50.0 / 160, 30.0 / 90, 40.0 / 160, 30.0 / 90);
    // A block off the grid is widened to whole cells.
    const auto off = ChangedRegion::find(basePage, pageWithBlock(52, 31, 40, 30, 3));
    ASSERT_TRUE(off);
    // Each edge, turned back into pixels, must be a multiple of 5. The small addition keeps an
    // edge computed as 49.9999999999 from giving a remainder close to 5 instead of 0.
    for (double edge : {off->minX() * 160, off->maxX() * 160, off->minY() * 90, off->maxY() * 90})
        EXPECT_NEAR(std::fmod(edge + 1e-9, 5.0), 0.0, 1e-6) << edge;
    // The block spans x 52 … 92, so the result has to reach at least that far on both sides.
    // Vertically only the grid is checked, because the block covers just one pixel row of the
    // cells starting at y = 60.
    EXPECT_LE(off->minX() * 160, 52 + 1e-9);
    EXPECT_GE(off->maxX() * 160, 92 - 1e-9);
}

TEST(ChangedRegion, WhatIsNotAChangedRegion)
{
    struct Case {
        const char* name;
        LumaThumbnail from, to;
    };
    // The small change covers 4 × 4 = 16 of 576 cells, about 2.8 %. In the scrolling and sliding
    // cases many cells differ, yet the content has only moved, so they must be told apart from new
    // content. Both directions are covered: a larger offset in the second picture scrolls up, a
    // smaller one down. The last two cases go from black to white on pictures too small to hold a
    // 5-pixel cell.
    const Case cases[] = {
        {"sizes that differ", basePage, Thumbnails::page(0, std::nullopt, 0, 160, 91)},
        {"identical pictures", basePage, basePage},
        {"a whole new screen", basePage, Thumbnails::slide(3, 160, 90)},
        {"a change below 4 %", basePage, pageWithBlock(50, 30, 20, 20, 3)},
        {"scrolled up by 1", basePage, Thumbnails::page(0, std::nullopt, 1, 160, 90)},
        {"scrolled up by 5", basePage, Thumbnails::page(0, std::nullopt, 5, 160, 90)},
        {"scrolled up by 13", basePage, Thumbnails::page(0, std::nullopt, 13, 160, 90)},
        {"scrolled up by 30", basePage, Thumbnails::page(0, std::nullopt, 30, 160, 90)},
        {"scrolled down by 7", Thumbnails::page(0, std::nullopt, 40, 160, 90), Thumbnails::page(0, std::nullopt, 33, 160, 90)},
        {"scrolled down by 30", Thumbnails::page(0, std::nullopt, 40, 160, 90), Thumbnails::page(0, std::nullopt, 10, 160, 90)},
        {"a panel slid by 5", Thumbnails::movedPicture(0, 160, 90), Thumbnails::movedPicture(5, 160, 90)},
        {"a panel slid by 17", Thumbnails::movedPicture(0, 160, 90), Thumbnails::movedPicture(17, 160, 90)},
        {"a panel slid back by 30", Thumbnails::movedPicture(30, 160, 90), Thumbnails::movedPicture(0, 160, 90)},
        {"1 × 1", LumaThumbnail(1, 1, {0}), LumaThumbnail(1, 1, {255})},
        {"thinner than a cell", *ChangedRegion::thumbnail(Image::filled(3000, 3, 0, 0, 0), 160),
         *ChangedRegion::thumbnail(Image::filled(3000, 3, 255, 255, 255), 160)},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ChangedRegion::find(c.from, c.to)) << c.name;
}

TEST(ChangedRegion, OfTwoAreasTheOneWithMoreChangedCellsWins)
{
    const auto before = withNoiseCells(160, 90, {});
    // The first area has 6 × 5 = 30 changed cells and the second 7 × 6 = 42. Both pass the minimum
    // share, so size alone decides, although the smaller one comes first in the grid.
    auto two = block(2, 2, 6, 5);
    for (auto cell : block(20, 8, 7, 6))
        two.insert(cell);
    expectRect(ChangedRegion::find(before, withNoiseCells(160, 90, two)), 100.0 / 160, 40.0 / 90, 35.0 / 160, 30.0 / 90);
    // On a tie the area whose first cell comes first in row-major order.
    auto tied = block(20, 2, 6, 5);
    // Both areas now have 30 cells. The winner starts in row 2 and the other in row 8, so the row
    // decides before the column does, even though the loser lies further left.
    for (auto cell : block(2, 8, 6, 5))
        tied.insert(cell);
    expectRect(ChangedRegion::find(before, withNoiseCells(160, 90, tied)), 100.0 / 160, 10.0 / 90, 30.0 / 160, 25.0 / 90);
}

TEST(ChangedRegion, AGroupIsNarrowedToItsBusiestColumnRun)
{
    // Columns 2 … 5 change in rows 3 … 8; column 7 … 8, one quiet column away, in rows 2 … 10.
    auto cells = block(2, 3, 4, 6);
    // The left run holds 4 × 6 = 24 changed cells and the right one 2 × 9 = 18. The total of a run
    // counts, not the height of its columns, so the left run wins. Its rows then shrink to 3 … 8,
    // giving y 15 … 45.
    for (auto cell : block(7, 2, 2, 9))
        cells.insert(cell);
    expectRect(ChangedRegion::find(withNoiseCells(160, 90, {}), withNoiseCells(160, 90, cells)), 10.0 / 160, 15.0 / 90,
               20.0 / 160, 30.0 / 90);

    // Directly: the largest total wins and on a tie the leftmost; rows trimmed to the run.
    VideoAreaFinder::Flags changed(10 * 6);
    // In this 10 × 6 grid columns 1, 3 and 6 have two changed cells each and column 7 has one. The
    // runs are therefore column 1 with 2, column 3 with 2, and columns 6 … 7 with 3.
    for (auto [c, r] : {std::pair{1, 1}, {1, 2}, {3, 2}, {3, 3}, {6, 0}, {6, 5}, {7, 0}})
        changed[std::size_t(r * 10 + c)] = true;
    const ChangedRegion::Settings settings;
    // A CellBox lists first column, first row, last column and last row, all inclusive. The full
    // grid yields columns 6 … 7. Limited to columns 0 … 4, two runs tie at 2 and column 1 wins,
    // with its rows cut to 1 … 2. A box without changed cells, and one reaching past the six rows,
    // come back as given.
    EXPECT_EQ(ChangedRegion::mainColumns({0, 0, 9, 5}, changed, 10, settings), (CellBox{6, 0, 7, 5}));
    EXPECT_EQ(ChangedRegion::mainColumns({0, 0, 4, 5}, changed, 10, settings), (CellBox{1, 1, 1, 2}));
    EXPECT_EQ(ChangedRegion::mainColumns({8, 1, 9, 4}, changed, 10, settings), (CellBox{8, 1, 9, 4}));
    EXPECT_EQ(ChangedRegion::mainColumns({0, 0, 9, 9}, changed, 10, settings), (CellBox{0, 0, 9, 9})); // past the grid
}

TEST(ChangedRegion, LimitsMetExactlyStillCount)
{
    // 100 × 50 pixels: 20 × 10 = 200 cells, so 4 % is 8 cells and 80 % is 160.
    const auto flat = withNoiseCells(100, 50, {});
    // n = 8 = minShare × N and n = 8 = minFill × A in a box of 5 × 4 = 20 cells.
    const std::set<std::pair<int, int>> sparse = {{3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 2}, {3, 5}, {5, 2}, {7, 5}};
    // The box of columns 3 … 7 and rows 2 … 5 becomes 15 / 100, 10 / 50, 25 / 100 and 20 / 50.
    // Cells (7, 2) and (3, 5) touch no other changed cell, so the grouping has to bridge a quiet
    // cell to reach this box.
    expectRect(ChangedRegion::find(flat, withNoiseCells(100, 50, sparse)), 0.15, 0.2, 0.25, 0.4);
    auto fewer = sparse;
    // Seven cells are 3.5 % of 200, just under the 4 % limit.
    fewer.erase({5, 2});
    EXPECT_FALSE(ChangedRegion::find(flat, withNoiseCells(100, 50, fewer)));
    // A = 160 = maxShare × N: 16 columns by 10 rows; one column more is too much.
    std::set<std::pair<int, int>> checkers, wider;
    // The chequered pattern changes half the cells, 80 of 160, which satisfies the fill limit of
    // 0.4. It shows that the upper limit measures the area of the box and not the changed cells.
    // Column 16 goes to the wider set alone, and the other cells are merged in afterwards, making
    // a box of 170 cells, or 85 %.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 17; ++c)
            if ((c + r) % 2 == 0) (c < 16 ? checkers : wider).insert({c, r});
    for (auto cell : checkers)
        wider.insert(cell);
    expectRect(ChangedRegion::find(flat, withNoiseCells(100, 50, checkers)), 0, 0, 0.8, 1);
    EXPECT_FALSE(ChangedRegion::find(flat, withNoiseCells(100, 50, wider)));
}

TEST(ChangedRegion, CellAndBoxMovementTests)
{
    const ChangedRegion::Settings settings;
    const auto scrolled = Thumbnails::page(0, std::nullopt, 4, 160, 90);
    // The first two arguments are a cell's column and row, not pixels. Scrolling by 4 is less than
    // one cell, so the old content of cell (10, 3) can still be found close by.
    EXPECT_TRUE(ChangedRegion::isShifted(10, 3, basePage, scrolled, settings));
    // The noise covers the whole page, so no offset can match the old content.
    const auto replaced = pageWithBlock(0, 0, 160, 90, 9);
    EXPECT_FALSE(ChangedRegion::isShifted(10, 3, basePage, replaced, settings));
    // Cells off the thumbnail are no move, whatever is asked.
    EXPECT_FALSE(ChangedRegion::isShifted(40, 3, basePage, scrolled, settings));
    // Columns run 0 … 31 and rows 0 … 17 here, so the calls around this one try a column too
    // large, a negative column and a row too large.
    EXPECT_FALSE(ChangedRegion::isShifted(-1, 3, basePage, scrolled, settings));
    EXPECT_FALSE(ChangedRegion::isShifted(3, 30, basePage, scrolled, settings));

    const auto slid = Thumbnails::movedPicture(12, 160, 90);
    // Here the two ranges are pixels, first across and then down, and the last argument is the
    // gain a shift must bring.
    EXPECT_TRUE(ChangedRegion::isShift(Thumbnails::movedPicture(0, 160, 90), slid, {15, 95}, {25, 75}, 0.5));
    EXPECT_FALSE(ChangedRegion::isShift(basePage, replaced, {15, 95}, {25, 75}, 0.5));
    EXPECT_FALSE(ChangedRegion::isShift(basePage, basePage, {15, 95}, {25, 75}, 0.5)); // no difference at all
    // A box mostly outside the thumbnail has an infinite base: it counts as a move.
    EXPECT_TRUE(ChangedRegion::isShift(basePage, replaced, {150, 400}, {0, 90}, 0.5));
    // A range that starts and ends at 10 covers no columns, so there is nothing that could have
    // moved.
    EXPECT_FALSE(ChangedRegion::isShift(basePage, replaced, {10, 10}, {0, 90}, 0.5));
}

TEST(ChangedRegion, HostileSettingsGiveNothingOrTheirResult)
{
    const auto changed = pageWithBlock(50, 30, 40, 30, 3);
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto huge = std::numeric_limits<std::int64_t>::max();
    std::vector<ChangedRegion::Settings> table;
    // The sizes are zero, negative, one more than the height of 90, equal to the width but above
    // the height, and the largest integer, which would overflow careless arithmetic. They have a
    // loop of their own because the other settings take fractional values.
    for (std::int64_t cellSize : {std::int64_t(0), std::int64_t(-5), std::int64_t(91), std::int64_t(160), huge}) {
        ChangedRegion::Settings s;
        s.cellSize = cellSize;
        table.push_back(s);
    }
    for (double value : {0.0, -1.0, nan, 1e300, -1e300}) {
        // The pointers to members let one loop put each bad value into one field at a time while
        // the other fields keep their defaults. Five values in six fields give 30 settings,
        // besides the five cell sizes.
        for (auto field : {&ChangedRegion::Settings::cellChange, &ChangedRegion::Settings::minShare,
                           &ChangedRegion::Settings::minFill, &ChangedRegion::Settings::maxShare,
                           &ChangedRegion::Settings::shiftGain, &ChangedRegion::Settings::gutter}) {
            ChangedRegion::Settings s;
            s.*field = value;
            table.push_back(s);
        }
    }
    // No exact rectangle is demanded, because some odd values still allow a result. What must hold
    // is that a returned rectangle stays inside the picture.
    for (const auto& settings : table) {
        const auto found = ChangedRegion::find(basePage, changed, settings);
        if (found) {
            EXPECT_GE(found->minX(), 0);
            EXPECT_LE(found->maxX(), 1);
            EXPECT_LE(found->maxY(), 1);
        }
        // A result is acceptable only with a cell size that fits the height of 90, so all five
        // sizes from the first loop must give nothing.
        EXPECT_TRUE(!found || (settings.cellSize >= 1 && settings.cellSize <= 90)) << settings.cellSize;
    }
}

TEST(ChangedRegion, CropsCoverTheSameFractionsOfTheFullPicture)
{
    // A full picture of 1600 × 900 whose block at (500, 300) of 400 × 300 pixels changes.
    const auto picture = [](bool changed) {
        std::vector<std::uint8_t> bytes(1600 * 900 * 4);
        for (std::int64_t y = 0; y < 900; ++y)
            for (std::int64_t x = 0; x < 1600; ++x) {
                const bool inside = changed && x >= 500 && x < 900 && y >= 300 && y < 600;
                // Dividing by 10 makes the noise constant over 10 × 10 pixels, the area behind one
                // thumbnail pixel at this scale. Noise per full pixel would average out to an even
                // grey. Outside the block lie tiles of 40 × 30 pixels, alternating between 200 and
                // 60.
                const auto v = inside ? noise(x / 10, y / 10, 5) : std::uint8_t((x / 40 + y / 30) % 2 ? 200 : 60);
                auto* p = bytes.data() + (y * 1600 + x) * 4;
                p[0] = p[1] = p[2] = v;
                p[3] = 255;
            }
        return Image(1600, 900, 1600 * 4, std::move(bytes));
    };
    const auto before = picture(false), after = picture(true);
    const auto a = ChangedRegion::thumbnail(before, 160), b = ChangedRegion::thumbnail(after, 160);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width(), 160);
    EXPECT_EQ(a->height(), 90);
    const auto found = ChangedRegion::find(*a, *b);
    // The fractions are 500 / 1600, 300 / 900, 400 / 1600 and 300 / 900. In the thumbnail the
    // block is 40 × 30 at (50, 30), already on the cell grid, so the crop comes out at exactly 400
    // × 300.
    expectRect(found, 0.3125, 1.0 / 3, 0.25, 1.0 / 3);
    const auto cut = ChangedRegion::crop(after, *found);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->width(), 400);
    EXPECT_EQ(cut->height(), 300);
    // These are pointers, so equality means the crop looks into the original's memory at row 300,
    // 500 pixels of 4 bytes in, and has copied nothing.
    EXPECT_EQ(cut->row(0), after.row(300) + 500 * 4);
    EXPECT_EQ(cut->pixels(), after.pixels());
}

TEST(ChangedRegion, CropRectangles)
{
    const auto picture = Image::filled(100, 50, 1, 2, 3);
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();
    struct Case {
        Rect rect;
        std::optional<PixelRect> expected;
    };
    // Edges are scaled to 100 × 50, rounded outwards and clipped. For the second case 10.1 … 60.1
    // becomes 10 … 61, a width of 51. The inverted case spans 0.125 … 0.625 across, so 12.5 … 62.5
    // becomes 12 … 63, and 12.5 … 37.5 down becomes 12 … 38. The last rectangle is enormous but
    // finite, so it is clipped to the whole picture, whereas NaN and infinity give nothing.
    const Case cases[] = {
        {{0.1, 0.2, 0.5, 0.5}, PixelRect{10, 10, 50, 25}},
        {{0.101, 0.2, 0.5, 0.5}, PixelRect{10, 10, 51, 25}},         // widened to whole pixels
        {{0.8, 0.8, 0.5, 0.5}, PixelRect{80, 40, 20, 10}},           // partly outside: clipped
        {{-0.5, -0.5, 0.75, 0.75}, PixelRect{0, 0, 25, 13}},
        {{0.625, 0.75, -0.5, -0.5}, PixelRect{12, 12, 51, 26}},       // inverted sides count from the other edge
        {{1.2, 0.2, 0.5, 0.5}, std::nullopt},                        // wholly outside
        {{0.3, 0.3, 0, 0.2}, std::nullopt},                          // empty
        {{nan, 0.2, 0.5, 0.5}, std::nullopt},
        {{0.1, 0.2, inf, 0.5}, std::nullopt},
        {{-1e300, 0, 2e300, 1}, PixelRect{0, 0, 100, 50}},
    };
    for (const auto& c : cases) {
        const auto cut = ChangedRegion::crop(picture, c.rect);
        // Stopping here on a mismatch matters, because the lines below read both optionals once
        // the crop is known to exist.
        ASSERT_EQ(cut.has_value(), c.expected.has_value()) << c.rect.x << "," << c.rect.y << " " << c.rect.width;
        if (!cut) continue;
        EXPECT_EQ(cut->width(), c.expected->width) << c.rect.x;
        EXPECT_EQ(cut->height(), c.expected->height) << c.rect.x;
        EXPECT_EQ(cut->row(0), picture.row(int(c.expected->y)) + c.expected->x * 4);
    }
}
