#include "BrevitorKit/Summary/SummaryStyle.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

TEST(SummaryStyle, RawValuesRoundTripExactly)
{
    const char* names[] = {"brief", "bullets", "detailed", "chapters", "meeting"};
    for (std::size_t i = 0; i < allSummaryStyles.size(); ++i) {
        EXPECT_EQ(rawValue(allSummaryStyles[i]), names[i]);
        EXPECT_EQ(summaryStyle(names[i]), allSummaryStyles[i]);
    }
    EXPECT_EQ(summaryStyle("Brief"), std::nullopt);
    EXPECT_EQ(summaryStyle("MEETING"), std::nullopt);
    EXPECT_EQ(summaryStyle(""), std::nullopt);
    EXPECT_EQ(summaryStyle("brief "), std::nullopt);
}

} // namespace
