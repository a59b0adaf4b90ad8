#include "BrevitorKit/Eval/CSV.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(CSV, LineQuotesOnlyCellsThatNeedIt)
{
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "\n"},
        {{""}, "\n"},
        {{"", ""}, ",\n"},
        {{"two words", " padded "}, "two words, padded \n"},
        {{"a,b"}, "\"a,b\"\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
        {{"line\nend", "carriage\rreturn"}, "\"line\nend\",\"carriage\rreturn\"\n"},
        // The harness reads its own table back: a formula-looking cell is written as it is.
        {{"=SUM(A1:A2)", "+1", "-2", "@x"}, "=SUM(A1:A2),+1,-2,@x\n"},
    };
    for (const auto& [cells, line] : cases)
        EXPECT_EQ(CSV::line(cells), line) << line;
}

TEST(CSV, ParseFollowsLinesQuotesAndCommas)
{
    const std::vector<std::pair<std::string, Rows>> cases = {
        {"", {}},
        {"\n", {{""}}},
        {"a\n\nb\n", {{"a"}, {""}, {"b"}}},
        {"a\r\nb\rc\nd", {{"a"}, {"b"}, {"c"}, {"d"}}},
        {"a,b\n", {{"a", "b"}}},
        {"a,b", {{"a", "b"}}},
        {"a,\n", {{"a", ""}}},
        {"\r\n\r\n", {{""}, {""}}},
        {" a , b ", {{" a ", " b "}}},
        {"\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}},
        {"\"two\nlines\r\n\",x\n", {{"two\nlines\r\n", "x"}}},
        // A quoted stretch inside a cell: the quotes go, the letters around it stay in the cell.
        {"ab\"c,d\"ef,g", {{"abc,def", "g"}}},
        {"\"\"", {{""}}},
        {"\"", {{""}}},
        {"a,\"open\nrest,of\rtext", {{"a", "open\nrest,of\rtext"}}},
        {"x\"", {{"x"}}},
        {"rows,of\nuneven\n", {{"rows", "of"}, {"uneven"}}},
    };
    for (const auto& [text, rows] : cases)
        EXPECT_EQ(CSV::parse(text), rows) << text;
}

TEST(CSV, BytesPassThroughUnchanged)
{
    const std::string cell("caf\xC3\xA9 \xFF\xC3 \0 end", 13);
    const std::string text = "\xE2\x80\x93," + cell + "\n";
    EXPECT_EQ(CSV::parse(text), (Rows {{"\xE2\x80\x93", cell}}));
    EXPECT_EQ(CSV::parse(CSV::line({cell, "a,\xFF"})), (Rows {{cell, "a,\xFF"}}));
}

TEST(CSV, LargeTextsReadWhole)
{
    // A quote never closed takes megabytes of lines into its one cell.
    std::string rest;
    for (int i = 0; i < 200000; ++i)
        rest += "line, of text\r\n";
    const auto open = CSV::parse("first\n\"" + rest);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1], std::vector<std::string> {rest});

    // A million cells on one line.
    const auto wide = CSV::parse(std::string(999999, ',') + "\n");
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].size(), 1000000u);

    // A million lone carriage returns are as many rows.
    EXPECT_EQ(CSV::parse(std::string(1000000, '\r')).size(), 1000000u);
}

} // namespace
