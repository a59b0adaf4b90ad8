// The part count of the minutes offer over a 50 MB recording document: the speaker names put
// in and the parts counted, as the offer does, and the parts alone, counted and split, each
// against one pass that counts the document's line breaks (the plainest walk over the same
// bytes). The absolute times are printed too: the offer counts on the GUI thread only what
// takes well under a frame, and anything near 50 ms goes to a worker.

#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/MinutesParts.h"
#include "PairedRatio.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

using namespace BrevitorKit;

namespace {

// About 50 MB of timestamped lines by four speakers, two of them named.
const HistoryEntry& entry()
{
    static const HistoryEntry kept = [] {
        HistoryEntry entry;
        entry.speakerNames = {{"Speaker 1", "Ana"}, {"Speaker 3", "Chloe"}};
        std::string text;
        text.reserve(52u << 20);
        const std::string words = "we went through the budget for the next quarter and agreed to look at travel again";
        for (int line = 0; text.size() < (50u << 20); ++line) {
            char stamp[48];
            std::snprintf(stamp, sizeof stamp, "[%d:%02d:%02d] Speaker %d: ", line / 3600, line / 60 % 60, line % 60,
                line % 4 + 1);
            text += stamp;
            text += words;
            text += '\n';
            if (line % 50 == 0) text += "[Screen] A slide with the numbers of the quarter.\n";
        }
        entry.document = std::move(text);
        return entry;
    }();
    return kept;
}

void lineBreaks()
{
    const auto& text = *entry().document;
    benchmark::DoNotOptimize(std::count(text.begin(), text.end(), '\n'));
}

double millisecondsOf(const auto& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void NamedAndCounted(benchmark::State& state)
{
    PairedRatio::measure(state, "names put in and parts counted", "line-break count", lineBreaks,
        [] { benchmark::DoNotOptimize(MinutesParts::count(entry().named(*entry().document))); });
}

void Counted(benchmark::State& state)
{
    PairedRatio::measure(state, "parts counted", "line-break count", lineBreaks,
        [] { benchmark::DoNotOptimize(MinutesParts::count(*entry().document)); });
}

void Split(benchmark::State& state)
{
    PairedRatio::measure(state, "parts split", "line-break count", lineBreaks,
        [] { benchmark::DoNotOptimize(MinutesParts::split(*entry().document).size()); });
}

BENCHMARK(NamedAndCounted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Counted)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Split)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    const int result = PairedRatio::main(argc, argv);
    const auto& document = *entry().document;
    const double named = millisecondsOf([&] { benchmark::DoNotOptimize(entry().named(document)); });
    const double counted = millisecondsOf([&] { benchmark::DoNotOptimize(MinutesParts::count(document)); });
    std::printf("\nA %.1f MB document, once: names put in %.1f ms, parts counted %.1f ms (%zu parts); "
                "the GUI thread's budget is 50 ms\n",
        double(document.size()) / 1e6, named, counted, MinutesParts::count(document));
    return result;
}
