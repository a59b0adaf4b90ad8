/*
 * Checks a gate that holds items until it is known whether the tab was showing while they arrived.
 * Items enter through hold, and checked both reports the current state and hands back what may be
 * released. Release needs this check and the one before it to be true; otherwise the held items
 * are dropped. Either way the gate is empty after a check.
 */
#include "BrevitorKit/Capture/TabGate.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

using BrevitorKit::TabGate;

namespace {

// Copies the held items into a vector so that they compare with a literal list, oldest first.
std::vector<int> held(const TabGate<int>& gate) { return {gate.held.begin(), gate.held.end()}; }

} // namespace

TEST(TabGate, HoldsOnlyTheNewestItemsUpToItsLimit)
{
    TabGate<int> gate(8);
    for (int item = 1; item <= 10; ++item)
        gate.hold(item);
    EXPECT_EQ(held(gate), (std::vector<int> {3, 4, 5, 6, 7, 8, 9, 10}));

    // A limit of zero or less holds nothing. The lowest int64 would turn into a huge count if it
    // were cast to an unsigned size.
    for (const std::int64_t limit : {std::int64_t(0), std::int64_t(-1), std::numeric_limits<std::int64_t>::min()}) {
        TabGate<int> closed(limit);
        closed.hold(1);
        EXPECT_TRUE(closed.held.empty()) << limit;
        EXPECT_TRUE(closed.checked(true).empty()) << limit;
        // The previous check was true, so an item held now would be released if the limit let it
        // in.
        closed.hold(2);
        EXPECT_TRUE(closed.checked(true).empty()) << limit;
        EXPECT_TRUE(closed.isShowing()) << limit;
    }
}

TEST(TabGate, ReleasesOnlyWhatWasHeldWhileTheTabShowedAtTwoChecksInARow)
{
    struct Step {
        std::vector<int> hold;
        bool showing;
        std::vector<int> released;
    };
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // In "true, false, true" item 2 is lost to the false check and item 3 to the false check
    // before it, so 4 is the first one released.
    const std::vector<Case> cases = {
        {"true, true", {{{1, 2}, true, {}}, {{3, 4}, true, {3, 4}}, {{5}, true, {5}}}},
        {"true, false, true", {{{1}, true, {}}, {{2}, false, {}}, {{3}, true, {}}, {{4}, true, {4}}}},
        {"false first", {{{1}, false, {}}, {{2}, true, {}}}},
        {"nothing held", {{{}, true, {}}, {{}, true, {}}}},
    };
    for (const auto& test : cases) {
        TabGate<int> gate(8);
        // A new gate starts as not showing, which is why a first check releases nothing even when
        // it is true.
        EXPECT_FALSE(gate.isShowing());
        for (std::size_t index = 0; index < test.steps.size(); ++index) {
            const auto& step = test.steps[index];
            for (const int item : step.hold)
                gate.hold(item);
            EXPECT_EQ(gate.checked(step.showing), step.released) << test.name << ", check " << index + 1;
            EXPECT_EQ(gate.isShowing(), step.showing);
            EXPECT_TRUE(gate.held.empty());
        }
    }
}

TEST(TabGate, MovesItemsThatCannotBeCopied)
{
    TabGate<std::unique_ptr<int>> gate(2);
    // This first true check has nothing to release, but it lets the next one do so. With a limit
    // of 2, holding 3 pushes out 1.
    gate.checked(true);
    for (int item = 1; item <= 3; ++item)
        gate.hold(std::make_unique<int>(item));
    const auto released = gate.checked(true);
    ASSERT_EQ(released.size(), 2u);
    EXPECT_EQ(*released[0], 2);
    EXPECT_EQ(*released[1], 3);
}
