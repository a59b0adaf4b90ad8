/*
 * Encodes and decodes the same byte strings and compares both directions, then looks at the
 * alphabet, the line layout and malformed texts. Decoding gives an optional, so a refusal
 * (std::nullopt) stays distinct from the empty string that the empty text decodes to.
 */
#include "BrevitorKit/Common/Base64.h"

#include <gtest/gtest.h>

#include <vector>

using namespace BrevitorKit;

namespace {

TEST(Base64, EncodesTheStandardVectorsWithPadding)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Base64::encoded(bytes), text) << bytes;
        EXPECT_EQ(Base64::decoded(text), bytes) << text;
    }
}

TEST(Base64, UsesPlusAndSlashAndNoLineBreaks)
{
    // The 24 bits of FB FF BF split into the six-bit values 62, 63, 62, 63, which are the two
    // characters that differ in the URL alphabet.
    const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
    EXPECT_EQ(Base64::encoded(high), "+/+/");
    std::vector<std::uint8_t> all(1000);
    for (std::size_t index = 0; index < all.size(); ++index) all[index] = static_cast<std::uint8_t>(index * 7);
    const std::string text = Base64::encoded(all);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // 1000 bytes are 333 groups of three and one byte over, so 334 groups of four characters:
    // 1336, with no room for a break.
    EXPECT_EQ(text.size(), 1336u);
    EXPECT_EQ(Base64::decoded(text), std::string(all.begin(), all.end()));
}

TEST(Base64, RefusesTextsThatAreNotStandard)
{
    // In order: padding missing, padding too short, a lone character, the URL alphabet, two texts
    // joined, padding in the middle, and a trailing line break.
    for (const char* text : {"Zg", "Zg=", "Z===", "Zm9v-_==", "Zg==Zg==", "Zm=v", "Zm9v\n"})
        EXPECT_EQ(Base64::decoded(text), std::nullopt) << text;
}

} // namespace
