// Reading a PDF of about 1000 pages of generated English text: our extraction against the
// pdftotext command line on the same file, in paired runs, with the cleanup and heading
// promotion that follow it as a share of the extraction, and the extraction's peak memory.
#include "BrevitorKit/Input/HeadingDetector.h"
#include "BrevitorKit/Input/PDFInput.h"
#include "BrevitorKit/Input/TextCleanup.h"
#include "support/ChildProcess.h"
#include "support/GeneratedText.h"
#include "support/PDFFixtures.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <map>
#include <stdexcept>
#include <string>

using namespace BrevitorKit;

namespace {

// The book is built to this length and the closing summary prints it, so the two agree when it
// changes.
constexpr int pageCount = 1000;

Testing::TemporaryFolder& folder()
{
    // Made on first use and kept until the program exits, so the path handed out by bookFile()
    // stays usable in every benchmark.
    static Testing::TemporaryFolder folder;
    return folder;
}

// Each page: a running header, a chapter heading every tenth page, paragraphs of lines up
// to 70 characters with now and then a word hyphenated at the line end, and a page number.
const std::filesystem::path& bookFile()
{
    static const std::filesystem::path file = [] {
        // The seed is fixed rather than taken from the clock, so separate runs are compared over
        // the same sequence of draws.
        Testing::TextGenerator random(2024);
        const auto& words = Testing::meetingWords();
        std::vector<Testing::PDFFixtures::Page> pages;
        for (int number = 1; number <= pageCount; ++number) {
            Testing::PDFFixtures::Page page;
            page.lines.push_back("The Generated Report on Everyday Meetings");
            page.lines.push_back("");
            // Pages 1, 11, 21 and so on open a chapter: page 11 gives 11 / 10 + 1 = 2, and page
            // 991 gives chapter 100.
            if (number % 10 == 1) {
                page.lines.push_back("Chapter " + std::to_string(number / 10 + 1));
                page.lines.push_back("");
            }
            // The count includes the header, the heading and blank lines. A paragraph that ends on
            // the last line adds a blank one, so the body stops at 42 or 43 lines before the page
            // number goes on.
            while (page.lines.size() < 42) {
                std::string line;
                while (true) {
                    const std::string& word = words[random.next(static_cast<std::uint32_t>(words.size()))];
                    // The extra 1 is the joining space: after 60 characters a nine-letter word
                    // still fits, a ten-letter one ends the line. The word that did not fit is not
                    // carried over; the next line starts with a fresh draw.
                    if (line.size() + word.size() + 1 > 70) {
                        if (word.size() > 5 && random.next(6) == 0) line += " " + word.substr(0, 3) + "-";
                        break;
                    }
                    line += (line.empty() ? "" : " ") + word;
                }
                page.lines.push_back(line);
                if (random.next(8) == 0) {
                    page.lines.back() += ".";
                    page.lines.push_back("");
                }
            }
            page.lines.push_back("");
            page.lines.push_back(std::to_string(number));
            pages.push_back(std::move(page));
        }
        const auto pdf = folder() / "book.pdf";
        Testing::PDFFixtures::write(pdf, pages);
        return pdf;
    }();
    return file;
}

// Never called: every page of the book has a full text layer.
class UnusedOCR : public PageOCR {
public:
    // Throwing makes a call show up as an error, where an empty string would pass for a blank
    // page.
    std::string recognize(const Image&, std::stop_token) override { throw std::logic_error("recogniser called"); }
};

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The kernel gives the value in kB after the six characters of the key; stod skips the blanks and
// stops at the unit, so 204800 kB becomes 200 MiB. Without such a line the result is 0.
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double residentMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Writing 5 makes Linux set VmHWM back to the current resident size. The temporary stream closes
// at the end of the statement, so the write is done before the caller reads anything.
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

std::string extract()
{
    UnusedOCR ocr;
    return PDFInput::extract(bookFile(), ocr, [](int, int) {}, {}).text;
}

// The dash sends the text to standard output, collected here in memory. The time measured for it
// therefore includes starting the process. A non-zero status throws, so a failed run is not
// counted as a quick one.
std::string pdftotext()
{
    std::string text;
    const int status = Testing::runProgram({"pdftotext", bookFile().string(), "-"},
        [&](const char* bytes, std::size_t count) { text.append(bytes, count); });
    if (status != 0) throw std::runtime_error("pdftotext failed");
    return text;
}

// Filled by the benchmarks and the Recorder, read by main after the run. Times are in seconds, and
// a zero means that the benchmark did not run, for example because a filter left it out.
struct Figures {
    double ours = 0;
    double theirs = 0;
    double cleanup = 0;
    double peakRiseMiB = 0;
    double textMiB = 0;
    int pairs = 0;
};
Figures figures;

// Each iteration runs both readers once, in alternating order, into a string each.
void pairedExtraction(benchmark::State& state)
{
    std::vector<double> ours;
    std::vector<double> theirs;
    std::size_t ourBytes = 0;
    std::size_t theirBytes = 0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = std::chrono::steady_clock::now();
            // With oursFirst true, turn 0 is ours and turn 1 pdftotext; with it false, the
            // comparison fails on turn 0 and holds on turn 1, which swaps them.
            if (oursFirst == (turn == 0)) {
                ourBytes = extract().size();
                ours.push_back(seconds(std::chrono::steady_clock::now() - start));
            } else {
                theirBytes = pdftotext().size();
                theirs.push_back(seconds(std::chrono::steady_clock::now() - start));
            }
        }
        oursFirst = !oursFirst;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    // Each side is sorted by itself, so the printed ratio is one of medians, not a median of
    // ratios. Seven iterations give index 3, the middle one; at least one is needed for the index
    // to be valid.
    figures.ours = ours[ours.size() / 2];
    figures.theirs = theirs[theirs.size() / 2];
    figures.pairs = static_cast<int>(ours.size());
    state.counters["oursMedian_s"] = figures.ours;
    state.counters["pdftotextMedian_s"] = figures.theirs;
    state.counters["ourBytes"] = static_cast<double>(ourBytes);
    state.counters["pdftotextBytes"] = static_cast<double>(theirBytes);
}

