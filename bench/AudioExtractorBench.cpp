// Extracting the speech format (16 kHz mono float) from long 48 kHz stereo AAC: our reader
// against the ffmpeg command line doing the same work into /dev/null. Each side runs as a
// process of its own, started and measured the same way (wall time, processor time of all
// its threads, peak resident memory), and the two alternate, pair after pair, which one
// goes first. The ratios are ours over ffmpeg's, per pair; medians and ranges are printed.
#include "BrevitorKit/Input/AudioExtractor.h"
#include "support/TemporaryFolder.h"
#include "support/ChildProcess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace BrevitorKit;

namespace {

Testing::TemporaryFolder& folder()
{
    static Testing::TemporaryFolder folder;
    return folder;
}

void ffmpeg(std::vector<std::string> arguments, const char* what)
{
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
    if (Testing::runProgram(arguments) != 0) throw std::runtime_error(std::string("ffmpeg could not ") + what);
}

// Two tones, one per channel, made once per run: the hour, then its first ten minutes and
// three hours of it back to back, both copied without encoding again.
std::filesystem::path soundFile(int minutes)
{
    static std::map<int, std::filesystem::path> made;
    if (auto found = made.find(minutes); found != made.end()) return found->second;
    const auto hour = folder() / "60min.mp4";
    if (!made.contains(60)) {
        ffmpeg({"-filter_complex",
                "sine=f=440:sample_rate=48000:d=3600[l];sine=f=1000:sample_rate=48000:d=3600[r];"
                "[l][r]amerge=inputs=2",
                "-c:a", "aac", "-b:a", "128k", hour.string()},
               "make the hour of sound");
        made[60] = hour;
    }
    if (minutes == 60) return hour;
    const auto file = folder() / (std::to_string(minutes) + "min.mp4");
    if (minutes < 60) {
        ffmpeg({"-i", hour.string(), "-t", std::to_string(minutes * 60), "-c", "copy", file.string()},
               "cut the sound");
    } else {
        const auto list = folder() / "hours.txt";
        {
            std::ofstream out(list);
            for (int part = 0; part < minutes / 60; ++part) out << "file '" << hour.string() << "'\n";
        }
        ffmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", file.string()}, "join the sound");
    }
    made[minutes] = file;
    return file;
}

// What the child process of our side does: the file's sound read as speech chunks and
// dropped, as the ffmpeg side writes its output to /dev/null.
int readInSpeechFormat(const char* file)
{
    auto iterator = AudioExtractor::chunks(file, PCMFormat::speech()).makeAsyncIterator();
    std::int64_t frames = 0;
    while (auto chunk = iterator.next({})) {
        benchmark::DoNotOptimize(chunk->buffer.floatChannelData(0));
        frames += chunk->buffer.frameLength();
    }
    return frames > 0 ? 0 : 1;
}

struct Measure {
    double wall = 0; // seconds
    double processor = 0; // seconds of user and system time, all threads
    double peakMiB = 0;
};

// Runs a program with no input and its output and errors to /dev/null; on one core when
// `core` is not negative. Throws when it fails.
Measure measure(const std::vector<std::string>& arguments, int core)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("could not start " + arguments.front());
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (core >= 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            CPU_SET(core, &set);
            sched_setaffinity(0, sizeof set, &set);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage {};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("lost " + arguments.front());
    const auto end = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments.front() + " failed");
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return {std::chrono::duration<double>(end - start).count(), seconds(usage.ru_utime) + seconds(usage.ru_stime),
            static_cast<double>(usage.ru_maxrss) / 1024.0};
}

struct Pair {
    Measure ours;
    Measure theirs;
};

// Every pair run, by what was run, in the order first run.
std::vector<std::pair<std::string, std::vector<Pair>>>& pairs()
{
    static std::vector<std::pair<std::string, std::vector<Pair>>> pairs;
    return pairs;
}

std::vector<Pair>& pairsOf(const std::string& name)
{
    for (auto& [each, runs] : pairs())
        if (each == name) return runs;
    return pairs().emplace_back(name, std::vector<Pair> {}).second;
}

