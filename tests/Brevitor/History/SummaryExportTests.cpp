/*
 * Pins down the text a summary export produces: Markdown, plain text and file names. Most tests
 * are tables of an input and its exact output, so a changed blank line or dash fails a row. The
 * Markdown tests keep the title "T" and the line "M" fixed, which leaves the body, the pictures or
 * the link as the part that varies. The last test feeds very large or malformed summaries and
 * compares the frame around the body, plus one exact size.
 */
#include "Brevitor/History/SummaryExport.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Brevitor;
using SummaryExport::Picture;

namespace {

// Times are in seconds: 70 has to come out as 1:10. The space in each path has to come out as %20.
const std::vector<Picture> twoPictures = {{5, "T pictures/a.jpg"}, {70, "T pictures/b.jpg"}};

} // namespace

TEST(SummaryExport, LaysOutEachKindOfSummary)
{
    struct Case {
        const char* name;
        std::string summary;
        std::vector<Picture> pictures;
        std::string markdown;
    };
    // A picture goes under the last chapter that has started, and one before the first chapter
    // goes under the first. With chapters at 1:05 and 1:10, second 5 lands under Intro and second
    // 70 under Budget. A picture may also be half a second early: 119.5 belongs to the chapter at
    // 120 and 119.4 to the one before, though both labels round down to 1:59. A title ends at its
    // first " - ", so later dashes stay in the description.
    const std::vector<Case> cases = {
        {"plain", "S", {}, "# T\n\n_M_\n\nS\n"},
        {"plain, trimmed", " \n\tS\n\n ", {}, "# T\n\n_M_\n\nS\n"},
        {"plain with pictures", "S", twoPictures,
            "# T\n\n_M_\n\nS\n\n![Screen at 0:05](T%20pictures/a.jpg)\n![Screen at 1:10](T%20pictures/b.jpg)\n"},
        {"chapters with a lead", "**In short:** Plans.\n[1:05] Intro\n[1:10] Budget - setup - costs\nnot a chapter",
            twoPictures,
            "# T\n\n_M_\n\nPlans.\n\n"
            "- **[1:05] Intro**\n  ![Screen at 0:05](T%20pictures/a.jpg)\n"
            "- **[1:10] Budget** \u2014 setup - costs\n  ![Screen at 1:10](T%20pictures/b.jpg)\n"},
        {"chapters: the first empty lead decides", "In short:\nIn short: later\n[0:00] A - b", {},
            "# T\n\n_M_\n\n- **[0:00] A** \u2014 b\n"},
        {"chapters: a picture half a second early", "[1:00] A\n[2:00] B", {{119.5, "p/x.jpg"}, {119.4, "p/y.jpg"}},
            "# T\n\n_M_\n\n- **[1:00] A**\n  ![Screen at 1:59](p/y.jpg)\n- **[2:00] B**\n  ![Screen at "
            "1:59](p/x.jpg)\n"},
        {"an overview alone is no minutes", "In short: Only this.", {}, "# T\n\n_M_\n\nIn short: Only this.\n"},
        {"minutes",
            "In short: We met.\nAttendees: Ana, Ben\nDecisions:\n- Ship it\n- Hire [1:02:03]\nAction items:\n- Call "
            "Ben "
            "[0:30]\nOpen questions:\n- Who pays?\nTopics:\n[0:00] Welcome\n[1:00] Budget - Q3 - review",
            twoPictures,
            "# T\n\n_M_\n\nWe met.\n\n**Attendees:** Ana, Ben\n\n"
            "## Decisions\n\n- Ship it\n- Hire [1:02:03]\n\n"
            "## Action items\n\n- Call Ben [0:30]\n\n"
            "## Open questions\n\n- Who pays?\n\n"
            "## Topics\n\n"
            "- **[0:00] Welcome**\n  ![Screen at 0:05](T%20pictures/a.jpg)\n"
            "- **[1:00] Budget** \u2014 Q3 - review\n  ![Screen at 1:10](T%20pictures/b.jpg)\n"},
        {"topics without times: 0:00, and every picture under the last", "Topics:\n- Budget - Q3 - review\n- Wrap up",
            twoPictures,
            "# T\n\n_M_\n\n## Topics\n\n- **[0:00] Budget** \u2014 Q3 - review\n- **[0:00] Wrap up**\n"
            "  ![Screen at 0:05](T%20pictures/a.jpg)\n  ![Screen at 1:10](T%20pictures/b.jpg)\n"},
        {"minutes without topics list no pictures", "Decisions:\n- Ship it", twoPictures,
            "# T\n\n_M_\n\n## Decisions\n\n- Ship it\n"},
        {"every layout at once: minutes win", "In short: x\n[0:10] Chapter - d\nAttendees: Ana\n![Screen at 0:00](p)",
            {}, "# T\n\n_M_\n\nx\n\n**Attendees:** Ana\n"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(SummaryExport::markdown("T", "M", test.summary, test.pictures), test.markdown) << test.name;
}

// Encoding works on the UTF-8 bytes of the path, so U+00E9 becomes %C3%A9 and a lone 0xff byte
// becomes %FF. Parentheses are encoded because a bare ")" could end the Markdown link early, while
// "/" stays to separate folders.
TEST(SummaryExport, PathsAreEncodedForALinkThatResolves)
{
    struct Case {
        std::string path;
        std::string link;
    };
    const std::vector<Case> cases = {
        {"Weekly sync.de pictures/00005.00.jpg", "Weekly%20sync.de%20pictures/00005.00.jpg"},
        {"a (1)/b).jpg", "a%20%281%29/b%29.jpg"},
        {"-._~!$&'*+,=:@/", "-._~!$&'*+,=:@/"},
        {"; ? # % [ ] < > \" ` { } | ^",
            "%3B%20%3F%20%23%20%25%20%5B%20%5D%20%3C%20%3E%20%22%20%60%20%7B%20%7D%20%7C%20%5E"},
        {"\u00e9\u202e\n", "%C3%A9%E2%80%AE%0A"},
        {std::string("\xff\0x", 3), "%FF%00x"},
    };
    for (const auto& test : cases) {
        // 3723 seconds are 3600 + 120 + 3, so the label gains an hour field and pads the minutes:
        // 1:02:03.
        EXPECT_EQ(SummaryExport::markdown("T", "M", "S", {{3723, test.path}}),
            "# T\n\n_M_\n\nS\n\n![Screen at 1:02:03](" + test.link + ")\n")
            << test.path;
    }
}

TEST(SummaryExport, PlainTextDropsBoldMarks)
{
    // Marks go two asterisks at a time, so "***big***" keeps one on each side. The summary is
    // trimmed at both ends, but its inner blank line stays.
    EXPECT_EQ(SummaryExport::plainText("T", "M", "\n **In short:** A ***big*** day.\n\n- **x**\n\n"),
        "T\nM\n\nIn short: A *big* day.\n\n- x\n");
    // A blank summary trims to nothing, yet the blank line before it and the newline after it
    // remain, hence three newlines after "M".
    EXPECT_EQ(SummaryExport::plainText("T", "M", "  "), "T\nM\n\n\n");
}

TEST(SummaryExport, FileNamesAreSafeAndShort)
{
    struct Case {
        std::string title;
        std::string suffix;
        std::string extension;
        std::string name;
    };
    const std::string hundred(100, 'x');
    // The limit of 80 counts characters as a reader sees them: 79 x's and an "e" with two
    // combining accents fit whole, and the "z" after them is cut. Leading dots are trimmed and
    // slashes become dashes, so "../../etc/passwd" gives "-..-etc-passwd". A title with nothing
    // left becomes "Summary". The suffix has its slashes replaced too, but keeps its dots.
    const std::vector<Case> cases = {
        {"Weekly sync", ".de", "md", "Weekly sync.de.md"},
        {"a/b:c", "", "md", "a-b-c.md"},
        {"a\\b", "", "txt", "a-b.txt"},
        {std::string("a\0b", 3), "", "srt", "a-b.srt"},
        {" . .\t. ", "", "md", "Summary.md"},
        {"", ".fr", "txt", "Summary.fr.txt"},
        {"..", "", "md", "Summary.md"},
        {"../../etc/passwd", "", "md", "-..-etc-passwd.md"},
        {"\n Line\none \r\n", "", "md", "Line\none.md"},
        {"\u200f\u05e9\u05dc\u05d5\u05dd\u202e.", "", "md", "\u200f\u05e9\u05dc\u05d5\u05dd\u202e.md"},
        {hundred, "", "md", std::string(80, 'x') + ".md"},
        {std::string(79, 'x') + " . y", "", "md", std::string(79, 'x') + " .md"}, // cut after the trim
        {std::string(79, 'x') + "e\u0301\u0301z", "", "md", std::string(79, 'x') + "e\u0301\u0301.md"},
        {std::string(10000, '/'), "", "md", std::string(80, '-') + ".md"},
        {"T", "./../x", "md", "T.-..-x.md"},
        {"\xff\xfeok", "", "md", "\ufffd\ufffdok.md"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(SummaryExport::fileName(test.title, test.suffix, test.extension), test.name) << test.title;
}

TEST(SummaryExport, HostileSummariesLayOutWhole)
{
    const std::string big(10 << 20, 'a');
    // One line of 10 MiB, a topic of 65536 open brackets, a huge chapter title, and UTF-8
    // sequences that are invalid or break off midway.
    const std::vector<std::string> summaries = {
        big,
        "Topics:\n" + std::string(1 << 16, '[') + " - " + big.substr(0, 1 << 16),
        "[0:00] " + big.substr(0, 1 << 20) + " - \xff\xfe\xc3",
        "\xff\xfe\xc3\x28\n- \xe2\x82\n",
    };
    for (const auto& summary : summaries) {
        const std::string markdown = SummaryExport::markdown("T", "M", summary, twoPictures);
        EXPECT_TRUE(markdown.starts_with("# T\n\n_M_\n\n"));
        EXPECT_TRUE(markdown.ends_with("\n"));
    }
    // The frame adds 11 bytes: 5 for "# T" and its two newlines, 5 for "_M_" and its two, and 1
    // for the final newline.
    EXPECT_EQ(SummaryExport::markdown("T", "M", big, {}).size(), big.size() + 11);
}
