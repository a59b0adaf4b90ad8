// Chunking a 1 MB transcript in both modes, against one sentence-break pass over the same text.
// The chunker should cost no more than five sentence passes; the ratios are printed at the end.

#include "support/GeneratedText.h"
#include "BrevitorKit/Summary/Chunker.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

using namespace BrevitorKit;

namespace {

const std::string& transcript()
{
    static const std::string text = [] {
        const auto& words = Testing::meetingWords();
        static const std::vector<std::string> speakers = {"Anna", "Ben", "Chloe", "David"};
        Testing::TextGenerator random(42);
        std::string text;
        text.reserve((1u << 20) + 1024);
        int paragraphs = 0;
        int minute = 0;
        while (text.size() < (1u << 20)) {
            if (paragraphs % 40 == 0) text += "## Part " + std::to_string(paragraphs / 40 + 1) + "\n\n";
            ++paragraphs;
            ++minute;
            text += "[" + std::to_string(minute / 60) + ":" + std::to_string(minute % 60 / 10)
                + std::to_string(minute % 10) + "] " + speakers[random.next(4)] + ": ";
            const auto sentences = 3 + random.next(8);
            for (std::uint32_t s = 0; s < sentences; ++s) {
                const auto count = 6 + random.next(15);
                for (std::uint32_t w = 0; w < count; ++w) {
                    std::string word = words[random.next(static_cast<std::uint32_t>(words.size()))];
                    if (w == 0) word[0] = static_cast<char>(word[0] - 'a' + 'A');
                    else text += ' ';
                    text += word;
                    if (w + 1 < count && random.next(10) == 0) text += ',';
                }
                text += random.next(6) == 0 ? "? " : ". ";
            }
            text.back() = '\n';
            text += '\n';
        }
        return text;
    }();
    return text;
}

void SentencePass(benchmark::State& state)
{
    const auto& text = transcript();
    for (auto _ : state) benchmark::DoNotOptimize(UnicodeText::sentenceStarts(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void Chunking(benchmark::State& state, Chunker::Mode mode, std::int64_t budgetTokens)
{
    const auto& text = transcript();
    const Chunker chunker(budgetTokens, 100, mode);
    std::size_t chunks = 0;
    for (auto _ : state) {
        const auto result = chunker.chunks(text);
        chunks = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["chunks"] = static_cast<double>(chunks);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(SentencePass)->Unit(benchmark::kMillisecond);
// The application's default chunker, and a small budget for many chunks.
BENCHMARK_CAPTURE(Chunking, packed_90000, Chunker::Mode::packed, Chunker::defaultMaxChunkTokens)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chunking, strict_90000, Chunker::Mode::strict, Chunker::defaultMaxChunkTokens)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chunking, packed_2000, Chunker::Mode::packed, 2000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Chunking, strict_2000, Chunker::Mode::strict, 2000)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration so that the chunking runs can be set against the sentence pass.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0)
                seconds_[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }

    void printRatios() const
    {
        const auto sentence = seconds_.find("SentencePass");
        if (sentence == seconds_.end() || sentence->second <= 0) return;
        std::printf("\nSentence pass over %zu bytes: %.2f ms\n", transcript().size(), sentence->second * 1e3);
        for (const auto& [name, seconds] : seconds_) {
            if (name == sentence->first) continue;
            std::printf("%-36s %6.2f sentence passes (target at most 5)\n", name.c_str(), seconds / sentence->second);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
