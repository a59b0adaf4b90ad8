#include "BrevitorKit/Capture/VideoAreaFinder.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using Finder = VideoAreaFinder;

namespace {

// A finder on a still 192 × 108 grid (48 × 27 cells) with no memories yet.
Finder grid(Finder::Settings settings = {})
{
    Finder finder(settings);
    finder.begin(LumaThumbnail(192, 108, std::vector<std::uint8_t>(192 * 108, 100)), 0);
    return finder;
}

void markVideo(Finder& finder, Finder::CellBox box)
{
    for (auto cell : box.cells(finder.columns))
        finder.evidence[std::size_t(cell)] = 2.0;
}

// A steady falling step at column x over rows y0 … y1 − 1, with the given movement beside it.
void edgeAt(Finder& finder, std::int64_t x, std::int64_t y0, std::int64_t y1, float presence = 1.0f)
{
    for (auto y = y0; y < y1; ++y)
        finder.fallingRight[std::size_t(y * finder.width + x)] = presence;
}

void moving(Finder& finder, std::int64_t x, std::int64_t y0, std::int64_t y1)
{
    for (auto y = y0; y < y1; ++y)
        finder.movement[std::size_t(y * finder.width + x)] = 1.0f;
}

} // namespace

TEST(VideoAreaFinderCandidate, NoVideoCellsNoCandidate)
{
    auto finder = grid();
    finder.held = Finder::Held{1, 1, 5, 5};
    EXPECT_FALSE(finder.findCandidate());
    EXPECT_FALSE(finder.held);
}

TEST(VideoAreaFinderCandidate, GroupsNeedFourVideoCells)
{
    Finder::Settings settings;
    settings.minShare = 0;
    auto finder = grid(settings);
    for (auto cell : {100, 101, 148})
        finder.evidence[std::size_t(cell)] = 1.5;
    EXPECT_FALSE(finder.findCandidate());
    finder.evidence[149] = 1.5;
    const auto candidate = finder.findCandidate();
    ASSERT_TRUE(candidate);
    // Cells 100, 101, 148, 149: columns 4 … 5, rows 2 … 3, a box too small to refine.
    EXPECT_EQ(finder.held, (Finder::Held{16, 8, 24, 16}));
    EXPECT_DOUBLE_EQ(candidate->x, 15.0 / 192);
    EXPECT_DOUBLE_EQ(candidate->width, 10.0 / 192);
    EXPECT_DOUBLE_EQ(candidate->height, 10.0 / 108);
}

TEST(VideoAreaFinderCandidate, BoxesOneEmptyColumnApartJoin)
{
    // Two boxes 2 columns wide are not refined on their own; joined they are
    // 5 columns wide and refined, and without any border their sides run out to the picture's.
    auto apart = grid();
    markVideo(apart, {2, 5, 3, 14});
    markVideo(apart, {6, 5, 7, 14});
    EXPECT_TRUE(apart.findCandidate());
    EXPECT_EQ(apart.held, (Finder::Held{8, 20, 32, 60}));

    auto joined = grid();
    markVideo(joined, {2, 5, 3, 14});
    markVideo(joined, {5, 5, 6, 14});
    EXPECT_FALSE(joined.findCandidate());
    EXPECT_EQ(joined.held, (Finder::Held{0, 0, 192, 108}));
}

TEST(VideoAreaFinderCandidate, SharesOutsideTheLimitsGiveNone)
{
    struct Case {
        const char* name;
        std::vector<Finder::CellBox> boxes;
        bool expected;
    };
    const Case cases[] = {
        {"a strip of 5 %", {{10, 0, 11, 26}}, true},
        {"a small square", {{10, 10, 11, 11}}, false},
        {"96 % of the picture", {{0, 0, 1, 26}, {44, 0, 45, 26}}, false},
        {"the left edge", {{0, 0, 1, 26}}, true},
    };
    for (const auto& c : cases) {
        auto finder = grid();
        for (const auto& box : c.boxes)
            markVideo(finder, box);
        const auto candidate = finder.findCandidate();
        EXPECT_EQ(candidate.has_value(), c.expected) << c.name;
        ASSERT_TRUE(finder.held) << c.name;
        if (candidate && finder.held->left == 0) {
            EXPECT_EQ(candidate->x, 0) << c.name;
        }
    }
}

TEST(VideoAreaFinderCandidate, TheLeftSideLandsOnAStillSteadyEdge)
{
    const Finder::CellBox box{10, 5, 20, 15}; // pixels 40 … 84 by 20 … 64
    struct Case {
        const char* name;
        std::int64_t movingRows; // rows of the page column beside the edge that move
        bool videoLeft;          // video cells left of the box
        std::int64_t expected;
    };
    const Case cases[] = {
        {"still beside", 0, false, 41},
        {"still in 80 % of the rows", 8, false, 41},
        {"moving beside in a third of the rows", 15, false, 0},
        {"video beyond", 0, true, 0},
    };
    for (const auto& c : cases) {
        auto finder = grid();
        markVideo(finder, box);
        if (c.videoLeft) markVideo(finder, {9, 5, 9, 15});
        edgeAt(finder, 41, 20, 64);
        moving(finder, 40, 20, 20 + c.movingRows);
        EXPECT_EQ(finder.leftSide(box, std::nullopt, {20, 64}), c.expected) << c.name;
    }
}

