#include "BrevitorKit/Summary/TokenEstimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

TEST(TokenEstimate, Examples)
{
    struct Case {
        std::string text;
        std::int64_t tokens;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"abcd", 1},
        {"abcde", 2},
        {"Hello, world!", 4},
        {"こんにちは世界です", 9},
        {"日本語のテキスト", 8},
        {"Привет мир, ", 6},   // nine Cyrillic letters (2 per token) plus a space, a comma and a space (Latin)
        {"안녕하세요", 5},
        {"😀😀😀", 2},          // other: two scalars a token
        {"e\u0301", 1},       // a combining mark is below U+0370: Latin
        {"\xF0\xA0\x80\x80", 1},    // U+20000, a supplementary ideograph
        {"\xff\xfe", 1},      // two ill-formed bytes read as two U+FFFD: "other"
    };
    for (const auto& c : cases) EXPECT_EQ(TokenEstimate::tokens(c.text), c.tokens) << c.text;
}

TEST(TokenEstimate, ClassesAddUp)
{
    // 4 Latin (1) + 3 Cyrillic (2) + 2 kana (2)
    EXPECT_EQ(TokenEstimate::tokens("abcdабвかな"), 5);
    // Long ASCII runs on both sides of other scripts, not aligned to eight bytes.
    EXPECT_EQ(TokenEstimate::tokens(std::string(101, 'a') + "日本" + std::string(36, 'b') + "ж"), 35 + 2 + 1);
}

} // namespace
