/*
 * Checks what VideoAreaFinder remembers between pictures and how that turns into evidence for
 * video. Changed cells not explained by a shift are fresh; they feed updateMovement, and learn,
 * which also gets the big groups among them. Evidence comes from a big group showing a picture not
 * seen lately, or from cells that stay fresh second after second. Most tests call these steps
 * directly, so they pass the times and weights themselves and, where needed, move previous on by
 * hand. The rest checks that the remembered pictures and masks stay bounded.
 */
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "support/ThumbnailSequences.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace BrevitorKit;
using namespace Testing::Thumbnails;
using Finder = VideoAreaFinder;

namespace {

// The share a new observation gets so that old memory halves every halfLife seconds: weightFor(3,
// 3) is 0.5, and zero seconds weigh nothing.
float weightFor(double seconds, double halfLife)
{
    return static_cast<float>(1 - std::exp2(-seconds / halfLife));
}

// A picture of 64 × 64 pixels: a plain grey page with `block` (a textured square of 16 × 16
// pixels, the given pattern) at (x, y).
LumaThumbnail withBlock(std::int64_t x, std::int64_t y, std::uint32_t pattern)
{
    std::vector<std::uint8_t> pixels(64 * 64, 128);
    // The block must fit in the picture, so x and y may be at most 48. Values stay between 20 and
    // 219, and halving every other pixel gives the block a fine texture. The same pattern number
    // always gives the same pixels.
    for (std::int64_t dy = 0; dy < 16; ++dy)
        for (std::int64_t dx = 0; dx < 16; ++dx)
            pixels[std::size_t((y + dy) * 64 + x + dx)] = std::uint8_t(20 + (pattern * 2654435761u >> (dx % 7 + dy % 5)) % 200 * (1 + (dx + dy) % 2) / 2);
    return LumaThumbnail(64, 64, std::move(pixels));
}

// Combines the two steps in the order they need: shiftedCells works on the result of changedCells,
// and both compare with finder.previous, which must still hold the older picture.
Finder::Flags freshCells(const Finder& finder, const LumaThumbnail& next)
{
    const auto changed = finder.changedCells(next.pixels());
    const auto shifted = finder.shiftedCells(changed, next.pixels());
    Finder::Flags fresh(changed.size());
    for (std::size_t i = 0; i < changed.size(); ++i)
        fresh[i] = changed[i] && !shifted[i];
    return fresh;
}

std::vector<Finder::Group> bigGroups(const Finder& finder, const Finder::Flags& fresh)
{
    std::vector<Finder::Group> big;
    // The share is taken of the whole grid, since fresh has one flag per cell, set or not.
    for (auto& group : Finder::groups(fresh, finder.columns))
        if (double(group.cells.size()) >= finder.settings.bigShare * double(fresh.size())) big.push_back(group);
    return big;
}

} // namespace

TEST(VideoAreaFinderMemory, NoTimePassingChangesNoMemory)
{
    Finder finder;
    finder.add(page(0), 5);
    finder.add(page(1), 6);
    // A full copy, so that the memories can be compared after further calls.
    const auto before = finder;
    finder.add(page(2), 6);
    EXPECT_EQ(finder.risingRight, before.risingRight);
    EXPECT_EQ(finder.slowFallingDown, before.slowFallingDown);
    EXPECT_EQ(finder.movement, before.movement);
    EXPECT_EQ(finder.slowWatched, before.slowWatched);
    EXPECT_EQ(finder.lastTime, 6);
    // Not finite times count as no time passing and are never kept.
    for (double t : {double(NAN), double(INFINITY), -double(INFINITY), 3.0}) {
        // 3.0 is earlier than the last time of 6, so it too counts as no time passing, but as a
        // finite time it is kept.
        finder.add(page(3), t);
        EXPECT_EQ(finder.movement, before.movement) << t;
    }
    EXPECT_EQ(finder.lastTime, 3);
}

