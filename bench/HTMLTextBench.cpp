// Reading a real-world-shaped page of about 5 MB: the whole readable-text pass against one
// gumbo parse of the same text, in paired runs, and the peak memory of each, measured alike;
// and the peak memory of the largest page accepted, made of the smallest elements.
#include "BrevitorKit/Input/HTMLText.h"
#include "support/HTMLPages.h"

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

// Built on the first call and kept for the whole run, so every benchmark reads the same bytes, and
// the gumbo tree may point into them.
const std::string& page()
{
    static const std::string html = Testing::HTMLPages::realWorldPage(5 << 20);
    return html;
}

// "<p>x</p>" repeated up to the most markup a page may hold: the costliest page in memory per byte.
const std::string& smallElementsPage()
{
    static const std::string html = [] {
        std::string page;
        page.reserve(HTMLText::maximumBytes);
        // One element is 8 bytes, so the page ends at most 7 bytes short of the limit and never
        // goes over it.
        while (page.size() + 8 <= HTMLText::maximumBytes)
            page += "<p>x</p>";
        return page;
    }();
    return html;
}

double seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The key must include its colon and start the line. For "VmRSS:   20480 kB", stod skips the
// blanks, stops at the unit and gives 20480, which is returned as 20 MiB. Without such a line the
// result is 0.
double statusMiB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::char_traits<char>::length(key))) / 1024.0;
    return 0;
}

struct Figures {
    double ours = 0;
    double gumbo = 0;
    int pairs = 0;
    double peakRiseMiB = 0;
    double gumboPeakRiseMiB = 0;
    double smallElementsPeakRiseMiB = 0;
};
// Written by the benchmarks and read by main once they have run. A value still at zero means that
// its benchmark did not run, for example because a filter left it out.
Figures figures;

// How far the resident size rises above where it was while `work` runs.
template <typename Work> double peakRiseMiB(Work&& work)
{
    // Free heap pages go back to the kernel first. Pages left resident by an earlier benchmark
    // would raise the starting point, and work that reused them would seem to need less memory.
    malloc_trim(0);
    // Writing 5 resets the kernel's high-water mark to the present resident size. The temporary
    // stream closes at the end of this statement, so the reset is done before the starting size is
    // read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = statusMiB("VmRSS:");
    work();
    // The high-water mark outlasts the memory itself, so it can be read after the work has freed
    // its results.
    return statusMiB("VmHWM:") - before;
}

void memory(benchmark::State& state)
{
    for (auto _ : state) {
        figures.peakRiseMiB = peakRiseMiB([] {
            const auto document = HTMLText::readable(page(), std::nullopt);
            benchmark::DoNotOptimize(document.text.data());
        });
    }
    state.counters["peakRiseMiB"] = figures.peakRiseMiB;
}

void smallElementsMemory(benchmark::State& state)
{
    for (auto _ : state) {
        figures.smallElementsPeakRiseMiB = peakRiseMiB([] {
            const auto document = HTMLText::readable(smallElementsPage(), std::nullopt);
            benchmark::DoNotOptimize(document.text.data());
        });
    }
    state.counters["peakRiseMiB"] = figures.smallElementsPeakRiseMiB;
}

// Gumbo alone with its own allocator: the tree every reading of the page must build.
void gumboMemory(benchmark::State& state)
{
    for (auto _ : state) {
        figures.gumboPeakRiseMiB = peakRiseMiB([] {
            GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page().data(), page().size());
            benchmark::DoNotOptimize(output);
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        });
    }
    state.counters["peakRiseMiB"] = figures.gumboPeakRiseMiB;
}

// Each iteration runs both once, in alternating order.
void paired(benchmark::State& state)
{
    std::vector<double> ours;
    std::vector<double> gumbo;
    bool oursFirst = true;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // With oursFirst true, turn 0 runs the reading and turn 1 gumbo; with it false, the
            // comparison swaps them. Neither side thus always gains from caches the other has
            // warmed.
            if (oursFirst == (turn == 0)) {
                const auto start = std::chrono::steady_clock::now();
                const auto document = HTMLText::readable(page(), std::nullopt);
                // The time is taken while the document is still alive, so freeing it is not
                // counted, just as the gumbo tree is destroyed after its own time is taken.
                ours.push_back(seconds(std::chrono::steady_clock::now() - start));
                bytes = document.text.size();
            } else {
                const auto start = std::chrono::steady_clock::now();
                GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page().data(), page().size());
                gumbo.push_back(seconds(std::chrono::steady_clock::now() - start));
                gumbo_destroy_output(&kGumboDefaultOptions, output);
            }
        }
        oursFirst = !oursFirst;
    }
    std::sort(ours.begin(), ours.end());
    std::sort(gumbo.begin(), gumbo.end());
    // The upper middle of the sorted times: index 3 of 7. At least one iteration must have run.
    figures.ours = ours[ours.size() / 2];
    figures.gumbo = gumbo[gumbo.size() / 2];
    figures.pairs = static_cast<int>(ours.size());
    state.counters["oursMedian_s"] = figures.ours;
    state.counters["gumboMedian_s"] = figures.gumbo;
    state.counters["textBytes"] = static_cast<double>(bytes);
}

BENCHMARK(memory)->Name("Readable/memory")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(smallElementsMemory)
    ->Name("Readable/smallElementsMemory")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(gumboMemory)->Name("Readable/gumboMemory")->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// An odd number of pairs gives a true median.
BENCHMARK(paired)->Name("Readable/paired")->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Both pages are built before any benchmark runs; otherwise the first one to use a page would
    // count its generation in its time or memory rise.
    page();
    smallElementsPage();
    benchmark::RunSpecifiedBenchmarks();
    const double pageMiB = static_cast<double>(page().size()) / 1048576.0;
    // Skips the line, and a division by zero, when the paired benchmark did not run.
    if (figures.gumbo > 0)
        std::printf("\n%.1f MiB page: readable %.3f s, one gumbo parse %.3f s (medians of %d pairs), ratio %.3f (target at most 2)\n",
            pageMiB, figures.ours, figures.gumbo, figures.pairs, figures.ours / figures.gumbo);
    if (figures.peakRiseMiB > 0 || figures.gumboPeakRiseMiB > 0)
        std::printf("Peak memory rise for a %.1f MiB page: readable %.1f MiB (%.1f times the page), one gumbo parse %.1f MiB "
                    "(%.1f times the page)\n",
            pageMiB, figures.peakRiseMiB, figures.peakRiseMiB / pageMiB, figures.gumboPeakRiseMiB,
            figures.gumboPeakRiseMiB / pageMiB);
    if (figures.smallElementsPeakRiseMiB > 0) {
        const double smallMiB = static_cast<double>(smallElementsPage().size()) / 1048576.0;
        std::printf("Peak memory rise for the largest page accepted (%.1f MiB of <p>x</p>): readable %.1f MiB (%.1f "
                    "times the page)\n",
            smallMiB, figures.smallElementsPeakRiseMiB, figures.smallElementsPeakRiseMiB / smallMiB);
    }
    benchmark::Shutdown();
    return 0;
}
