/*
 * Checks Diagnostics::topFrames, which takes a call stack tree as JSON and returns lines of binary
 * name and hexadecimal offset, outermost frame first, up to a limit. The helpers build the input
 * (chain nests frames, tree wraps root frames in a single stack) and chainLines builds the lines
 * expected from a chain. The tests cover the choice of stack and frame, the range of offsets,
 * input of the wrong shape, and nesting deep enough to exhaust the call stack of a recursive
 * reader.
 */
#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace BrevitorKit;
using Lines = std::vector<std::string>;

namespace {

// A chain of frames named F0, F1, ... with offsets 0, 1, ..., each the only sub-frame of the one above.
std::string chain(int frames)
{
    // The frames are opened from the outside in and closed together at the end, so the text nests
    // as deep as the count; 0 gives an empty string.
    std::string text;
    for (int i = 0; i < frames; ++i)
        text += std::string(R"({"binaryName":"F)") + std::to_string(i) + R"(","offsetIntoBinaryTextSegment":)"
            + std::to_string(i) + R"(,"subFrames":[)";
    for (int i = 0; i < frames; ++i)
        text += "]}";
    return text;
}

// The stack carries no threadAttributed mark, so these inputs rely on the first stack being used
// when none is marked.
std::string tree(const std::string& rootFrames)
{
    return R"({"callStacks":[{"callStackRootFrames":[)" + rootFrames + "]}]}";
}

Lines chainLines(int frames)
{
    Lines lines;
    for (int i = 0; i < frames; ++i) {
        char hex[16];
        // Offsets are printed in hexadecimal and names in decimal, so frame 10 reads "F10 +0xa".
        std::snprintf(hex, sizeof hex, "%x", unsigned(i));
        lines.push_back("F" + std::to_string(i) + " +0x" + hex);
    }
    return lines;
}

TEST(TopFrames, FollowsTheMarkedStackAndTheFirstFrameOfEachLevel)
{
    struct Case {
        const char* name;
        std::string tree;
        int limit;
        Lines expected;
    };
    // A mark counts only as the JSON value true, not as the text "true". Where a key is repeated
    // the last one wins: in that row C replaces B and the number 5 replaces the sub-frames, so a
    // single line comes out. A level with one element that is not an object is dropped whole,
    // which is why C is missing beside the 3.
    const std::vector<Case> cases = {
        {"the second stack is marked",
            R"({"callStacks":[{"callStackRootFrames":[{"binaryName":"A"}]},
                {"threadAttributed":true,"callStackRootFrames":[{"binaryName":"B","offsetIntoBinaryTextSegment":255}]}]})",
            8, {"B +0xff"}},
        {"none is marked",
            R"({"callStacks":[{"threadAttributed":false,"callStackRootFrames":[{"binaryName":"A"}]},
                {"threadAttributed":"true","callStackRootFrames":[{"binaryName":"B"}]}]})",
            8, {"A +0x0"}},
        {"the marked stack is malformed: no falling back",
            R"({"callStacks":[{"callStackRootFrames":[{"binaryName":"A"}]},{"threadAttributed":true,"callStackRootFrames":[]}]})",
            8, {}},
        {"12 frames, limit 8", tree(chain(12)), 8, chainLines(8)},
        {"3 frames", tree(chain(3)), 8, chainLines(3)},
        {"limit 1", tree(chain(3)), 1, chainLines(1)},
        {"limit 0", tree(chain(3)), 0, {}},
        {"a negative limit", tree(chain(3)), -1, {}},
        {"siblings are never visited",
            tree(R"({"binaryName":"A","subFrames":[{"binaryName":"C"},{"binaryName":"D"}]},{"binaryName":"B"})"), 8,
            {"A +0x0", "C +0x0"}},
        {"names and offsets that are missing or of the wrong kind",
            tree(R"({"offsetIntoBinaryTextSegment":16,"subFrames":[{"binaryName":7,"offsetIntoBinaryTextSegment":"16",
                "subFrames":[{"binaryName":"caf\u00e9 x","offsetIntoBinaryTextSegment":-5,"subFrames":[{}]}]}]})"),
            8, {"? +0x10", "? +0x0", "café x +0x0", "? +0x0"}},
        {"a later key counts",
            R"({"callStacks":[{"callStackRootFrames":[{"binaryName":"A"}],"callStackRootFrames":[{"binaryName":"B",
                "binaryName":"C","subFrames":[{"binaryName":"D"}],"subFrames":5}]}]})",
            8, {"C +0x0"}},
        {"a malformed level keeps the lines above it",
            tree(R"({"binaryName":"A","subFrames":[{"binaryName":"B","subFrames":[{"binaryName":"C"},3]}]})"), 8,
            {"A +0x0", "B +0x0"}},
        {"empty sub-frames", tree(R"({"binaryName":"A","subFrames":[]})"), 8, {"A +0x0"}},
        {"sub-frames that are no list", tree(R"({"binaryName":"A","subFrames":{"binaryName":"B"}})"), 8, {"A +0x0"}},
    };
    for (const auto& [name, text, limit, expected] : cases)
        EXPECT_EQ(Diagnostics::topFrames(text, limit), expected) << name;
}