TEST(VideoAreaFinderMemory, ASteadyStepIsRememberedFastAndSlowly)
{
    // Brighter by 30 from column 8 on.
    std::vector<std::uint8_t> pixels(16 * 8, 100);
    for (std::int64_t y = 0; y < 8; ++y)
        for (std::int64_t x = 8; x < 16; ++x)
            pixels[std::size_t(y * 16 + x)] = 130;
    Finder finder;
    finder.begin(LumaThumbnail(16, 8, pixels), 0);
    // After n updates of one second the presence is 1 - 2^(-n / halfLife). Ten seconds give about
    // 0.90 fast and 0.11 slow; 300 seconds bring the slow one to about 0.97.
    const auto fast = weightFor(1, 3), slow = weightFor(1, 60);
    for (int second = 1; second <= 10; ++second)
        finder.updateSteps(pixels, fast, slow);
    const auto at = [](std::int64_t x, std::int64_t y) { return std::size_t(y * 16 + x); };
    // A step is stored at the pixel on its right side: from column 7 to column 8 the value rises
    // by 30, so it lies at x = 8.
    EXPECT_GT(finder.risingRight[at(8, 4)], 0.9f);
    EXPECT_LT(finder.slowRisingRight[at(8, 4)], 0.2f);
    EXPECT_NEAR(finder.slowWatched, 1 - std::exp2(-10.0 / 60), 1e-5);
    for (int second = 11; second <= 300; ++second)
        finder.updateSteps(pixels, fast, slow);
    EXPECT_GT(finder.slowRisingRight[at(8, 4)], 0.9f);
    for (std::int64_t y = 0; y < 8; ++y)
        for (std::int64_t x = 0; x < 16; ++x) {
            EXPECT_EQ(finder.fallingRight[at(x, y)], 0.0f);
            EXPECT_EQ(finder.risingDown[at(x, y)], 0.0f);
            EXPECT_EQ(finder.fallingDown[at(x, y)], 0.0f);
            if (x != 8) {
                EXPECT_EQ(finder.risingRight[at(x, y)], 0.0f);
            }
        }
    // A weight of 0 changes nothing at all.
    const auto before = finder;
    // The first weight decides: at 0 even a slow weight of 0.5 has no effect.
    finder.updateSteps(pixels, 0, 0.5f);
    EXPECT_EQ(finder.slowWatched, before.slowWatched);
    EXPECT_EQ(finder.slowRisingRight, before.slowRisingRight);
}

TEST(VideoAreaFinderMemory, MovementIsRememberedOnlyInFreshCells)
{
    Finder finder;
    const auto first = withBlock(0, 0, 1);
    finder.begin(first, 0);
    const auto next = withBlock(0, 0, 2);
    auto fresh = freshCells(finder, next);
    ASSERT_TRUE(fresh[0]);
    // Cell 1 is taken out of the mask by hand, so any movement stored there would show that the
    // mask was ignored.
    fresh[1] = false;
    finder.updateMovement(next.pixels(), fresh, 0.5f);
    std::int64_t moving = 0;
    for (std::int64_t y = 0; y < 64; ++y)
        for (std::int64_t x = 0; x < 64; ++x)
            if (finder.movement[std::size_t(y * 64 + x)] > 0) {
                ++moving;
                // Cells are 4 pixels wide, so a row of 64 pixels has 16 cells. A first observation
                // with weight 0.5 leaves exactly 0.5.
                EXPECT_TRUE(fresh[std::size_t((y / 4) * 16 + x / 4)]);
                EXPECT_EQ(finder.movement[std::size_t(y * 64 + x)], 0.5f);
            }
    // Keeps the loop from passing with no movement found; the block has 256 pixels.
    EXPECT_GT(moving, 100);
}

TEST(VideoAreaFinderMemory, ANewSlideEarnsEvidenceOnceAndGoingBackEarnsNothing)
{
    Finder finder;
    const auto slideA = withBlock(16, 16, 11), slideB = withBlock(16, 16, 12);
    finder.begin(slideA, 0);
    auto fresh = freshCells(finder, slideB);
    auto big = bigGroups(finder, fresh);
    ASSERT_EQ(big.size(), 1u);
    finder.learn(big, fresh, slideB.pixels(), 1);
    for (auto cell : big[0].cells)
        EXPECT_DOUBLE_EQ(finder.evidence[std::size_t(cell)], 1.0);
    // The pictures before and after the change are both remembered, which is why returning to the
    // first slide earns nothing below.
    EXPECT_EQ(finder.states.size(), 2u);
    const auto earned = finder.evidence;

    // The step back must be compared with slide B, so previous is moved on by hand before the
    // fresh cells are worked out.
    finder.previous = slideB.pixels();
    fresh = freshCells(finder, slideA);
    big = bigGroups(finder, fresh);
    ASSERT_EQ(big.size(), 1u);
    finder.learn(big, fresh, slideA.pixels(), 100);
    EXPECT_EQ(finder.evidence, earned);
    EXPECT_FALSE(finder.isNew(big[0].cells, slideA.pixels(), 100));
    EXPECT_TRUE(finder.isNew(big[0].cells, slideA.pixels(), 300)); // remembered pictures are too old by then
    EXPECT_FALSE(finder.isNew({}, slideA.pixels(), 100));
}

