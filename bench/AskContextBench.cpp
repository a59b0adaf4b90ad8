// Choosing the passages of a ten-hour meeting for a question, against one lower-casing pass over
// the same document. Passage selection should cost at most three such passes; the ratios and the
// peak memory above the document are printed at the end.

#include "BracketedReference.h"
#include "support/GeneratedText.h"
#include "BrevitorKit/History/AskContext.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

using namespace BrevitorKit;

namespace {

// About 90,000 words in 1800 timestamped paragraphs, one every 20 s, with speaker labels; a rare
// word in three of them.
const std::string& meeting()
{
    static const std::string text = [] {
        const auto& words = Testing::meetingWords();
        static const std::vector<std::string> speakers = {"Anna", "Ben", "Chloe", "David"};
        Testing::TextGenerator random(7);
        std::string text;
        for (int paragraph = 0; paragraph < 1800; ++paragraph) {
            const int seconds = paragraph * 20;
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "[%d:%02d:%02d] ", seconds / 3600, seconds / 60 % 60, seconds % 60);
            text += stamp;
            text += speakers[random.next(4)] + ": ";
            for (int w = 0; w < 50; ++w) {
                if (w > 0) text += ' ';
                text += paragraph % 600 == 17 && w == 10 ? std::string("zanzibar")
                                                         : words[random.next(std::uint32_t(words.size()))];
            }
            text += ".\n\n";
        }
        return text;
    }();
    return text;
}

const std::string rareQuestion = "What did they decide about the Zanzibar budget for the next quarter?";
const std::string commonQuestion = "team budget review";

void LowercasePass(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(UnicodeText::lowercased(meeting()));
    state.SetBytesProcessed(std::int64_t(state.iterations() * meeting().size()));
}

void Passages(benchmark::State& state, const std::string& question)
{
    std::size_t lines = 0;
    for (auto _ : state) {
        const auto chosen = AskContext::passages(meeting(), question, AskContext::budgetTokens);
        lines = chosen.size();
        benchmark::DoNotOptimize(chosen.data());
    }
    state.counters["lines"] = double(lines);
    state.SetBytesProcessed(std::int64_t(state.iterations() * meeting().size()));
}

BENCHMARK(LowercasePass)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Passages, rare_and_common_words, rareQuestion)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Passages, words_in_every_window, commonQuestion)->Unit(benchmark::kMillisecond);
BENCHMARK(LowercasePass)->Name("LowercasePass/again")->Unit(benchmark::kMillisecond);

void printRatios(const BracketedReference& reporter)
{
    // The pass is timed before and after the passages, and the mean of the two taken.
    const auto pass = reporter.reference("LowercasePass");
    if (!pass) return;
    std::printf("\nLower-casing %zu bytes: %.2f ms\n", meeting().size(), *pass * 1e3);
    for (const auto& [name, seconds] : reporter.seconds())
        if (name.starts_with("Passages"))
            std::printf("%-40s %5.2f lower-casing passes (target at most 3)\n", name.c_str(), seconds / *pass);
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    // Peak memory of one choice above the document, before anything else has run.
    const auto& text = meeting();
    const long before = peakKilobytes();
    benchmark::DoNotOptimize(AskContext::passages(text, commonQuestion, AskContext::budgetTokens));
    const long rise = peakKilobytes() - before;

    BracketedReference reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter);
    std::printf("Peak memory of one choice above the document: %ld KiB (document %zu KiB, %.1f times)\n", rise,
        text.size() / 1024, double(rise) * 1024 / double(text.size()));
    benchmark::Shutdown();
}
