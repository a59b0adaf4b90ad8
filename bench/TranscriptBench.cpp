// The timestamped text of a transcript whose every paragraph has a speaker of its own (a
// diarised recording gone wrong), for more and more speakers. Linear naming keeps the time
// per speaker flat.

#include "BrevitorKit/Input/Transcript.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace BrevitorKit;

namespace {

void BM_TimestampedTextOfManySpeakers(benchmark::State& state)
{
    const int speakers = static_cast<int>(state.range(0));
    Transcript transcript{{}, "en", static_cast<double>(speakers)};
    for (int i = 0; i < speakers; ++i)
        transcript.segments.push_back({static_cast<double>(i), i + 0.5, "Some words.", "spk_" + std::to_string(i)});
    for (auto _ : state) benchmark::DoNotOptimize(transcript.timestampedText());
    state.counters["per_speaker"] =
        benchmark::Counter(static_cast<double>(speakers), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_TimestampedTextOfManySpeakers)->Arg(1000)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