TEST(VideoAreaFinderMemory, APictureMovedSidewaysIsAShiftAndNoEvidence)
{
    Finder finder;
    const auto before = movedPicture(0), after = movedPicture(10);
    finder.begin(before, 0);
    const auto fresh = freshCells(finder, after);
    const auto big = bigGroups(finder, fresh);
    ASSERT_FALSE(big.empty());
    // A picture that moved sideways still leaves a big fresh group, because shiftedCells does not
    // account for it. isShift catches it here, so learn adds neither evidence nor remembered
    // pictures.
    EXPECT_TRUE(finder.isShift(big[0].box, after.pixels()));
    finder.learn(big, fresh, after.pixels(), 1);
    EXPECT_TRUE(finder.states.empty());
    EXPECT_EQ(*std::max_element(finder.evidence.begin(), finder.evidence.end()), 0.0);
    // The same place with another picture is no shift.
    EXPECT_FALSE(finder.isShift(big[0].box, slide(3).pixels()));
    // Nor is a box without difference, or one off the grid.
    EXPECT_FALSE(finder.isShift(big[0].box, before.pixels()));
    EXPECT_FALSE(finder.isShift({-1, 0, 3, 3}, after.pixels()));
    EXPECT_FALSE(finder.isShift({60, 0, 70, 3}, after.pixels()));
}

TEST(VideoAreaFinderMemory, CellsFreshEverySecondEarnMotionFromTheThirdUpdate)
{
    // 16 × 16 pixels make 4 × 4 cells, hence 16 flags. The empty group list leaves motion as the
    // one source of evidence.
    Finder finder;
    finder.begin(fullScreenVideo(0, 16, 16), 0);
    Finder::Flags fresh(16, false);
    fresh[5] = true;
    // The first two updates earn nothing, as there is too little history; from the third on each
    // adds 0.5.
    const std::vector<double> expected = {0, 0, 0.5, 1.0, 1.5, 2.0};
    for (int second = 1; second <= 6; ++second) {
        finder.learn({}, fresh, fullScreenVideo(second, 16, 16).pixels(), second);
        EXPECT_DOUBLE_EQ(finder.evidence[5], expected[std::size_t(second - 1)]) << second;
        EXPECT_LE(finder.recentChanged.size(), 4u);
        EXPECT_EQ(finder.evidence[6], 0.0);
    }
    // Two masks 4.0 s apart: the older falls out.
    finder.learn({}, fresh, finder.previous, 10);
    EXPECT_EQ(finder.recentChanged.size(), 1u);
    finder.learn({}, fresh, finder.previous, 14);
    // The mask from time 10 is exactly 4.0 seconds old and already gone, which leaves the one from
    // 14.
    ASSERT_EQ(finder.recentChanged.size(), 1u);
    EXPECT_EQ(finder.recentChanged.front().time, 14);
}

TEST(VideoAreaFinderMemory, RememberedPicturesKeepTheNewest32)
{
    Finder finder;
    finder.begin(withBlock(16, 16, 0), 0);
    for (int update = 1; update <= 40; ++update) {
        const auto next = withBlock(16, 16, std::uint32_t(update));
        const auto fresh = freshCells(finder, next);
        finder.learn(bigGroups(finder, fresh), fresh, next.pixels(), update);
        finder.previous = next.pixels();
    }
    // Each update stores the picture before and the one after, so 32 places hold the updates 25 to
    // 40. The oldest entry is therefore pattern 24, stored at time 25.
    ASSERT_EQ(finder.states.size(), 32u);
    EXPECT_EQ(finder.states.front().time, 25);
    EXPECT_EQ(finder.states.front().pixels, withBlock(16, 16, 24).pixels());
    EXPECT_EQ(finder.states.back().pixels, withBlock(16, 16, 40).pixels());
}

TEST(VideoAreaFinderMemory, RepeatedTimesKeepTheMasksBounded)
{
    Finder finder;
    finder.begin(fullScreenVideo(0, 16, 16), 0);
    const Finder::Flags fresh(16, true);
    // At one repeated time no mask ever grows old, so age alone would let the list grow to 1000;
    // the fixed cap has to hold it.
    for (int i = 0; i < 1000; ++i)
        finder.learn({}, fresh, finder.previous, 7);
    EXPECT_EQ(finder.recentChanged.size(), Finder::keptMasks);
}
