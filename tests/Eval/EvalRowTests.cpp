#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalReport.h"
#include "BrevitorKit/Eval/EvalRow.h"

#include "support/GermanLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;
using BrevitorKit::Testing::GermanLocale;

namespace {

EvalRow fullRow()
{
    return EvalRow("run-7", "2026-12-27T06:00:00Z", "ThinkPad · 16 GB · Debian GNU/Linux 12", "proxy",
        "model, \"large\"", "doc-1", "talk", -42, "map-reduce", 3, 4, 12.3456, 1200, 300, 0.0123456789, true,
        "line one\nline two", 4, "Clear\r\nand short", 5, "summaries/doc-1.md");
}

// The cells of a table whose header is `header`: `cells` by name, every other column empty.
std::vector<std::string> cellsFor(
    const std::vector<std::string>& header, const std::map<std::string, std::string>& cells)
{
    std::vector<std::string> fields;
    for (const auto& name : header) {
        const auto found = cells.find(name);
        fields.push_back(found == cells.end() ? "" : found->second);
    }
    return fields;
}

const std::map<std::string, std::string> required = {
    {"doc_tokens", "10"},
    {"chunks", "1"},
    {"calls", "1"},
    {"latency_s", "1.5"},
    {"truncated", "false"},
};

std::map<std::string, std::string> with(
    std::map<std::string, std::string> cells, const std::string& name, const std::string& value)
{
    cells[name] = value;
    return cells;
}

TEST(EvalRow, FieldsFollowTheHeader)
{
    ASSERT_EQ(EvalRow::header.size(), 21u);
    EXPECT_EQ(EvalRow::header.front(), "run_id");
    EXPECT_EQ(EvalRow::header[11], "latency_s");
    EXPECT_EQ(EvalRow::header.back(), "summary_path");

    const std::vector<std::string> fields = {
        "run-7",
        "2026-12-27T06:00:00Z",
        "ThinkPad · 16 GB · Debian GNU/Linux 12",
        "proxy",
        "model, \"large\"",
        "doc-1",
        "talk",
        "-42",
        "map-reduce",
        "3",
        "4",
        "12.35",
        "1200",
        "300",
        "0.012346",
        "true",
        "line one\nline two",
        "4",
        "Clear\r\nand short",
        "5",
        "summaries/doc-1.md",
    };
    EXPECT_EQ(fullRow().fields(), fields);

    auto bare = fullRow();
    bare.model = bare.error = bare.judgeNotes = std::nullopt;
    bare.inputTokens = bare.outputTokens = bare.judgeScore = bare.humanScore = std::nullopt;
    bare.costUSD = std::nullopt;
    bare.truncated = false;
    bare.latencySeconds = 0.004;
    const auto cells = bare.fields();
    for (const int empty : {4, 12, 13, 14, 16, 17, 18, 19})
        EXPECT_EQ(cells[empty], "") << EvalRow::header[empty];
    EXPECT_EQ(cells[11], "0.00");
    EXPECT_EQ(cells[15], "false");
}

TEST(EvalRow, ATableReadsBackItsRows)
{
    auto empties = fullRow();
    empties.model = empties.error = empties.judgeNotes = "";
    empties.latencySeconds = 0.126;
    empties.costUSD = 2.0000004;
    empties.docTokens = std::numeric_limits<std::int64_t>::min();
    empties.chunks = std::numeric_limits<std::int64_t>::max();

    std::string table = CSV::line(EvalRow::header);
    for (const auto& row : {fullRow(), empties})
        table += CSV::line(row.fields());
    const auto rows = CSV::parse(table);
    ASSERT_EQ(rows.size(), 3u);

    // Back as written, but for the rounding of the latency and the cost.
    auto first = fullRow();
    first.latencySeconds = 12.35;
    first.costUSD = 0.012346;
    EXPECT_EQ(EvalRow::read(rows[1], rows[0]), first);

    // Empty texts in the optional columns come back absent.
    auto second = empties;
    second.model.reset();
    second.error.reset();
    second.judgeNotes.reset();
    second.latencySeconds = 0.13;
    second.costUSD = 2.0;
    EXPECT_EQ(EvalRow::read(rows[2], rows[0]), second);
}

TEST(EvalRow, ReadsColumnsByName)
{
    // Another order, an unknown column, "doc_id" twice (the first counts), and only the columns
    // a row needs.
    const std::vector<std::string> header = {"latency_s", "notes", "doc_id", "truncated", "doc_id", "calls", "chunks",
        "doc_tokens", "run_id", "timestamp", "machine", "backend_id", "doc_kind", "chunk_mode", "summary_path"};
    const auto row = EvalRow::read(
        {"2.5", "ignored", "first", "true", "second", "2", "1", "10", "r", "t", "m", "b", "k", "c", "s", "beyond"},
        header);
    ASSERT_TRUE(row);
    EXPECT_EQ(*row,
        EvalRow("r", "t", "m", "b", std::nullopt, "first", "k", 10, "c", 1, 2, 2.5, std::nullopt, std::nullopt,
            std::nullopt, true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "s"));

    // A shorter row reads its missing text cells as empty texts...
    const auto shorter = EvalRow::read({"2.5", "", "d", "false", "", "2", "1", "10"}, header);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(shorter->runID, "");
    EXPECT_EQ(shorter->summaryPath, "");
    EXPECT_FALSE(shorter->truncated);
    // ...but not its missing numbers.
    EXPECT_FALSE(EvalRow::read({"2.5", "", "d", "false", "", "2", "1"}, header));

    // "truncated" is required; the optional columns are not.
    auto noTruncated = header;
    noTruncated[3] = "was_truncated";
    EXPECT_FALSE(EvalRow::read({"2.5", "", "d", "true", "", "2", "1", "10"}, noTruncated));
    EXPECT_FALSE(EvalRow::read({}, {}));
}

TEST(EvalRow, NumberCellsReadAsWritten)
{
    struct Case {
        const char* column;
        std::string cell;
        bool reads;
    };
    const Case cases[] = {
        {"doc_tokens", "+7", true},
        {"doc_tokens", "-0", true},
        {"doc_tokens", "9223372036854775807", true},
        {"doc_tokens", "-9223372036854775808", true},
        {"doc_tokens", "9223372036854775808", false},
        {"doc_tokens", "12345678901234567890", false},
        {"doc_tokens", "", false},
        {"doc_tokens", "+", false},
        {"doc_tokens", "-", false},
        {"doc_tokens", "--1", false},
        {"doc_tokens", "+-1", false},
        {"doc_tokens", " 1", false},
        {"doc_tokens", "1 ", false},
        {"doc_tokens", "1.0", false},
        {"doc_tokens", "1e3", false},
        {"doc_tokens", "0x10", false},
        {"doc_tokens", "\xD9\xA3", false}, // an Arabic-Indic digit
        {"input_tokens", "", true},
        {"input_tokens", "12", true},
        {"input_tokens", "1.5", false},
        {"judge_score", "five", false},
        {"latency_s", "2", true},
        {"latency_s", "+2.5", true},
        {"latency_s", "-.5", true},
        {"latency_s", "1e3", true},
        {"latency_s", "1.", true},
        {"latency_s", "inf", true},
        {"latency_s", "-infinity", true},
        {"latency_s", "nan", true},
        {"latency_s", "1e999", false},
        {"latency_s", "0x10", false},
        {"latency_s", " 1", false},
        {"latency_s", "1 ", false},
        {"latency_s", "1,5", false},
        {"latency_s", "+-1", false},
        {"latency_s", "++1", false},
        {"latency_s", "--1", false},
        {"latency_s", "", false},
        {"cost_usd", "", true},
        {"cost_usd", "0.000001", true},
        {"cost_usd", "free", false},
        {"cost_usd", "1e999", false},
    };
    for (const auto& [column, cell, reads] : cases) {
        const auto row = EvalRow::read(cellsFor(EvalRow::header, with(required, column, cell)), EvalRow::header);
        EXPECT_EQ(row.has_value(), reads) << column << " \"" << cell << "\"";
    }

    const auto read = [](const std::string& column, const std::string& cell) {
        return *EvalRow::read(cellsFor(EvalRow::header, with(required, column, cell)), EvalRow::header);
    };
    EXPECT_EQ(read("doc_tokens", "+7").docTokens, 7);
    EXPECT_EQ(read("human_score", "-3").humanScore, -3);
    EXPECT_EQ(read("latency_s", "-.5").latencySeconds, -0.5);
    EXPECT_TRUE(std::isinf(read("latency_s", "-infinity").latencySeconds));
    EXPECT_TRUE(std::isnan(read("latency_s", "nan").latencySeconds));
    EXPECT_EQ(read("cost_usd", "").costUSD, std::nullopt);

    for (const auto& [cell, truncated] : std::vector<std::pair<std::string, bool>> {
             {"true", true}, {"TRUE", false}, {"True", false}, {"1", false}, {"yes", false}, {"", false}})
        EXPECT_EQ(read("truncated", cell).truncated, truncated) << cell;
}

// The evaluation runs under the user's locale; its numbers keep the full stop where printf
// writes a decimal comma. The German locale is compiled at test time.
TEST(EvalNumbers, KeepTheCLocalePointUnderAGermanLocale)
{
    std::string german;
    std::vector<std::string> fields;
    std::optional<EvalRow> readBack;
    std::string report;
    {
        GermanLocale locale(LC_ALL);
        if (!locale.isSet()) GTEST_SKIP() << "localedef cannot make a German locale here";
        char decimal[16];
        std::snprintf(decimal, sizeof decimal, "%.1f", 0.5);
        german = decimal;

        auto row = fullRow();
        row.error = std::nullopt;
        fields = row.fields();
        readBack = EvalRow::read(fields, EvalRow::header);
        report = EvalReport::markdown({row});
    }

    EXPECT_EQ(german, "0,5");
    EXPECT_EQ(fields[11], "12.35");
    EXPECT_EQ(fields[14], "0.012346");
    ASSERT_TRUE(readBack);
    EXPECT_EQ(readBack->latencySeconds, 12.35);
    EXPECT_NE(report.find("| proxy | map-reduce | 1/1 | 12.3 | 0.0123 | 4.00 | 5.00 | 1 |"), std::string::npos)
        << report;
}

} // namespace
