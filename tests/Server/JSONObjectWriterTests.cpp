/*
 * Checks the writer by round trip: its output is parsed by nlohmann::json and compared as values,
 * so neither key order nor the choice of escapes matters. One test covers each kind of value
 * through a single chained object, the other feeds in bytes that are not valid UTF-8.
 */
#include "BrevitorKit/Server/JSONObjectWriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

using namespace BrevitorKit;
using nlohmann::json;

namespace {

TEST(JSONObjectWriter, WritesWhatAJSONReaderReadsBack)
{
    std::string every;
    // Covers ASCII from 1 to 127, so control characters, the quote and the backslash all need to
    // survive.
    for (int c = 1; c < 0x80; ++c) every += static_cast<char>(c);
    const std::vector<std::string> notes = {"first", "with \"quotes\" and \\ slashes", "", "日本語 😀 e\u0301"};
    JSONObjectWriter writer;
    const std::string text = writer.string("text", every)
                                 .integer("part", 1)
                                 .integer("big", INT64_MIN)
                                 .boolean("final", false)
                                 .boolean("yes", true)
                                 .strings("notes", notes)
                                 .strings("none", {})
                                 .string("tab\tkey", "\r\n\b\f")
                                 .finish();
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed, (json{{"text", every}, {"part", 1}, {"big", INT64_MIN}, {"final", false}, {"yes", true},
                          {"notes", notes}, {"none", json::array()}, {"tab\tkey", "\r\n\b\f"}}));
    // finish() leaves the writer as a new, empty object, so a second call must not repeat the
    // first text.
    EXPECT_EQ(writer.finish(), "{}");
}

TEST(JSONObjectWriter, IllFormedUTF8BecomesReplacementCharacters)
{
    struct Case {
        std::string text;
        std::string read;
    };
    // An encoded surrogate gives one replacement per byte, three here. The first literal is split
    // so that b is not read as another hex digit of \xff.
    const std::vector<Case> cases = {
        {"a\xff" "b", "a\uFFFDb"},
        {"\xc3", "\uFFFD"},                       // truncated at the end
        {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
        {"\xEF\xBF\xBD ok", "\uFFFD ok"},         // a real U+FFFD stays one
        {"\xf0\x9f\x98\x80", "😀"},
    };
    for (const auto& c : cases) {
        JSONObjectWriter writer;
        const json parsed = json::parse(writer.string("t", c.text).finish());
        EXPECT_EQ(parsed["t"], c.read);
    }
}

} // namespace
