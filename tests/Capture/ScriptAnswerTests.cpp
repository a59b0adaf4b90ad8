/*
 * Checks how ScriptAnswer::ofRun turns a run's status, output and error text into one value.
 * Status 0 gives the output and ignores the error, while a nonzero status gives a number read from
 * the end of the error and ignores the output. Both tests walk a table and compare with an answer
 * built directly.
 */
#include "BrevitorKit/Capture/ScriptAnswer.h"

#include <gtest/gtest.h>

#include <climits>

using BrevitorKit::ScriptAnswer;

TEST(ScriptAnswer, IsTheOutputOfARunThatSucceeded)
{
    // One trailing line feed is dropped, so "2\n\n" keeps its first and "2\r\n" keeps the carriage
    // return. The byte 0xff is not valid UTF-8 and becomes U+FFFD.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2\n", "2"},
        {"2", "2"},
        {"2\n\n", "2\n"},
        {"\n", ""},
        {"", ""},
        {"2\r\n", "2\r"},
        {"a\xff"
         "b\n",
            "a\xef\xbf\xbd"
            "b"},
    };
    for (const auto& [output, text] : cases)
        EXPECT_EQ(ScriptAnswer::ofRun(0, output, "ignored (-1743)"), ScriptAnswer::output(text)) << output;
}

TEST(ScriptAnswer, IsTheLastParenthesisedNumberOfARunThatFailed)
{
    // The number must close the text, with nothing but whitespace after it, U+00A0 and U+2028
    // included. A value outside int gives 0 instead of wrapping, as 2147483648 (INT_MAX + 1)
    // shows, yet a megabyte of leading zeros still reads as 7.
    const std::vector<std::pair<std::string, int>> cases = {
        {"execution error: Not authorised to send Apple events. (-1743)\n", -1743},
        {"execution error: Application isn't running. (-600)", -600},
        {"error (12) \t\r\n\xc2\xa0\xe2\x80\xa8", 12},
        {"(1) then (2)", 2},
        {"(007)", 7},
        {"(-0)", 0},
        {"(2147483647)", INT_MAX},
        {"(-2147483648)", INT_MIN},
        {"(2147483648)", 0},
        {"(99999999999999999999)", 0},
        {"no number at all", 0},
        {"", 0},
        {"(12) and words after", 0},
        {"(12", 0},
        {"12)", 0},
        {"()", 0},
        {"(-)", 0},
        {"(--5)", 0},
        {"(+5)", 0},
        {"( 5)", 0},
        {"(5 )", 0},
        {"(1.5)", 0},
        {"(\xd9\xa3)", 0}, // an Arabic-Indic digit is no Int
        {"\xff\xfe (5)", 5},
        {"(" + std::string(1 << 20, '0') + "7)", 7},
        {"(" + std::string(1 << 20, '9') + ")", 0},
        {std::string(1 << 20, '('), 0},
        {std::string(1 << 20, ' '), 0},
    };
    for (const auto& [error, number] : cases)
        EXPECT_EQ(ScriptAnswer::ofRun(1, "output (3)", error), ScriptAnswer::failure(number)) << error.substr(0, 80);
    // A negative status is a failure too.
    EXPECT_EQ(ScriptAnswer::ofRun(-9, "", "(5)"), ScriptAnswer::failure(5));
}
