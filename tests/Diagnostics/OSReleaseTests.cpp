/*
 * Checks OSRelease::parse, which turns the text of an os-release file into a map from key to
 * unquoted value. One test feeds it a whole Debian file, one runs a table of single lines through
 * the quoting rules, and the last covers a repeated key and input that yields no values.
 */
#include "BrevitorKit/Diagnostics/OSRelease.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;

namespace {

TEST(OSRelease, ReadsDebiansFile)
{
    const auto values = OSRelease::parse("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                         "NAME=\"Debian GNU/Linux\"\n"
                                         "VERSION_ID=\"12\"\n"
                                         "VERSION=\"12 (bookworm)\"\n"
                                         "VERSION_CODENAME=bookworm\n"
                                         "ID=debian\n"
                                         "HOME_URL=\"https://www.debian.org/\"\n");
    EXPECT_EQ(values.size(), 7u);
    EXPECT_EQ(values.at("NAME"), "Debian GNU/Linux");
    EXPECT_EQ(values.at("VERSION_ID"), "12");
    EXPECT_EQ(values.at("PRETTY_NAME"), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(values.at("VERSION_CODENAME"), "bookworm");
}

TEST(OSRelease, FollowsTheQuotingRules)
{
    struct Case {
        const char* line;
        const char* value; // nullptr: the line is passed over
    };
    // Single quotes keep backslashes and dollars as they stand. In double quotes a backslash goes
    // only before a quote, dollar, backslash or backtick, so a backslash followed by n stays as
    // two characters. A quote left open at the end of its line drops the whole assignment.
    const Case cases[] = {
        {"A='single $x \\ \"kept\"'", "single $x \\ \"kept\""},
        {"A=\"say \\\"hi\\\" \\$HOME \\\\ \\` \\n\"", "say \"hi\" $HOME \\ ` \\n"},
        {"A=plain\\ word", "plain word"},
        {"A=trailing   # a comment", "trailing"},
        {"A=\"joined\"'pieces'", "joinedpieces"},
        {"A=\"crlf\"\r", "crlf"},
        {"   A=indented", "indented"},
        {"A=", ""},
        {"A=\"open", nullptr},
        {"A='open", nullptr},
        {"A=\"ends in a backslash\\", nullptr},
        {"1A=digit first", nullptr},
        {"=no key", nullptr},
        {"A no equals", nullptr},
        {"A =spaced", nullptr},
        {"# A=comment", nullptr},
        {"export A=x", nullptr},
    };
    for (const auto& [line, expected] : cases) {
        const auto values = OSRelease::parse(std::string(line) + "\nB=after\n");
        EXPECT_EQ(values.at("B"), "after") << line; // a broken line never spills over
        if (expected) {
            ASSERT_TRUE(values.contains("A")) << line;
            EXPECT_EQ(values.at("A"), expected) << line;
        } else {
            EXPECT_FALSE(values.contains("A")) << line;
        }
    }
}

TEST(OSRelease, ALaterAssignmentWins)
{
    // The second line has no newline at its end and still counts.
    EXPECT_EQ(OSRelease::parse("K=1\nK=\"2\"").at("K"), "2");
    EXPECT_TRUE(OSRelease::parse("").empty());
    // The explicit length keeps the leading zero byte; built from the pointer alone, the string
    // would be empty.
    EXPECT_TRUE(OSRelease::parse(std::string("\0\xFF\xFE=\n\n", 6)).empty());
}

} // namespace
