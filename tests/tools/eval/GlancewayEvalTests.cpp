#include "BrevitorKit/Eval/CSV.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalReport.h"
#include "BrevitorKit/Eval/EvalRow.h"
#include "BrevitorKit/Eval/Machine.h"
#include "support/ChildProcess.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

// A file that is absent or cannot be opened reads as an empty string, so a comparison with
// non-empty text also proves that the file exists.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first, because a file stream does not create them. An existing file is
// replaced, which the foreign-table check below relies on. The stream is a temporary, so it is
// flushed and closed at the end of the statement, before a child can look for the file.
void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// One finished run of the command: its end, its standard output and its standard error.
struct Outcome {
    // Compared as a whole with values such as {true, 1, 0}, whose middle number is the exit
    // status.
    ChildEnd end;
    std::string output;
    std::string errors;
};

// Standard error goes to stderr.txt inside the test's folder, so that file counts when a test
// lists what the command left behind. Standard output is collected in memory.
Outcome runEval(const TemporaryFolder& folder, const std::vector<std::string>& arguments,
    const std::vector<std::string>& environment = {})
{
    const auto errors = folder / "stderr.txt";
    Child child(BREVITOR_EVAL_COMMAND, arguments, environment, errors);
    EXPECT_TRUE(child.started());
    Outcome outcome;
    // Drained before the wait: a child blocked on a full pipe would never end if the test waited
    // first.
    outcome.output = child.readRest();
    outcome.end = child.wait();
    // Read only after the child has ended, when its messages are complete.
    outcome.errors = readFile(errors);
    return outcome;
}

// Rows that differ only in backend, mode and error. The same rows feed the table on disk and
// EvalReport::markdown, so the expected report follows any change of the report's layout.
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

// A row that does not parse must cost only itself: the report still covers the rows before and
// after it, the status stays 0, and standard error gives the position.
TEST(GlancewayEval, ReportSkipsADamagedRowAndNamesItsPosition)
{
    TemporaryFolder folder;
    const std::vector<EvalRow> rows {sampleRow("a", "packed", std::nullopt), sampleRow("b", "strict", "It failed.")};
    // Copied from a good row, so the one bad number is the sole reason for the refusal.
    auto damaged = rows[0].fields();
    damaged[7] = "many"; // doc_tokens
    // The header is row 1, so the damaged line is row 3. A good row follows it to show that
    // reading goes on past the damage.
    writeText(folder / "runs.csv",
        CSV::line(EvalRow::header) + CSV::line(rows[0].fields()) + CSV::line(damaged) + CSV::line(rows[1].fields()));

    const auto printed = runEval(folder, {"report", "--runs", (folder / "runs.csv").string()});
    EXPECT_EQ(printed.end, (ChildEnd {true, 0, 0}));
    // Built from the two good rows alone. The command adds one line end after the Markdown.
    EXPECT_EQ(printed.output, EvalReport::markdown(rows) + "\n");
    EXPECT_NE(printed.errors.find("runs.csv the rows 3 (the header is row 1)"), std::string::npos) << printed.errors;

    const auto written = runEval(
        folder, {"report", "--runs", (folder / "runs.csv").string(), "--out", (folder / "report.md").string()});
    EXPECT_EQ(written.end, (ChildEnd {true, 0, 0}));
    // The file must hold the same bytes as the standard output above, final line end included.
    EXPECT_EQ(readFile(folder / "report.md"), EvalReport::markdown(rows) + "\n");
}