void pairOfRuns(benchmark::State& state, bool oneCore)
{
    const auto file = soundFile(static_cast<int>(state.range(0)));
    const std::vector<std::string> ours {"/proc/self/exe", "--read-speech", file.string()};
    const std::vector<std::string> theirs {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file.string(), "-ac",
                                           "1", "-ar", "16000", "-f", "f32le", "-y", "/dev/null"};
    auto& runs = pairsOf(std::to_string(state.range(0)) + " minutes" + (oneCore ? ", both on one core" : ""));
    for (auto _ : state) {
        // Both sides of a pair on the same core, whichever one this thread is on now.
        const int core = oneCore ? sched_getcpu() : -1;
        Pair pair;
        try {
            if (runs.size() % 2 == 0) {
                pair.ours = measure(ours, core);
                pair.theirs = measure(theirs, core);
            } else {
                pair.theirs = measure(theirs, core);
                pair.ours = measure(ours, core);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        state.SetIterationTime(pair.ours.wall);
        runs.push_back(pair);
    }
    double wall = 0, processor = 0;
    for (const auto& pair : runs) {
        wall += pair.ours.wall / pair.theirs.wall;
        processor += pair.ours.processor / pair.theirs.processor;
    }
    state.counters["wallRatio"] = wall / static_cast<double>(runs.size());
    state.counters["cpuRatio"] = processor / static_cast<double>(runs.size());
}

void allCores(benchmark::State& state) { pairOfRuns(state, false); }
void oneCore(benchmark::State& state) { pairOfRuns(state, true); }

BENCHMARK(allCores)->Name("Pairs")->Arg(10)->Iterations(5)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(allCores)->Name("Pairs")->Arg(60)->Iterations(5)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(allCores)->Name("Pairs")->Arg(180)->Iterations(3)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(oneCore)->Name("PairsOnOneCore")->Arg(60)->Iterations(3)->Unit(benchmark::kSecond)->UseManualTime();

struct Spread {
    double median = 0, low = 0, high = 0;
};

Spread spread(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto count = values.size();
    const double median = count % 2 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2;
    return {median, values.front(), values.back()};
}

template <typename Value>
Spread spreadOf(const std::vector<Pair>& runs, Value value)
{
    std::vector<double> values;
    for (const auto& pair : runs) values.push_back(value(pair));
    return spread(values);
}

void printSummary()
{
    std::printf("\n48 kHz stereo AAC to 16 kHz mono float, ours over ffmpeg into /dev/null, per pair: "
                "median [lowest, highest]\n");
    for (const auto& [name, runs] : pairs()) {
        if (runs.empty()) continue;
        const auto wallRatio = spreadOf(runs, [](const Pair& p) { return p.ours.wall / p.theirs.wall; });
        const auto cpuRatio = spreadOf(runs, [](const Pair& p) { return p.ours.processor / p.theirs.processor; });
        const auto ourWall = spreadOf(runs, [](const Pair& p) { return p.ours.wall; });
        const auto theirWall = spreadOf(runs, [](const Pair& p) { return p.theirs.wall; });
        const auto ourCPU = spreadOf(runs, [](const Pair& p) { return p.ours.processor; });
        const auto theirCPU = spreadOf(runs, [](const Pair& p) { return p.theirs.processor; });
        const auto ourPeak = spreadOf(runs, [](const Pair& p) { return p.ours.peakMiB; });
        const auto theirPeak = spreadOf(runs, [](const Pair& p) { return p.theirs.peakMiB; });
        std::printf("%s (%zu pairs)\n", name.c_str(), runs.size());
        std::printf("  wall      ratio %.3f [%.3f, %.3f]   ours %.2f s [%.2f, %.2f]   ffmpeg %.2f s [%.2f, %.2f]\n",
                    wallRatio.median, wallRatio.low, wallRatio.high, ourWall.median, ourWall.low, ourWall.high,
                    theirWall.median, theirWall.low, theirWall.high);
        std::printf("  processor ratio %.3f [%.3f, %.3f]   ours %.2f s [%.2f, %.2f]   ffmpeg %.2f s [%.2f, %.2f]\n",
                    cpuRatio.median, cpuRatio.low, cpuRatio.high, ourCPU.median, ourCPU.low, ourCPU.high,
                    theirCPU.median, theirCPU.low, theirCPU.high);
        std::printf("  peak memory   ours %.1f MiB [%.1f, %.1f]   ffmpeg %.1f MiB [%.1f, %.1f]\n", ourPeak.median,
                    ourPeak.low, ourPeak.high, theirPeak.median, theirPeak.low, theirPeak.high);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--read-speech") == 0) return readInSpeechFormat(argv[2]);
    benchmark::Initialize(&argc, argv);
    // The files are made before any timing starts.
    for (int minutes : {60, 10, 180}) soundFile(minutes);
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    benchmark::Shutdown();
    return 0;
}
