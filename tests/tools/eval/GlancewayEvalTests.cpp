#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalReport.h"
#include "BrevitorKit/Eval/EvalRow.h"
#include "BrevitorKit/Eval/Machine.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One finished run of the command: its end, its standard output and its standard error.
struct Outcome {
    ChildEnd end;
    std::string output;
    std::string errors;
};

Outcome runEval(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {})
{
    const auto errors = folder / "stderr.txt";
    Child child(BREVITOR_EVAL_COMMAND, arguments, environment, errors);
    EXPECT_TRUE(child.started());
    Outcome outcome;
    outcome.output = child.readRest();
    outcome.end = child.wait();
    outcome.errors = readFile(errors);
    return outcome;
}

EvalRow sampleRow(std::string backend, std::string mode, std::optional<std::string> error)
{
    return EvalRow("run-1", "2026-01-02T03:04:05Z", "test machine", std::move(backend), "model-a", "doc-1", "text",
        1200, std::move(mode), 2, 3, 1.5, 1000, 200, 0.0125, false, std::move(error), 7, "fine", std::nullopt,
        "summaries/run-1/a/packed/doc-1.md");
}

TEST(GlancewayEval, MachinePrintsTheDescriptionOfThisComputer)
{
    TemporaryFolder folder;
    const auto outcome = runEval(folder, {"machine"});
    EXPECT_EQ(outcome.end, (ChildEnd {true, 0, 0}));
    EXPECT_EQ(outcome.output, Machine::describe() + "\n");
}

TEST(GlancewayEval, ReportSkipsADamagedRowAndNamesItsPosition)
{
    TemporaryFolder folder;
    const std::vector<EvalRow> rows {sampleRow("a", "packed", std::nullopt), sampleRow("b", "strict", "It failed.")};
    auto damaged = rows[0].fields();
    damaged[7] = "many"; // doc_tokens
    writeFile(folder / "runs.csv",
        CSV::line(EvalRow::header) + CSV::line(rows[0].fields()) + CSV::line(damaged) + CSV::line(rows[1].fields()));

    const auto printed = runEval(folder, {"report", "--runs", (folder / "runs.csv").string()});
    EXPECT_EQ(printed.end, (ChildEnd {true, 0, 0}));
    EXPECT_EQ(printed.output, EvalReport::markdown(rows) + "\n");
    EXPECT_NE(printed.errors.find("runs.csv the rows 3 (the header is row 1)"), std::string::npos) << printed.errors;

    const auto written = runEval(
        folder, {"report", "--runs", (folder / "runs.csv").string(), "--out", (folder / "report.md").string()});
    EXPECT_EQ(written.end, (ChildEnd {true, 0, 0}));
    EXPECT_EQ(readFile(folder / "report.md"), EvalReport::markdown(rows) + "\n");
}

TEST(GlancewayEval, ReportRefusesWhatItCannotReadOrWrite)
{
    TemporaryFolder folder;
    writeFile(folder / "runs.csv", CSV::line(EvalRow::header));
    std::filesystem::create_directories(folder / "taken");
    const std::string runs = (folder / "runs.csv").string();

    const auto missing = runEval(folder, {"report", "--runs", (folder / "none.csv").string()});
    EXPECT_EQ(missing.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(missing.errors.find("none.csv"), std::string::npos);

    const auto directory = runEval(folder, {"report", "--runs", folder.path().string()});
    EXPECT_EQ(directory.end, (ChildEnd {true, 1, 0}));

    const auto taken = runEval(folder, {"report", "--runs", runs, "--out", (folder / "taken").string()});
    EXPECT_EQ(taken.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(taken.errors.find("taken"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "taken"));
    // Nothing partial is left beside it.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 3u); // runs.csv, taken, stderr.txt
}

TEST(GlancewayEval, UsageErrorsEndWithStatusTwoAndHelpWithZero)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const std::vector<Case> cases {
        {{}, 2},
        {{"summarise"}, 2},
        {{"machine", "extra"}, 2},
        {{"machine", "--colour"}, 2},
        {{"report"}, 2},
        {{"report", "--runs"}, 2},
        {{"--help"}, 0},
        {{"machine", "--help"}, 0},
        {{"report", "--help"}, 0},
    };
    TemporaryFolder folder;
    for (const auto& [arguments, status] : cases) {
        const auto outcome = runEval(folder, arguments);
        EXPECT_EQ(outcome.end, (ChildEnd {true, status, 0})) << ::testing::PrintToString(arguments);
        if (status == 0)
            EXPECT_NE(outcome.output.find("Usage: glanceway-eval"), std::string::npos);
        else
            EXPECT_NE(outcome.errors.find("Usage: glanceway-eval"), std::string::npos);
    }
}

} // namespace