TEST(GlancewayEval, ReportRefusesWhatItCannotReadOrWrite)
{
    TemporaryFolder folder;
    // A table with a header and no rows reads without complaint, so the failure with --out further
    // down comes from the output path and not from the input.
    writeText(folder / "runs.csv", CSV::line(EvalRow::header));
    // A folder stands where the report file should go, which writeWhole must refuse instead of
    // replacing.
    std::filesystem::create_directories(folder / "taken");
    const std::string runs = (folder / "runs.csv").string();

    const auto missing = runEval(folder, {"report", "--runs", (folder / "none.csv").string()});
    EXPECT_EQ(missing.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(missing.errors.find("none.csv"), std::string::npos);

    // A folder can exist and still be no table; readWhole accepts regular files only.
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
    // A forgotten temporary file of writeWhole would make this four.
    EXPECT_EQ(entries, 3u); // runs.csv, taken, stderr.txt
}

// Pins the three kinds of ending: 0 with the usage on standard output, 2 with the usage on
// standard error, and 1 for well-formed arguments whose files cannot be read.
TEST(GlancewayEval, UsageErrorsEndWithStatusTwoAndHelpWithZero)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    // Bad option values are found before any file is opened, so c.json and b.json need not exist
    // and the status is still 2. In the last case the arguments are right and the missing file
    // decides, giving 1. No case gets as far as making an output folder, which matters because
    // --out is not given and would mean the working folder.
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
        {{"run", "--help"}, 0},
        {{"media", "--help"}, 0},
        {{"run", "--corpus", "c.json"}, 2},
        {{"run", "--corpus", "c.json", "--backends", "b.json", "--mode", "loose"}, 2},
        {{"run", "--corpus", "c.json", "--backends", "b.json", "--max-output-tokens", "0"}, 2},
        {{"run", "--corpus", "c.json", "--backends", "b.json", "--style", "poem"}, 2},
        {{"run", "--corpus", "missing.json", "--backends", "missing.json"}, 1},
    };
    TemporaryFolder folder;
    for (const auto& [arguments, status] : cases) {
        const auto outcome = runEval(folder, arguments);
        // The arguments are printed on failure, since the loop would otherwise not tell which case
        // broke.
        EXPECT_EQ(outcome.end, (ChildEnd {true, status, 0})) << ::testing::PrintToString(arguments);
        if (status == 0)
            EXPECT_NE(outcome.output.find("Usage: glanceway-eval"), std::string::npos);
        else if (status == 2)
            EXPECT_NE(outcome.errors.find("Usage: glanceway-eval"), std::string::npos);
        else
            EXPECT_NE(outcome.errors.find("missing.json"), std::string::npos) << outcome.errors;
    }
}

using nlohmann::json;

// One reply in the chat completions format. The usage is fixed at 100 input and 20 output tokens,
// and the cost and token checks below are worked out from these two numbers. A judge's verdict
// travels the same way, as JSON text inside the content.
StandInReply completion(const std::string& content)
{
    return StandInReply::json(200,
        {{"choices", {{{"message", {{"content", content}}}, {"finish_reason", "stop"}}}},
            {"usage", {{"prompt_tokens", 100}, {"completion_tokens", 20}}}});
}

// One entry of the configurations file. Each backend gets its own path in the base URL, such as
// alpha, so the server can hold a separate queue of replies for it.
json openAI(const std::string& id, const std::string& model, const std::string& baseURL)
{
    return {{"id", id}, {"kind", "openai"}, {"model", model}, {"base_url", baseURL}, {"api_key_env", ""}};
}

// Element 0 is the header, so data row n stands at index n.
std::vector<std::vector<std::string>> tableRows(const std::filesystem::path& path)
{
    return CSV::parse(readFile(path));
}

// A corpus whose documents lie at the top, in a subfolder, nowhere, and outside it.
struct Corpus {
    // Declared first because the manifest path below is initialised from it; members are set up in
    // the order of declaration.
    TemporaryFolder folder;
    std::filesystem::path manifest = folder / "corpus" / "manifest.json";
    // Lies in a file outside the corpus folder that two documents point at. If a request body ever
    // held this text, the command would have read beyond its corpus.
    std::string marker = "MARKER-never-to-be-sent";

    // Only top.txt and sub/inner.txt can be read. gone.txt is never written, and marker.txt exists
    // but is reached by an absolute path in one document and by ".." in another, so those refusals
    // cannot be put down to a missing file.
    Corpus()
    {
        writeText(folder / "corpus" / "top.txt", "The harbour opened at dawn. Boats left for the reef.");
        writeText(folder / "corpus" / "sub" / "inner.txt", "The council met twice. It chose a new bridge.");
        writeText(folder / "marker.txt", marker);
        const auto document = [](const std::string& id, const std::string& path) {
            return json {
                {"id", id}, {"kind", "text"}, {"title", id}, {"path", path}, {"source", "test"}, {"license", "none"}};
        };
        // The unreadable documents stand in the same manifest as the good ones, so loading has to
        // succeed and the failure has to show in the single rows.
        writeText(manifest,
            json {{"documents",
                      {document("top", "top.txt"), document("inner", "sub/inner.txt"), document("missing", "gone.txt"),
                          document("absolute", (folder / "marker.txt").string()), document("climb", "../marker.txt")}}}
                .dump());
    }
};