TEST(VideoAreaFinderCandidate, ReachLetsASideMoveToAFurtherBorder)
{
    const Finder::CellBox box{10, 5, 20, 15};
    for (auto [reach, expected] : {std::pair<std::int64_t, std::int64_t>{0, 41}, {2, 35}, {1, 41}}) {
        Finder::Settings settings;
        settings.reach = reach;
        auto finder = grid(settings);
        edgeAt(finder, 41, 20, 64);
        edgeAt(finder, 35, 20, 64);
        edgeAt(finder, 30, 20, 64); // 11 pixels out: beyond a reach of 2 cells
        EXPECT_EQ(finder.leftSide(box, std::nullopt, {20, 64}), expected) << reach;
    }
    // With a start the first border outwards is the answer.
    auto finder = grid();
    edgeAt(finder, 35, 20, 64);
    EXPECT_EQ(finder.leftSide(box, 38, {20, 64}), 35);
    EXPECT_EQ(finder.leftSide(box, 30, {20, 64}), 0);
    // Huge reaches saturate instead of overflowing.
    Finder::Settings far;
    far.reach = std::numeric_limits<std::int64_t>::max();
    auto wide = grid(far);
    edgeAt(wide, 41, 20, 64);
    edgeAt(wide, 3, 20, 64);
    EXPECT_EQ(wide.leftSide(box, std::nullopt, {20, 64}), 3);
}

TEST(VideoAreaFinderCandidate, OtherSidesMirrorTheLeft)
{
    const Finder::CellBox box{10, 5, 20, 15}; // pixels 40 … 84 by 20 … 64
    auto finder = grid();
    for (std::int64_t y = 20; y < 64; ++y)
        finder.risingRight[std::size_t(y * 192 + 83)] = 1.0f; // border between 82 and 83
    for (std::int64_t x = 40; x < 84; ++x) {
        finder.fallingDown[std::size_t(21 * 192 + x)] = 1.0f;
        finder.risingDown[std::size_t(62 * 192 + x)] = 1.0f;
    }
    EXPECT_EQ(finder.rightSide(box, std::nullopt, {20, 64}), 83);
    EXPECT_EQ(finder.topSide(box, std::nullopt, {40, 84}), 21);
    EXPECT_EQ(finder.bottomSide(box, std::nullopt, {40, 84}), 62);
    // A box that reaches the right edge of the grid has the picture's edge as its side.
    EXPECT_EQ(finder.rightSide({40, 5, 47, 15}, std::nullopt, {20, 64}), 192);
    EXPECT_EQ(finder.topSide({10, 0, 20, 15}, std::nullopt, {40, 84}), 0);
}

TEST(VideoAreaFinderCandidate, HeldBordersAreTreatedLeniently)
{
    auto finder = grid();
    edgeAt(finder, 41, 20, 64, 0.3f);
    EXPECT_FALSE(finder.verticalBorder(41, 40, {20, 64}));
    finder.held = Finder::Held{41, 20, 90, 64};
    EXPECT_EQ(finder.verticalBorder(41, 40, {20, 64}), Finder::Way::falling);
    // The next column further out may be the still one on a held border.
    moving(finder, 40, 20, 64);
    EXPECT_EQ(finder.verticalBorder(41, 40, {20, 64}), Finder::Way::falling);
    moving(finder, 39, 20, 64);
    EXPECT_FALSE(finder.verticalBorder(41, 40, {20, 64}));
    // Slow edges count on a held border once the picture has been watched long enough.
    auto slow = grid();
    for (std::int64_t y = 20; y < 64; ++y)
        slow.slowRisingRight[std::size_t(y * 192 + 41)] = 0.09f;
    slow.held = Finder::Held{41, 20, 90, 64};
    slow.slowWatched = 0.1f;
    EXPECT_FALSE(slow.verticalBorder(41, 40, {20, 64}));
    slow.slowWatched = 0.9f;
    EXPECT_EQ(slow.verticalBorder(41, 40, {20, 64}), Finder::Way::rising);
    // Outside the picture, or no rows: no border.
    for (auto [x, outside] : {std::pair<std::int64_t, std::int64_t>{0, 0}, {192, 191}, {41, -1}, {41, 192}})
        EXPECT_FALSE(finder.verticalBorder(x, outside, {20, 64}));
    EXPECT_FALSE(finder.verticalBorder(41, 40, {20, 20}));
    EXPECT_FALSE(finder.verticalBorder(41, 40, {-5, 200}));
    EXPECT_FALSE(finder.horizontalBorder(0, 0, {0, 10}));
}
