#pragma once

// Times a piece of work against a reference pass in the same iterations, one right after the
// other, so that both see the same machine load; the ratios are printed after the run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace PairedRatio {

struct Result {
    double ratio = 0;
    double referenceSeconds = 0;
    std::string reference;
    std::optional<double> target;
};

inline std::map<std::string, Result>& results()
{
    static std::map<std::string, Result> kept;
    return kept;
}

template <typename Reference, typename Work>
void measure(benchmark::State& state, const std::string& name, const std::string& referenceName, Reference&& reference, Work&& work,
             std::optional<double> target = std::nullopt)
{
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> referenceTime{0}, workTime{0};
    for (auto _ : state) {
        const auto a = Clock::now();
        reference();
        const auto b = Clock::now();
        work();
        const auto c = Clock::now();
        referenceTime += b - a;
        workTime += c - b;
    }
    if (referenceTime.count() <= 0) return;
    const auto ratio = workTime.count() / referenceTime.count();
    state.counters["ratio"] = ratio;
    results()[name] = {ratio, referenceTime.count() / double(state.iterations()), referenceName, target};
}

inline void print()
{
    std::printf("\n");
    for (const auto& [name, result] : results()) {
        std::printf("%-44s %7.2f × %s (%.3f ms)", name.c_str(), result.ratio, result.reference.c_str(),
                    result.referenceSeconds * 1e3);
        if (result.target) std::printf("  target at most %g%s", *result.target, result.ratio <= *result.target ? "" : "  MISSED");
        std::printf("\n");
    }
}

// The benchmark's main: runs what the command line selects, then prints the ratios.
inline int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print();
    return 0;
}

} // namespace PairedRatio
