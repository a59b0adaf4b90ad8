/*
 * Creates, prints, reads and orders 16-byte identifiers. The printed form has 36 characters in
 * upper case; parse takes either case of that form and gives std::nullopt for the other shapes
 * tried here.
 */
#include "BrevitorKit/Common/UUID.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace BrevitorKit;

TEST(UUID, RandomIdsAreVersionFourAndDistinct)
{
    std::unordered_set<UUID> seen;
    for (int index = 0; index < 1000; ++index) {
        const auto id = UUID::random();
        const auto text = id.uuidString();
        ASSERT_EQ(text.size(), 36u);
        // Index 14 is the first digit of the third group, which holds the version.
        EXPECT_EQ(text[14], '4');
        // Index 19 opens the fourth group; its top two bits are 1 and 0, which leaves the digits
        // 8, 9, A and B.
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        // insert reports false for an id seen before, so this checks distinctness and uses the
        // hash as well.
        EXPECT_TRUE(seen.insert(id).second);
    }
}

TEST(UUID, TextFormIsUpperCaseAndReadsInEitherCase)
{
    const auto id = UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->uuidString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), id);
    EXPECT_EQ(UUID().uuidString(), "00000000-0000-0000-0000-000000000000");
    // Several of these also have 36 characters, such as the one with a leading space and the one
    // with its last hyphen a place early, so checking the length is not enough.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5F ", " E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93F-C0C247A3E6E5F"})
        EXPECT_EQ(UUID::parse(bad), std::nullopt) << bad;
}

TEST(UUID, OrderFollowsTheBytes)
{
    // The last byte is larger here, so the first byte must decide, and FF must count as 255 rather
    // than as a negative char.
    const auto low = *UUID::parse("00000000-0000-4000-8000-000000000001");
    const auto high = *UUID::parse("FF000000-0000-4000-8000-000000000000");
    EXPECT_LT(low, high);
    std::set<UUID> ordered{high, low};
    EXPECT_EQ(*ordered.begin(), low);
}
