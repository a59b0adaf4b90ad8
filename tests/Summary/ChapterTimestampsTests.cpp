#include "BrevitorKit/Summary/ChapterTimestamps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(ChapterTimestamps, ReadsBracketedClockTimes)
{
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {"", {}},
        {"No timestamps here.", {}},
        {"[12:31 never closed", {}},
        {"[12:31] Intro\n[1:02:03] Deep dive", {751, 3723}},
        {"- [0:05] a\n- [0:05] again\n- [0:01] back", {5, 5, 1}},
        {"[123:45:59] too long to be a time", {}},
        {"[99:59:59] [00:00:00]", {359999, 0}},
        {"[Intro] then [0:05]", {5}},
        {"[see [12:31]", {}},
        {"[ab [0:05] c]", {}},
        {"[[0:05]", {}},
        {"[] [0:05][0:06]", {5, 6}},
        {"] [0:07", {}},
        {"[ 0:05] [0:05 ] [5:00 pm]", {}},
        {"Wait 5 min [Music] [12:31 ]", {}},
        {"Emoji 👩‍👩‍👧 [0:09] and accents e\u0301 [1:00]", {9, 60}},
        // A bracket carrying a combining mark is another character: it neither opens nor closes.
        {"[\u0301 [0:05]", {5}},
        {"[0:05]\u0301 [0:06]", {}},
        {"\xff[0:05\xfe] [0:06]", {6}},
    };
    for (const auto& [text, times] : cases) EXPECT_EQ(ChapterTimestamps::seconds(text), times) << text;
}

TEST(ChapterTimestamps, FindsTimesTheSourceDoesNotContain)
{
    const std::string source = "[0:00] Welcome\n\n[12:31] The plan\n\n[1:02:03] Questions";
    EXPECT_TRUE(ChapterTimestamps::unknown("[12:31] Plan, [1:02:03] questions, [0:00] start", source).empty());
    EXPECT_TRUE(ChapterTimestamps::unknown("No times at all.", source).empty());
    // The made-up ones, in summary order, twice when the summary has one twice.
    EXPECT_EQ(ChapterTimestamps::unknown("[59:59] a [12:31] b [1:00:00] c [59:59] d [00:59] e [5:00:00]", source),
        (std::vector<std::string>{"59:59", "1:00:00", "59:59", "0:59", "5:00:00"}));
    // The same instant written another way is known: the numbers are compared.
    EXPECT_TRUE(ChapterTimestamps::unknown("[0:12:31] [00:00]", source).empty());
    EXPECT_EQ(ChapterTimestamps::unknown("[12:31]", ""), (std::vector<std::string>{"12:31"}));
}

} // namespace
