#include "BrevitorKit/Summary/TokenEstimate.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <iterator>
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

TEST(TokenEstimate, OneReplacementCharacterPerMaximalIllFormedSubsequence)
{
    struct Case {
        std::string text;
        std::int64_t replacements;
    };
    const std::vector<Case> cases = {
        {"\xe3\x81\xe3\x81", 2},         // two truncated three-byte sequences
        {"\xf0\x9f\x98", 1},              // a truncated four-byte sequence
        {"\xf0\x9f\x98\xf0\x9f\x98\xf0\x9f\x98", 3},
        {"\xc3", 1},
        {"\xe0\x80\x80", 3},              // overlong: E0 takes A0..BF after it
        {"\xed\xa0\x80", 3},              // a surrogate: ED takes 80..9F after it
        {"\xf4\x90\x80\x80", 4},         // above U+10FFFF
        {"\xf5\x80", 2},                  // never a lead byte
        {"\x80\xbf", 2},                  // stray continuation bytes
        {"\xe3\x81\xc3\xa9", 1},         // a truncated sequence, then a well-formed é (Latin)
    };
    for (const auto& c : cases) {
        const auto counts = TokenEstimate::counts(c.text);
        EXPECT_EQ(counts.other, c.replacements) << c.text;
    }
}

// ICU's conversion, which the text services read through, makes one U+FFFD where the estimate
// counts one: the estimate of any byte string equals that of its well-formed form.
TEST(TokenEstimate, ReadsIllFormedBytesAsICUDoes)
{
    const unsigned char pool[] = {'a', ' ', 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2, 0xc3, 0xe0, 0xe3,
        0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    std::uint32_t seed = 2024;
    for (int t = 0; t < 3000; ++t) {
        std::string bytes;
        const int length = 1 + t % 24;
        for (int i = 0; i < length; ++i) {
            seed = seed * 1664525u + 1013904223u;
            bytes += static_cast<char>(pool[(seed >> 16) % std::size(pool)]);
        }
        std::string wellFormed;
        icu::UnicodeString::fromUTF8(icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())))
            .toUTF8String(wellFormed);
        EXPECT_EQ(TokenEstimate::counts(bytes), TokenEstimate::counts(wellFormed)) << testing::PrintToString(bytes);
    }
}

} // namespace
