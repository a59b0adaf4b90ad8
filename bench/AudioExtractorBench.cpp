// Extracting the speech format from long 48 kHz stereo AAC: our reader against the ffmpeg
// command line on the same file, and the reader's peak memory for a 10- and a 60-minute file.
#include "BrevitorKit/Input/AudioExtractor.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

using namespace BrevitorKit;

namespace {

Testing::TemporaryFolder& folder()
{
    static Testing::TemporaryFolder folder;
    return folder;
}

// Two tones, one per channel, made once per run: the hour first, then its first ten minutes.
std::filesystem::path soundFile(int minutes)
{
    static std::map<int, std::filesystem::path> made;
    if (auto found = made.find(minutes); found != made.end()) return found->second;
    const auto hour = folder() / "60min.mp4";
    if (!made.contains(60)) {
        if (Testing::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-filter_complex",
                                 "sine=f=440:sample_rate=48000:d=3600[l];sine=f=1000:sample_rate=48000:d=3600[r];"
                                 "[l][r]amerge=inputs=2",
                                 "-c:a", "aac", "-b:a", "128k", hour.string()})
            != 0)
            throw std::runtime_error("ffmpeg could not make the hour of sound");
        made[60] = hour;
    }
    if (minutes != 60) {
        const auto part = folder() / (std::to_string(minutes) + "min.mp4");
        if (Testing::runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", hour.string(), "-t",
                                 std::to_string(minutes * 60), "-c", "copy", part.string()})
            != 0)
            throw std::runtime_error("ffmpeg could not cut the sound");
        made[minutes] = part;
    }
    return made[minutes];
}

std::int64_t readInSpeechFormat(const std::filesystem::path& file)
{
    auto iterator = AudioExtractor::chunks(file, PCMFormat::speech()).makeAsyncIterator();
    std::int64_t frames = 0;
    while (auto chunk = iterator.next({})) {
        benchmark::DoNotOptimize(chunk->buffer.floatChannelData(0));
        frames += chunk->buffer.frameLength();
    }
    return frames;
}

// The peak resident memory since it was last reset, in MiB.
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

void ourReader(benchmark::State& state)
{
    const auto file = soundFile(static_cast<int>(state.range(0)));
    std::int64_t frames = 0;
    resetPeakMemory();
    const double before = peakMemoryMiB();
    for (auto _ : state) frames = readInSpeechFormat(file);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["peakMiB"] = peakMemoryMiB();
    state.counters["startMiB"] = before;
}

void ffmpegCommand(benchmark::State& state)
{
    const auto file = soundFile(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        const int status = Testing::runProgram(
            {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file.string(), "-ac", "1", "-ar", "16000", "-f",
             "f32le", "-"},
            [&](const char*, std::size_t count) { bytes += count; });
        if (status != 0) state.SkipWithError("ffmpeg failed");
    }
    state.counters["frames"] = static_cast<double>(bytes / 4);
}

BENCHMARK(ourReader)->Name("OurReader/minutes")->Arg(10)->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)
    ->UseRealTime();
BENCHMARK(ffmpegCommand)->Name("FFmpegCommand/minutes")->Arg(60)->Unit(benchmark::kSecond)->Iterations(1)
    ->UseRealTime();

// Keeps the real times and counters of each run, to print the comparison at the end.
class Recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs) {
            seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
            const auto peak = run.counters.find("peakMiB");
            const auto start = run.counters.find("startMiB");
            if (peak != run.counters.end() && start != run.counters.end())
                peaks[run.benchmark_name()] = {peak->second.value, peak->second.value - start->second.value};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
    // Peak, and its rise over the memory in use when reading began.
    std::map<std::string, std::pair<double, double>> peaks;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The files are made before any timing starts.
    soundFile(60);
    soundFile(10);
    Recorder recorder;
    benchmark::RunSpecifiedBenchmarks(&recorder);
    const auto ours = recorder.seconds.find("OurReader/minutes/60/iterations:1/real_time");
    const auto theirs = recorder.seconds.find("FFmpegCommand/minutes/60/iterations:1/real_time");
    if (ours != recorder.seconds.end() && theirs != recorder.seconds.end() && theirs->second > 0)
        std::printf("\nOne hour of 48 kHz stereo AAC to 16 kHz mono float: ours %.2f s, ffmpeg %.2f s, ratio %.3f\n",
                    ours->second, theirs->second, ours->second / theirs->second);
    for (const auto& [name, peak] : recorder.peaks)
        std::printf("Peak memory while reading, %s: %.1f MiB (%.1f MiB above the start)\n", name.c_str(),
                    peak.first, peak.second);
    benchmark::Shutdown();
    return 0;
}