void cleanupAndHeadings(benchmark::State& state)
{
    // Extracted before the loop, so the timing covers only the cleanup and the heading promotion.
    const std::string text = extract();
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string clean = HeadingDetector::promoteHeadings(TextCleanup::cleanPDFText(text));
        bytes = clean.size();
        benchmark::DoNotOptimize(clean.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void extractionMemory(benchmark::State& state)
{
    for (auto _ : state) {
        // Memory freed by earlier work goes back first, so that the rise is the extraction's own.
        malloc_trim(0);
        // The reset comes before the baseline is read and before the extraction, so an earlier,
        // higher peak cannot hide the rise: 100 MiB resident and a peak of 180 give 80.
        resetPeakMemory();
        const double before = residentMemoryMiB();
        const std::string text = extract();
        figures.peakRiseMiB = peakMemoryMiB() - before;
        figures.textMiB = static_cast<double>(text.size()) / 1048576.0;
    }
    state.counters["peakRiseMiB"] = figures.peakRiseMiB;
    state.counters["textMiB"] = figures.textMiB;
}

BENCHMARK(extractionMemory)->Name("Extraction/memory")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
// Real time is needed here because pdftotext works in a child process, whose processor time is not
// in this thread's.
BENCHMARK(pairedExtraction)->Name("Extraction/paired")->Iterations(7)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(cleanupAndHeadings)->Name("CleanupAndHeadings")->Unit(benchmark::kMillisecond)->UseRealTime();

// Picks the cleanup time out of the results as they are reported, then passes them on so that the
// usual table still appears.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Matched by prefix, as the library adds suffixes to the registered name. The time is per
        // iteration in the registered unit, milliseconds, hence the division by 1000; a change of
        // unit there must be matched here.
        for (const auto& run : runs)
            if (run.benchmark_name().rfind("CleanupAndHeadings", 0) == 0)
                figures.cleanup = run.GetAdjustedRealTime() / 1000.0;
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The book is made before any timing starts.
    bookFile();
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    if (figures.theirs > 0)
        std::printf("\n%d pages: extraction %.3f s, pdftotext %.3f s (medians of %d pairs), ratio %.3f (target at most 1.1)\n",
            pageCount, figures.ours, figures.theirs, figures.pairs, figures.ours / figures.theirs);
    // Needs both benchmarks to have run, as the share divides by our median extraction time.
    if (figures.ours > 0 && figures.cleanup > 0)
        std::printf("Cleanup and heading promotion: %.3f s, %.1f%% of the extraction\n", figures.cleanup,
            100 * figures.cleanup / figures.ours);
    if (figures.textMiB > 0)
        std::printf("Peak memory rise while extracting: %.1f MiB for %.1f MiB of text (%.1f times)\n",
            figures.peakRiseMiB, figures.textMiB, figures.peakRiseMiB / figures.textMiB);
    benchmark::Shutdown();
    return 0;
}