// Five documents, two backends and two modes give 20 rows. Two documents can be read, so 8 rows
// hold a summary and 12 hold an error, yet the command ends with 0.
TEST(GlancewayEvalRun, TwoBackendsInTwoModesWithPricesAndAJudge)
{
    ServerStandIn server;
    server.start();
    Corpus corpus;
    const auto& folder = corpus.folder;
    // Four replies for each backend: two readable documents times two modes, each short enough for
    // a single call.
    server.script("POST", "/alpha/chat/completions", std::vector<StandInReply>(4, completion("Alpha summary.")));
    server.script("POST", "/beta/chat/completions", std::vector<StandInReply>(4, completion("Beta summary.")));
    // Summaries are graded one after another in row order, so the eighth reply, the one without a
    // verdict, belongs to row index 7: inner, beta, strict.
    std::vector<StandInReply> verdicts(7, completion(R"({"score": 4, "notes": "Faithful."})"));
    verdicts.push_back(completion("No verdict at all."));
    server.script("POST", "/judge/chat/completions", verdicts);
    writeText(folder / "backends.json",
        json {openAI("alpha", "model-a", server.url("alpha")), openAI("beta", "model-b", server.url("beta")),
            openAI("judge", "model-j", server.url("judge"))}
            .dump());
    // model-b has no price on purpose, so its rows must leave the cost empty instead of showing
    // zero.
    writeText(folder / "prices.json",
        json {{"updated", "today"}, {"models", {{"model-a", {{"input_per_mtok", 2}, {"output_per_mtok", 10}}}}}}
            .dump());
    const auto out = folder / "out";

    // The judge sits in the same configurations file as the others. Naming alpha and beta with
    // --backend keeps it from being run as a summariser as well.
    const auto outcome = runEval(folder,
        {"run", "--corpus", corpus.manifest.string(), "--backends", (folder / "backends.json").string(), "--backend",
            "alpha", "--backend", "beta", "--mode", "packed", "--mode", "strict", "--prices",
            (folder / "prices.json").string(), "--judge", "judge", "--out", out.string()});
    // Asserted, because everything below reads the files that this run wrote.
    ASSERT_EQ(outcome.end, (ChildEnd {true, 0, 0})) << outcome.errors;

    const auto table = tableRows(out / "runs.csv");
    // The header and 20 rows.
    ASSERT_EQ(table.size(), 21u);
    EXPECT_EQ(table[0], EvalRow::header);
    std::vector<EvalRow> rows;
    for (std::size_t index = 1; index < table.size(); ++index) {
        auto row = EvalRow::read(table[index], table[0]);
        ASSERT_TRUE(row) << index;
        rows.push_back(*row);
    }
    // Steps through the rows in the order of the command's own loops: document outermost, then
    // backend, then mode. A change of that nesting in runCommand breaks this walk.
    std::size_t position = 0;
    for (const std::string document : {"top", "inner", "missing", "absolute", "climb"}) {
        for (const std::string backend : {"alpha", "beta"}) {
            for (const std::string mode : {"packed", "strict"}) {
                SCOPED_TRACE(document + " " + backend + " " + mode);
                const auto& row = rows[position++];
                EXPECT_EQ(row.docID, document);
                EXPECT_EQ(row.backendID, backend);
                EXPECT_EQ(row.chunkMode, mode);
                EXPECT_EQ(row.runID, rows[0].runID);
                EXPECT_EQ(row.machine, Machine::describe());
                EXPECT_EQ(row.model, backend == "alpha" ? "model-a" : "model-b");
                // The length of a time such as 2026-01-02T03:04:05Z.
                EXPECT_EQ(row.timestamp.size(), 20u);
                const bool readable = document == "top" || document == "inner";
                if (!readable) {
                    const std::map<std::string, std::string> written {{"missing", "gone.txt"},
                        {"absolute", (folder / "marker.txt").string()}, {"climb", "../marker.txt"}};
                    // The error has to quote the path as the manifest writes it, not a resolved
                    // one.
                    EXPECT_EQ(row.error, std::string(EvalError::unreadableDocument(written.at(document)).what()));
                    // Reading the document fails before its tokens are estimated and before a
                    // backend is called, so both numbers keep their starting zero.
                    EXPECT_EQ(row.docTokens, 0);
                    EXPECT_EQ(row.calls, 0);
                    EXPECT_EQ(row.summaryPath, "");
                    EXPECT_FALSE(row.judgeScore);
                    continue;
                }
                EXPECT_FALSE(row.error) << *row.error;
                EXPECT_GT(row.docTokens, 0);
                EXPECT_EQ(row.chunks, 1);
                // The judge's request is not counted here, because only the summarising backend is
                // wrapped in the counter.
                EXPECT_EQ(row.calls, 1);
                EXPECT_EQ(row.inputTokens, 100);
                EXPECT_EQ(row.outputTokens, 20);
                // Prices are per million tokens: 100 input at 2 and 20 output at 10 give 0.0002 +
                // 0.0002 = 0.0004.
                if (backend == "alpha")
                    EXPECT_NEAR(row.costUSD.value_or(0), 100 * 2e-6 + 20 * 10e-6, 1e-9);
                else
                    EXPECT_FALSE(row.costUSD);
                // The ids here consist of characters that safeName keeps, so they appear unchanged
                // in the path, which is relative to the output folder.
                EXPECT_EQ(
                    row.summaryPath, "summaries/" + row.runID + "/" + backend + "/" + mode + "/" + document + ".md");
                EXPECT_EQ(readFile(out / row.summaryPath), backend == "alpha" ? "Alpha summary." : "Beta summary.");
            }
        }
    }
    // The judge graded the eight summaries; the last reply held no verdict.
    for (std::size_t index = 0; index < 7; ++index) {
        EXPECT_EQ(rows[index].judgeScore, 4);
        EXPECT_EQ(rows[index].judgeNotes, "Faithful.");
    }
    // A grading that fails leaves no score but a note with the reason. The loop above has already
    // shown that this row carries no error and keeps its summary.
    EXPECT_FALSE(rows[7].judgeScore);
    EXPECT_TRUE(rows[7].judgeNotes && !rows[7].judgeNotes->empty());
    // The same missing document under alpha in both modes gives the same sentence.
    EXPECT_EQ(rows[8].error, rows[9].error);

    for (const auto& request : server.requests())
        EXPECT_EQ(request.body.find(corpus.marker), std::string::npos);
    // Eight summaries and eight gradings. Documents that could not be read cause no request.
    EXPECT_EQ(server.requestCount(), 16u);
    std::size_t lines = 0;
    for (const char character : outcome.errors)
        lines += character == '\n';
    // One progress line for each row, failed ones included, and nothing else on standard error.
    EXPECT_EQ(lines, 20u) << outcome.errors;
}

