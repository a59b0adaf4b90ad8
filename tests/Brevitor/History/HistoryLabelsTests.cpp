/*
 * Checks the words and icon names shown for a history entry against tables of exact expected
 * strings. One table passes sources straight to symbol and kind; the other places source, length
 * and date in an entry and compares the joined line from meta. The cases share no state, and a
 * failed EXPECT lets the rest of its table run.
 */
#include "Brevitor/History/HistoryLabels.h"

#include "support/HistoryFixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Brevitor;
using BrevitorKit::HistorySource;

TEST(HistoryLabels, SymbolAndKindGoTogetherForEverySource)
{
    struct Case {
        HistorySource source;
        std::string symbol;
        std::string kind;
    };
    // A recording is sorted by its name, ignoring ASCII case. "screen" is tried before "app", so
    // "App on the Screen" is a screen, and whatever contains neither, the empty name included, is
    // a window.
    const std::vector<Case> cases = {
        {HistorySource::file("talk.mp4", "/home/ana/talk.mp4"), "film", "File"},
        {HistorySource::web("https://example.com/screen-app"), "globe", "Web page"},
        {HistorySource::selection(std::nullopt), "text.cursor", "Selected text"},
        {HistorySource::selection("Screen App"), "text.cursor", "Selected text"},
        {HistorySource::pasted(), "doc.on.clipboard", "Pasted text"},
        {HistorySource::recording("An app"), "app.dashed", "App"},
        {HistorySource::recording("A window"), "macwindow", "Window"},
        {HistorySource::recording("Happy hour"), "app.dashed", "App"}, // inside a word
        {HistorySource::recording("ENTIRE SCREEN"), "display", "Screen"},
        {HistorySource::recording("App on the Screen"), "display", "Screen"}, // screen first
        {HistorySource::recording("\u00c1PP"), "macwindow", "Window"}, // an accented letter is another letter
        {HistorySource::recording("\u0130"), "macwindow", "Window"},
        {HistorySource::recording(""), "macwindow", "Window"},
    };
    for (const auto& test : cases) {
        // Each check prints the other column, which helps to find the failing row.
        EXPECT_EQ(HistoryLabels::symbol(test.source), test.symbol) << test.kind;
        EXPECT_EQ(HistoryLabels::kind(test.source), test.kind) << test.symbol;
    }
}

TEST(HistoryLabels, MetaJoinsKindLengthAndDate)
{
    struct Case {
        HistorySource source;
        std::optional<double> seconds;
        std::string date;
        std::string meta;
    };
    const double infinity = std::numeric_limits<double>::infinity();
    // Seconds are cut, not rounded: 3723.9 is 1 h 2 min 3.9 s and reads 1:02:03. A length has to
    // be finite and above zero to appear, so 0.5 still gives 0:00 while 0 drops the part with its
    // separator. The date is taken as it comes, so an empty one leaves a trailing separator.
    const std::vector<Case> cases = {
        {HistorySource::file("a", "/a"), 65, "D", "File \u00b7 1:05 \u00b7 D"},
        {HistorySource::file("a", "/a"), 3723.9, "D", "File \u00b7 1:02:03 \u00b7 D"},
        {HistorySource::file("a", "/a"), 245, "D", "File \u00b7 4:05 \u00b7 D"},
        {HistorySource::file("a", "/a"), std::nullopt, "D", "File \u00b7 D"},
        {HistorySource::file("a", "/a"), 0, "D", "File \u00b7 D"},
        {HistorySource::file("a", "/a"), -5, "D", "File \u00b7 D"},
        {HistorySource::file("a", "/a"), std::numeric_limits<double>::quiet_NaN(), "D", "File \u00b7 D"},
        {HistorySource::file("a", "/a"), infinity, "D", "File \u00b7 D"},
        {HistorySource::file("a", "/a"), -infinity, "D", "File \u00b7 D"},
        {HistorySource::pasted(), 0.5, "D", "Pasted text \u00b7 0:00 \u00b7 D"},
        {HistorySource::recording("Whole screen"), 59.99, " today ", "Screen \u00b7 0:59 \u00b7  today "},
        {HistorySource::web("https://a.b"), std::nullopt, "", "Web page \u00b7 "},
    };
    for (const auto& test : cases) {
        auto entry = BrevitorKit::Testing::minimalEntry();
        entry.source = test.source;
        entry.seconds = test.seconds;
        EXPECT_EQ(HistoryLabels::meta(entry, test.date), test.meta) << test.meta;
    }
}