TEST(TopFrames, OffsetsAreWholeNumbersFromZeroWithin64Bits)
{
    // The largest value taken is 2^64 - 1; one more gives 0 instead of wrapping or being capped.
    // How a number is written does not matter if it is whole: 16.0 gives 10 and 1e2, which is 100,
    // gives 64, both in hexadecimal.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"0", "0"},
        {"16", "10"},
        {"255", "ff"},
        {"18446744073709551615", "ffffffffffffffff"},
        {"18446744073709551616", "0"},
        {"1e30", "0"},
        {"-1", "0"},
        {"-0", "0"},
        {"1.5", "0"},
        {"16.0", "10"},
        {"1e2", "64"},
        {"true", "0"},
        {"null", "0"},
        {"[16]", "0"},
    };
    for (const auto& [offset, hex] : cases)
        EXPECT_EQ(Diagnostics::topFrames(tree(R"({"binaryName":"X","offsetIntoBinaryTextSegment":)" + offset + "}"), 8),
            Lines {"X +0x" + hex})
            << offset;
}

TEST(TopFrames, InputOfTheWrongShapeGivesNoLines)
{
    // One wrong element spoils its list, even behind a good one, and a later null replaces the
    // good callStacks before it. The rows ending in x make sure that text after the closing brace
    // is noticed, also when a zero byte comes first.
    const std::vector<std::string> inputs = {
        "",
        "not json",
        "[]",
        "7",
        R"({"callStacks":{}})",
        R"({"callStacks":[]})",
        R"({})",
        R"({"callStacks":[{"callStackRootFrames":[{}]}, 1]})",
        R"({"callStacks":[{"callStackRootFrames":[]}]})",
        R"({"callStacks":[{"callStackRootFrames":{}}]})",
        R"({"callStacks":[{"callStackRootFrames":[{"binaryName":"A"},"B"]}]})",
        R"({"callStacks":[{"callStackRootFrames":[{"binaryName":"A"}]}],"callStacks":null})",
        tree(R"({"binaryName":"A"})") + "x",
        tree(R"({"binaryName":"A"})") + std::string(1, '\0') + "x",
        tree(R"({"binaryName":"\xC3\x28"})"),
        tree(R"({"binaryName":"\ud800"})"),
    };
    for (const auto& text : inputs)
        EXPECT_EQ(Diagnostics::topFrames(text, 8), Lines {}) << text;
}

TEST(TopFrames, AMillionLevelsOrStacksCostNoRecursion)
{
    constexpr int million = 1'000'000;
    std::string deep;
    for (int i = 0; i < million; ++i)
        deep += R"({"binaryName":"F","subFrames":[)";
    deep += "{}";
    for (int i = 0; i < million; ++i)
        deep += "]}";
    // Only eight lines are wanted, yet the million levels below them still have to be read to the
    // end.
    EXPECT_EQ(Diagnostics::topFrames(tree(deep), 8), Lines(8, "F +0x0"));
    // Every level followed, when the limit asks for them all.
    constexpr int levels = 100'000;
    std::string followed;
    for (int i = 0; i < levels; ++i)
        followed += R"({"binaryName":"F","subFrames":[)";
    followed += "{}";
    for (int i = 0; i < levels; ++i)
        followed += "]}";
    // The innermost frame is an empty object and adds a nameless line, so 100,001 lines are
    // expected, well under the limit of 200,000.
    Lines all(std::size_t(levels), "F +0x0");
    all.push_back("? +0x0");
    EXPECT_EQ(Diagnostics::topFrames(tree(followed), 2 * levels), all);

    // The mark sits on the very last stack, so the first one cannot be settled on before the list
    // has been read through.
    std::string stacks = R"({"callStacks":[)";
    for (int i = 0; i < million; ++i)
        stacks += R"({"callStackRootFrames":[{"binaryName":"A"}]},)";
    stacks += R"({"threadAttributed":true,"callStackRootFrames":[{"binaryName":"Last"}]}]})";
    EXPECT_EQ(Diagnostics::topFrames(stacks, 8), Lines {"Last +0x0"});

    // Here the depth lies under keys that topFrames has no use for, once beside the stacks and
    // once inside a frame: skipping a value must not recurse either.
    const std::string ignored = R"({"other":)" + std::string(million, '[') + std::string(million, ']')
        + R"(,"callStacks":[)" + R"({"callStackRootFrames":[{"binaryName":"A","x":)" + std::string(million, '[')
        + std::string(million, ']') + "}]}]}";
    EXPECT_EQ(Diagnostics::topFrames(ignored, 8), Lines {"A +0x0"});
    // These brackets are never closed, so the text is not JSON and gives no lines.
    EXPECT_EQ(Diagnostics::topFrames(tree(std::string(million, '[')), 8), Lines {});
}

} // namespace
