#include "BrevitorKit/Eval/EvalReport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

struct Run {
    std::string backend = "proxy";
    std::string mode = "single";
    std::string kind = "talk";
    double latency = 1;
    std::optional<double> cost {};
    std::optional<std::int64_t> judge {};
    std::optional<std::int64_t> human {};
    bool truncated = false;
    std::optional<std::string> error {};
};

EvalRow row(const Run& run)
{
    return EvalRow("run", "time", "machine", run.backend, std::nullopt, "doc", run.kind, 100, run.mode, 1, 1,
        run.latency, std::nullopt, std::nullopt, run.cost, run.truncated, run.error, run.judge, std::nullopt, run.human,
        "summary.md");
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return result;
        start = end + 1;
    }
}

const std::vector<std::string> byBackendHeading = {
    "## By backend",
    "",
    "| Backend | Mode | Docs ok | Median latency (s) | Mean cost ($) | Mean judge | Mean human | Truncated |",
    "|---|---|---|---|---|---|---|---|",
};

TEST(EvalReport, AnEmptyTableGivesTheHeadingsAlone)
{
    EXPECT_EQ(EvalReport::markdown({}),
        "## By backend\n"
        "\n"
        "| Backend | Mode | Docs ok | Median latency (s) | Mean cost ($) | Mean judge | Mean human | Truncated |\n"
        "|---|---|---|---|---|---|---|---|\n"
        "\n"
        "## Median latency by document kind (s)\n"
        "\n"
        "| Backend | Mode |  |\n"
        "|---|---||");
}

TEST(EvalReport, GroupsComeInTheOrderOfTheirFirstRows)
{
    const std::vector<EvalRow> rows = {
        // B's rows first: four latencies give the mean of the middle two; rows without a cost
        // or a score are left out of those means, not counted as zero.
        row({.backend = "B", .latency = 4, .cost = 0.5, .judge = 4, .truncated = true}),
        row({.backend = "A", .kind = "paper", .latency = 7, .cost = 0.25, .judge = 3, .human = 2}),
        row({.backend = "B", .kind = "paper", .latency = 1}),
        row({.backend = "B", .latency = 3, .cost = 0.125, .judge = 5, .human = 5}),
        row({.backend = "B", .kind = "paper", .latency = 2}),
        // A failed row counts in the total and its truncation, and in nothing else.
        row({.backend = "B", .latency = 100, .cost = 9, .judge = 1, .human = 1, .truncated = true, .error = "down"}),
        row({.backend = "A",
            .mode = "map-reduce",
            .kind = "talk",
            .latency = 9.25,
            .truncated = true,
            .error = "timed out"}),
        // A kind that only a failed row has still gets a column.
        row({.backend = "A", .kind = "slides", .latency = 5, .error = "refused"}),
        row({.backend = "A", .kind = "paper", .latency = 8}),
        row({.backend = "A", .kind = "paper", .latency = 9}),
    };
    auto expected = byBackendHeading;
    expected.insert(expected.end(),
        {
            "| B | single | 4/5 | 2.5 | 0.3125 | 4.50 | 5.00 | 2 |",
            "| A | single | 3/4 | 8.0 | 0.2500 | 3.00 | 2.00 | 0 |",
            "| A | map-reduce | 0/1 | \u2013 | \u2013 | \u2013 | \u2013 | 1 |",
            "",
            "## Median latency by document kind (s)",
            "",
            "| Backend | Mode | talk | paper | slides |",
            "|---|---|---|---|---|",
            "| B | single | 3.5 | 1.5 | \u2013 |",
            "| A | single | \u2013 | 8.0 | \u2013 |",
            "| A | map-reduce | \u2013 | \u2013 | \u2013 |",
        });
    EXPECT_EQ(lines(EvalReport::markdown(rows)), expected);
}

TEST(EvalReport, NumbersAreFixedAndTextsUnescaped)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<EvalRow> rows = {
        row({.backend = "a|b", .mode = "*m*", .kind = "k", .latency = 0.05, .cost = 0.00005}),
        row({.backend = "a|b", .mode = "*m*", .kind = "k", .latency = nan}),
        row({.backend = "a|b", .mode = "*m*", .kind = "k", .latency = 0.04}),
    };
    // A latency that is not a number sorts last, so the middle of three is the larger number.
    const auto report = lines(EvalReport::markdown(rows));
    EXPECT_EQ(report[4], "| a|b | *m* | 3/3 | 0.1 | 0.0001 | \u2013 | \u2013 | 0 |");
    EXPECT_EQ(report[10], "| a|b | *m* | 0.1 |");
}

} // namespace