// Follows one output folder through several runs: two that append, then a series of refusals that
// must each end with status 1. The steps build on each other, since later ones replace or remove
// the table that earlier ones left.
TEST(GlancewayEvalRun, AppendsToItsOwnTableAndRefusesAForeignOne)
{
    ServerStandIn server;
    server.start();
    // Any request is answered with an error, so no reply needs to be queued.
    server.setDefault(StandInReply::json(400, {{"error", {{"message", "bad request"}}}}));
    TemporaryFolder folder;
    writeText(folder / "corpus" / "one.txt", "A short text.");
    writeText(folder / "corpus" / "manifest.json",
        json {{"documents",
                  {{{"id", "one"}, {"kind", "text"}, {"title", "One"}, {"path", "one.txt"}, {"source", "s"},
                      {"license", "l"}}}}}
            .dump());
    // The second entry is of the proxy kind and serves only for the refused judge below.
    writeText(folder / "backends.json",
        json {openAI("failing", "model-f", server.url("failing")),
            {{"id", "server"}, {"kind", "proxy"}, {"base_url", server.baseURL()}, {"api_key_env", "EVAL_TEST_KEY"}}}
            .dump());
    const auto out = folder / "out";
    // The output folder must stay the last argument: the variants below replace it through back().
    const std::vector<std::string> run {"run", "--corpus", (folder / "corpus" / "manifest.json").string(), "--backends",
        (folder / "backends.json").string(), "--backend", "failing", "--out", out.string()};

    // A failing backend gives a failed row and still status 0; a second run appends.
    for (int time = 0; time < 2; ++time)
        ASSERT_EQ(runEval(folder, run).end, (ChildEnd {true, 0, 0}));
    const auto table = tableRows(out / "runs.csv");
    // One header and two rows: the second run found a header that matched and did not write it
    // again.
    ASSERT_EQ(table.size(), 3u);
    const auto first = EvalRow::read(table[1], table[0]);
    const auto second = EvalRow::read(table[2], table[0]);
    ASSERT_TRUE(first && second);
    // Each run draws its own id, which keeps rows and summary folders of different runs apart.
    EXPECT_NE(first->runID, second->runID);
    EXPECT_TRUE(first->error && !first->error->empty());
    // The counter rises before the call is passed on, so a call that fails is counted too.
    EXPECT_GE(first->calls, 1);
    EXPECT_EQ(first->summaryPath, "");

    // A server-kind judge is refused before anything is written.
    auto judged = run;
    // A folder of its own, so the missing table afterwards shows that nothing was written. The
    // folder is replaced before --judge is appended, while it is still the last argument.
    judged.back() = (folder / "judged").string();
    judged.insert(judged.end(), {"--judge", "server"});
    // The variable that the configuration names is set, so the refusal is owed to the kind of
    // backend and not to a missing key.
    const auto refused = runEval(folder, judged, {"EVAL_TEST_KEY=key"});
    EXPECT_EQ(refused.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(refused.errors.find("backends.json"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder / "judged" / "runs.csv"));

    // A table of another kind is left as it is.
    writeText(out / "runs.csv", "name,score\nx,1\n");
    const auto foreign = runEval(folder, run);
    EXPECT_EQ(foreign.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(foreign.errors.find("runs.csv"), std::string::npos);
    // Compared in full: neither a header nor a row may have been added.
    EXPECT_EQ(readFile(out / "runs.csv"), "name,score\nx,1\n");

    // An output folder that is a link is refused, and so is a table path that is a folder.
    std::filesystem::create_symlink(out, folder / "linked");
    auto linked = run;
    linked.back() = (folder / "linked").string();
    const auto link = runEval(folder, linked);
    // makeFolders looks at the last part of the path without following links, so even a link to a
    // real folder is refused.
    EXPECT_EQ(link.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(link.errors.find("linked"), std::string::npos);

    // The table file has to go first, since a folder cannot be created under a name that a file
    // holds.
    std::filesystem::remove(out / "runs.csv");
    std::filesystem::create_directory(out / "runs.csv");
    EXPECT_EQ(runEval(folder, run).end, (ChildEnd {true, 1, 0}));
}

// Ids come from the user's files and end up in file names. Whatever they contain, each document
// must get its own file below the summaries folder, and the table must still show the id
// unchanged.
TEST(GlancewayEvalRun, OddIdsGiveSafeAndDistinctSummaryFiles)
{
    ServerStandIn server;
    server.start();
    server.setDefault(completion("A summary."));
    TemporaryFolder folder;
    writeText(folder / "corpus" / "text.txt", "One short text.");
    // "a/b" becomes a%2Fb, so the id that already reads a%2Fb must become a%252Fb or the two would
    // share a file. The explicit length 8 keeps the zero byte, at which a plain literal would end.
    // The two ids of 3001 characters differ only in the last one, which is cut off, so only the
    // hash tells them apart. The 600 slashes grow to 1800 characters when encoded.
    const std::vector<std::string> ids {".", "..", "a/b", "a%2Fb", "a%2Fb/../..", std::string("nul\0byte", 8),
        std::string(3000, 'x') + "1", std::string(3000, 'x') + "2", std::string(600, '/')};
    json documents = json::array();
    for (const auto& id : ids)
        documents.push_back(
            {{"id", id}, {"kind", "text"}, {"title", "t"}, {"path", "text.txt"}, {"source", "s"}, {"license", "l"}});
    writeText(folder / "corpus" / "manifest.json", json {{"documents", documents}}.dump());
    // The backend's id is a part of the path as well, and here it tries to climb out.
    writeText(folder / "backends.json", json {openAI("../up", "model-a", server.url("v1"))}.dump());
    const auto out = folder / "out";

    const auto outcome = runEval(folder,
        {"run", "--corpus", (folder / "corpus" / "manifest.json").string(), "--backends",
            (folder / "backends.json").string(), "--out", out.string()});
    ASSERT_EQ(outcome.end, (ChildEnd {true, 0, 0})) << outcome.errors;
    const auto table = tableRows(out / "runs.csv");
    ASSERT_EQ(table.size(), ids.size() + 1);
    std::set<std::string> paths;
    // Both sides are resolved before the comparison, so a ".." or a link in either cannot distort
    // it.
    const auto summaries = std::filesystem::weakly_canonical(out / "summaries");
    for (std::size_t index = 1; index < table.size(); ++index) {
        const auto row = EvalRow::read(table[index], table[0]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->docID, ids[index - 1]);
        ASSERT_FALSE(row->error) << *row->error;
        paths.insert(row->summaryPath);
        const auto file = std::filesystem::weakly_canonical(out / row->summaryPath);
        // The slash at the end matters: without it a neighbour such as summaries2 would pass as
        // well.
        EXPECT_TRUE(file.string().starts_with(summaries.string() + "/")) << file;
        EXPECT_EQ(readFile(file), "A summary.");
        // The usual limit for one file name on Linux; cut names come to at most 200 characters
        // plus the extension.
        EXPECT_LE(file.filename().string().size(), 255u);
    }
    // A set drops duplicates, so equal sizes mean that no two ids share a path.
    EXPECT_EQ(paths.size(), ids.size());
}

// Each round summarises the first document and then hangs on the second, whose reply never comes.
// The signal has to break that waiting call, and the row already written has to stay.
TEST(GlancewayEvalRun, InterruptStopsAtOnceAndKeepsTheWrittenRows)
{
    ServerStandIn server;
    server.start();
    server.script("POST", "/slow/chat/completions", {completion("First summary."), StandInReply::never()});
    TemporaryFolder folder;
    json documents = json::array();
    for (const std::string id : {"first", "second"}) {
        writeText(folder / "corpus" / (id + ".txt"), "Some words about " + id + ".");
        documents.push_back(
            {{"id", id}, {"kind", "text"}, {"title", id}, {"path", id + ".txt"}, {"source", "s"}, {"license", "l"}});
    }
    writeText(folder / "corpus" / "manifest.json", json {{"documents", documents}}.dump());
    writeText(folder / "backends.json", json {openAI("slow", "model-s", server.url("slow"))}.dump());
    const auto out = folder / "out";

    // Both signals must end the command in the same way.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        if (signal == SIGTERM)
            server.script("POST", "/slow/chat/completions", {completion("First summary."), StandInReply::never()});
        // Removes the table of the round before, so the row count below belongs to this round
        // alone.
        std::filesystem::remove_all(out);
        // The server lives through both rounds and its count keeps growing, so the wait is
        // relative to this value.
        const auto before = server.requestCount();
        Child child(BREVITOR_EVAL_COMMAND,
            {"run", "--corpus", (folder / "corpus" / "manifest.json").string(), "--backends",
                (folder / "backends.json").string(), "--out", out.string()});
        // The second request proves that the first document's row is in the table, because the
        // command writes a row before it goes on to the next document. A signal sent earlier could
        // find no row at all.
        ASSERT_TRUE(server.waitForRequests(before + 2));
        child.kill(signal);
        // The command ends by itself with 130 and is not killed by the signal.
        EXPECT_EQ(child.wait(), (ChildEnd {true, 130, 0}));
        const auto table = tableRows(out / "runs.csv");
        // The header and the first document; the stopped summary gets no row, not even a failed
        // one.
        ASSERT_EQ(table.size(), 2u);
        const auto row = EvalRow::read(table[1], table[0]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->docID, "first");
        // The last byte ends a line, so no partial row was left.
        EXPECT_EQ(readFile(out / "runs.csv").back(), '\n');
    }
}

// No clip file is ever written: the score needs only the manifest and the texts. Two of the four
// clips are skipped, and neither may show up in the table or in the sums.
TEST(GlancewayEvalMedia, ScoresEachTextAndSkipsARefusedClipAndAMissingText)
{
    TemporaryFolder folder;
    const auto question = [](const std::string& kind, const std::string& answer) {
        return json {{"kind", kind}, {"question", "What?"}, {"answers", {answer}}};
    };
    const auto clip
        = [](const std::string& id, const std::string& path, const std::string& category, const json& questions) {
              return json {{"id", id}, {"path", path}, {"category", category}, {"questions", questions}};
          };
    // Lists with one question are spelled json::array, since braces around a single json value may
    // copy it instead of wrapping it in an array.
    writeText(folder / "media" / "manifest.json",
        json {{"clips",
                  {clip("street", "street.mp4", "outdoor",
                       {question("picture", "red bus"), question("picture", "bridge"), question("sound", "siren")}),
                      clip("a/talk", "talk.mp4", "speech", json::array({question("sound", "forty two")})),
                      clip("outside", "../outside.mp4", "outdoor", json::array({question("sound", "rain")})),
                      clip("silent", "silent.mp4", "outdoor", json::array({question("picture", "dog")}))}}}
            .dump());
    // "Red Bus" answers "red bus" and, in the next file, "forty-two" answers "forty two", so
    // letter case and the hyphen must not matter.
    writeText(folder / "texts" / "street.md", "A Red Bus crosses the square.");
    // The id a/talk is looked up under its encoded name, and with .txt because there is no .md.
    writeText(folder / "texts" / "a%2Ftalk.txt", "She says the answer is forty-two.");

    const auto outcome = runEval(folder,
        {"media", "--manifest", (folder / "media" / "manifest.json").string(), "--texts", (folder / "texts").string()});
    EXPECT_EQ(outcome.end, (ChildEnd {true, 0, 0})) << outcome.errors;
    // The sums add counts, not percentages: sound is 0 of 1 for street and 1 of 1 for a/talk,
    // which makes 1/2 in the last line. A dash marks a kind that was never asked. Had the skipped
    // clip "silent" been counted, outdoor would show three picture questions instead of two.
    EXPECT_EQ(outcome.output,
        "| Clip | Category | Picture | Sound |\n"
        "|---|---|---|---|\n"
        "| street | outdoor | 1/2 (50.0 %) | 0/1 (0.0 %) |\n"
        "| a/talk | speech | – | 1/1 (100.0 %) |\n"
        "\n"
        "| Category | Picture | Sound |\n"
        "|---|---|---|\n"
        "| outdoor | 1/2 (50.0 %) | 0/1 (0.0 %) |\n"
        "| speech | – | 1/1 (100.0 %) |\n"
        "| All | 1/2 (50.0 %) | 1/2 (50.0 %) |\n");
    EXPECT_NE(outcome.errors.find("\"outside\""), std::string::npos) << outcome.errors;
    EXPECT_NE(outcome.errors.find("\"silent\""), std::string::npos) << outcome.errors;

    // A Markdown text given as the manifest cannot be loaded, and the message must name it.
    const auto broken = runEval(folder,
        {"media", "--manifest", (folder / "texts" / "street.md").string(), "--texts", (folder / "texts").string()});
    EXPECT_EQ(broken.end, (ChildEnd {true, 1, 0}));
    EXPECT_NE(broken.errors.find("street.md"), std::string::npos);
    // The missing --texts is noticed before m.json is opened, so this is a usage error and not a
    // failure to read.
    EXPECT_EQ(runEval(folder, {"media", "--manifest", "m.json"}).end, (ChildEnd {true, 2, 0}));
}

} // namespace
