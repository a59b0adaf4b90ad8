// The per-frame picture checks against one copy of the frame, timed in pairs within the same
// iterations, and an hour of mixing against the plainest work of the same size: adding the two
// sample arrays, or resampling the sound alone. Ratios and the largest pending count are printed
// at the end.

#include "BrevitorKit/Capture/AudioMixer.h"
#include "BrevitorKit/Capture/SignalChecks.h"
#include "BrevitorKit/Platform/Media/AudioConverter.h"
#include "BracketedReference.h"
#include "PairedRatio.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include <unistd.h>

using namespace BrevitorKit;

namespace {

constexpr std::int64_t bufferFrames16k = 1600;  // 100 ms
constexpr int buffersPerHour = 36000;

const Image& frame()
{
    static const Image picture = [] {
        std::vector<std::uint8_t> bytes(1024 * 576 * 4);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t((i * 2654435761u) >> 24);
        return Image(1024, 576, 1024 * 4, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    }();
    return picture;
}

// One copy of the frame into the same buffer every time, then the check, in each iteration.
template <typename Check>
void AgainstACopy(benchmark::State& state, const std::string& name, Check check)
{
    std::vector<std::uint8_t> copy(frame().pixels()->size());
    PairedRatio::measure(
        state, name, "memcpy of the frame",
        [&] {
            std::memcpy(copy.data(), frame().row(0), copy.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(check(frame())); }, 2.0);
}

void Luminance(benchmark::State& state)
{
    AgainstACopy(state, "luminance(of:) of a 1024×576 frame", [](const Image& picture) { return SignalChecks::luminance(picture); });
}

void IsBlank(benchmark::State& state)
{
    AgainstACopy(state, "isBlank of a 1024×576 frame", [](const Image& picture) { return SignalChecks::isBlank(picture); });
}

PCMBuffer sound(double rate, std::int64_t channels, std::int64_t frames, double frequency)
{
    auto buffer = *PCMBuffer::make({rate, channels, PCMFormat::Sample::float32}, frames);
    buffer.setFrameLength(frames);
    for (std::int64_t c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i) buffer.floatChannelData(c)[i] = 0.3f * float(std::sin(frequency * double(i)));
    return buffer;
}

std::int64_t largestPending = 0;

// An hour of the app's sound and the microphone, 100 ms at a time, the microphone 30 ms late.
void MixHour(benchmark::State& state, double appRate, std::int64_t appChannels)
{
    const auto appFrames = std::int64_t(appRate / 10);
    const auto app = sound(appRate, appChannels, appFrames, 0.05);
    const auto microphone = sound(16000, 1, bufferFrames16k, 0.07);
    for (auto _ : state) {
        AudioMixer mixer(0.5, 1);
        std::int64_t out = 0;
        for (int i = 0; i < buffersPerHour; ++i) {
            for (const auto& chunk : mixer.append(AudioChunk(app, appFrames * i), AudioMixer::Source::app))
                out += chunk.buffer.frameLength();
            for (const auto& chunk : mixer.append(AudioChunk(microphone, bufferFrames16k * i - 480), AudioMixer::Source::microphone))
                out += chunk.buffer.frameLength();
            largestPending = std::max(largestPending, mixer.pendingCount());
        }
        benchmark::DoNotOptimize(out);
    }
}

// The same hour's samples added in one pass.
void AddHour(benchmark::State& state)
{
    const std::size_t n = std::size_t(bufferFrames16k) * buffersPerHour;
    std::vector<float> a(n, 0.25f), b(n, 0.5f), sum(n);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) sum[i] = a[i] + b[i];
        benchmark::DoNotOptimize(sum.data());
    }
}

// Resampling the hour of 48 kHz stereo sound alone, 100 ms at a time.
void ResampleHour(benchmark::State& state)
{
    const auto app = sound(48000, 2, 4800, 0.05);
    for (auto _ : state) {
        auto converter = AudioConverter::make(app.format(), PCMFormat::speech());
        std::int64_t out = 0;
        for (int i = 0; i < buffersPerHour; ++i) out += converter->convert(app)->frameLength();
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(Luminance)->Unit(benchmark::kMicrosecond);
BENCHMARK(IsBlank)->Unit(benchmark::kMicrosecond);
BENCHMARK(AddHour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MixHour, mono_16k, 16000.0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(AddHour)->Name("AddHour/again")->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleHour)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MixHour, stereo_48k, 48000.0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(ResampleHour)->Name("ResampleHour/again")->Unit(benchmark::kMillisecond);

void printRatio(const BracketedReference& reporter, const char* name, const char* against, double target)
{
    const auto found = reporter.seconds().find(name);
    const auto base = reporter.reference(against);
    if (found == reporter.seconds().end() || !base) return;
    std::printf("%-24s %5.2f × %s (target at most %.2f)\n", name, found->second / *base, against, target);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BracketedReference reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PairedRatio::print();
    printRatio(reporter, "MixHour/mono_16k", "AddHour", 4);
    printRatio(reporter, "MixHour/stereo_48k", "ResampleHour", 1.25);
    std::printf("Largest pending count: %lld frames (latency + maxGap + one buffer = %d)\n", (long long)largestPending,
        8000 + 16000 + 1600);
    benchmark::Shutdown();
}
