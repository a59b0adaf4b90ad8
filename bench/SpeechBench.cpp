// On-device speech over PocketSphinx: ten minutes of synthetic speech (one minute ten times)
// transcribed by the file transcriber and by the command-line program with the same model,
// dictionary and decoder options, in pairs of runs one right after the other, each as its own
// process whose processor time wait4 gives; then two minutes fed live in 100 ms chunks at real
// time, with the largest backlog of the recogniser's input per minute.
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <stdexcept>
#include <string>
#include <thread>

using namespace BrevitorKit;

namespace {

constexpr double speechSeconds = 600;

Testing::TemporaryFolder& folder()
{
    static Testing::TemporaryFolder folder;
    return folder;
}

void run(const std::vector<std::string>& arguments)
{
    if (Testing::runProgram(arguments) != 0) throw std::runtime_error("could not run " + arguments.front());
}

// One minute of sentences with pauses of 0.4 to 1.6 s, closed by a pause of at least 2 s so that
// the recogniser has finished the minute's last sentence before the next minute starts; the file
// is that minute ten times, so that every minute of it is the same work. 16 kHz mono 16-bit.
std::filesystem::path tenMinutesOfSpeech()
{
    static const std::filesystem::path made = [] {
        const std::vector<std::string> sentences = {
            "Good morning everyone, thank you for joining the weekly planning meeting.",
            "The first item on the agenda is the budget for the next quarter.",
            "We spent a little more than expected on travel and on new equipment.",
            "Please send your reports to the team before Friday afternoon.",
            "The new office opens in March, and everyone will get a desk by the window.",
            "Customers asked for a simpler way to export their notes and summaries.",
            "Let us take a short break and continue with the technical review.",
            "The servers handled twice the usual load without any problems last week.",
        };
        constexpr std::int64_t rate = 16000;
        constexpr std::int64_t minute = 60 * rate;
        constexpr std::int64_t closing = 2 * rate;
        const auto silence = [](const std::string& name, std::int64_t samples) {
            const auto file = (folder() / name).string();
            // The null input's own rate counts the samples.
            run({"sox", "-D", "-r", "16000", "-c", "1", "-n", "-r", "16000", "-c", "1", "-b", "16", file, "trim", "0",
                std::to_string(samples) + "s"});
            return file;
        };
        std::vector<std::string> parts;
        std::vector<std::int64_t> lengths;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const auto spoken = (folder() / ("spoken" + std::to_string(i) + ".wav")).string();
            const auto part = (folder() / ("sentence" + std::to_string(i) + ".wav")).string();
            run({"espeak-ng", "-w", spoken, sentences[i]});
            run({"sox", "-D", spoken, "-r", "16000", "-c", "1", "-b", "16", part});
            parts.push_back(part);
            lengths.push_back(std::llround(AudioExtractor::info(part, {}).duration * rate));
        }
        std::vector<std::string> pauses;
        std::vector<std::int64_t> pauseLengths;
        for (int tenths = 4; tenths <= 16; tenths += 4) {
            pauseLengths.push_back(rate * tenths / 10);
            pauses.push_back(silence("pause" + std::to_string(tenths) + ".wav", pauseLengths.back()));
        }
        // As many sentences as leave room for the closing pause.
        std::vector<std::string> command = {"sox", "-D"};
        std::int64_t used = 0;
        for (std::size_t i = 0; used + lengths[i % parts.size()] + closing <= minute; ++i) {
            command.push_back(parts[i % parts.size()]);
            used += lengths[i % parts.size()];
            const std::size_t pause = (i * 7) % pauses.size();
            if (used + pauseLengths[pause] + lengths[(i + 1) % parts.size()] + closing > minute) break;
            command.push_back(pauses[pause]);
            used += pauseLengths[pause];
        }
        command.push_back(silence("closing.wav", minute - used));
        const auto once = (folder() / "minute.wav").string();
        command.insert(command.end(), {once, "pad", "0", "1", "trim", "0", std::to_string(minute) + "s"});
        run(command);

        const auto file = folder() / "ten-minutes.wav";
        std::vector<std::string> repeat = {"sox", "-D"};
        for (int i = 0; i < static_cast<int>(speechSeconds / 60); ++i) repeat.push_back(once);
        repeat.push_back(file.string());
        run(repeat);
        return file;
    }();
    return made;
}

struct Measure {
    double wall = 0;      // seconds
    double processor = 0; // user and system seconds of all its threads, from wait4
    std::size_t lines = 0; // lines of output: one a recognised utterance, for both
};

// Runs a program with no input and its errors to /dev/null, counting the lines it writes.
Measure measure(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int output[2];
    if (pipe(output) != 0) throw std::runtime_error("no pipe for " + arguments.front());
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("could not start " + arguments.front());
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(output[1], 1);
        dup2(null, 2);
        close(output[0]);
        close(output[1]);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(output[1]);
    Measure measured;
    char bytes[4096];
    for (;;) {
        const auto count = read(output[0], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        measured.lines += static_cast<std::size_t>(std::count(bytes, bytes + count, '\n'));
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0)
        if (errno != EINTR) throw std::runtime_error("lost " + arguments.front());
    measured.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(arguments.front() + " failed");
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    measured.processor = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return measured;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The file transcriber as its own process, so that both sides of a pair are measured alike:
// from start to exit, by wait4. Writes one line a segment, as the program writes one an
// utterance.
int transcribeInChild(const char* file)
{
    try {
        PocketSphinxTranscriber speech(nullptr, systemSleep, [] { return std::string("en_US"); });
        const Transcript transcript = speech.transcribe(file, std::nullopt, {}, {});
        for (const auto& segment : transcript.segments) std::printf("%s\n", segment.text.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

// Each iteration is one pair: the transcriber and the program on the same file, one right
// after the other, the order alternating; the ratios are the pairs' medians.
void FileTranscription(benchmark::State& state)
{
    const auto file = tenMinutesOfSpeech();
    const double length = AudioExtractor::info(file, {}).duration;
    PocketSphinxEngine engine;
    std::string options;
    for (const auto& option : engine.decoderOptions()) options += " " + option;
    const std::vector<std::string> ours = {"/proc/self/exe", "--transcribe", file.string()};
    std::vector<std::string> theirs = {"pocketsphinx_continuous", "-infile", file.string()};
    for (const auto& option : engine.decoderOptions()) theirs.push_back(option);

    std::printf("decoder options:%s (all else the library's defaults, for both)\n", options.c_str());
    std::printf("%.0f s of speech\n", length);
    std::vector<double> processorRatios, wallRatios, oursFactors, theirsFactors;
    for (auto _ : state) {
        Measure a, b;
        try {
            if (processorRatios.size() % 2 == 0) {
                a = measure(ours);
                b = measure(theirs);
            } else {
                b = measure(theirs);
                a = measure(ours);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        processorRatios.push_back(a.processor / b.processor);
        wallRatios.push_back(a.wall / b.wall);
        oursFactors.push_back(a.processor / length);
        theirsFactors.push_back(b.processor / length);
        std::printf("pair %zu (%s first): ours %.1f s processor, %.1f s wall, %zu segments; the program's %.1f s processor, "
                    "%.1f s wall, %zu utterances; processor ratio %.3f\n",
            processorRatios.size(), processorRatios.size() % 2 ? "ours" : "the program's", a.processor, a.wall, a.lines,
            b.processor, b.wall, b.lines, processorRatios.back());
    }
    const double ratio = median(processorRatios);
    std::printf("PocketSphinxTranscriber::transcribe: processor real-time factor %.3f (median)\n", median(oursFactors));
    std::printf("pocketsphinx_continuous -infile:     processor real-time factor %.3f (median)\n", median(theirsFactors));
    // Processor time: on a busy machine the wall clock carries the other work too.
    std::printf("ratio of processor times: %.3f (median of %zu pairs), target at most 1.05%s; of wall times %.3f\n", ratio,
        processorRatios.size(), ratio <= 1.05 ? "" : "  MISSED", median(wallRatios));
    state.counters["ours_rtf"] = median(oursFactors);
    state.counters["program_rtf"] = median(theirsFactors);
    state.counters["ratio"] = ratio;
    state.counters["wall_ratio"] = median(wallRatios);
}
BENCHMARK(FileTranscription)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// Processor seconds of this whole process so far.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Per minute of sound: the largest backlog of the recogniser's input (sound fed and not yet
// analysed, the chunk being analysed included), and the processor time the whole process
// spent, which stays flat when the work per chunk does. Both minutes are the same sound, so
// they are the same work: a larger backlog in the second one is a cost that grows.
void LiveCaptions(benchmark::State& state)
{
    const auto file = tenMinutesOfSpeech();
    // Two minutes of the speech in the capture's format.
    std::vector<float> samples;
    auto chunks = AudioExtractor::chunks(file, PCMFormat::speech(), TimeRange{0, 120}).makeAsyncIterator();
    while (auto chunk = chunks.next({}))
        samples.insert(samples.end(), chunk->buffer.floatChannelData(0), chunk->buffer.floatChannelData(0) + chunk->buffer.frameLength());
    constexpr std::int64_t chunkFrames = 1600;
    constexpr std::int64_t chunksAMinute = 600;

    for (auto _ : state) {
        std::atomic<int> segments = 0;
        const PocketSphinxTranscriber speech(nullptr, systemSleep, [] { return std::string("en_US"); });
        auto live = LiveTranscriber::start(speech, std::nullopt, {}, [&](const Transcript::Segment&) { ++segments; }, {});
        live->largestInputBacklogSeconds(true);
        const auto start = std::chrono::steady_clock::now();
        double processor = processorSeconds();
        std::vector<double> backlogs, processorTimes;
        const auto count = std::int64_t(samples.size()) / chunkFrames;
        for (std::int64_t index = 0; index < count; ++index) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * index));
            auto buffer = *PCMBuffer::make(PCMFormat::speech(), chunkFrames);
            buffer.setFrameLength(chunkFrames);
            std::copy_n(samples.data() + index * chunkFrames, chunkFrames, buffer.floatChannelData(0));
            live->append(AudioChunk(std::move(buffer), index * chunkFrames));
            if ((index + 1) % chunksAMinute == 0) {
                // A minute ends when its last chunk has been heard out: up to the next one's time.
                std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (index + 1)));
                backlogs.push_back(live->largestInputBacklogSeconds(true));
                const double now = processorSeconds();
                processorTimes.push_back(now - processor);
                processor = now;
            }
        }
        const Transcript transcript = live->finish({});
        bool met = true;
        for (std::size_t minute = 0; minute < backlogs.size(); ++minute) {
            met = met && backlogs[minute] < 1 && (minute == 0 || backlogs[minute] <= backlogs[0]);
            std::printf("live minute %zu: largest input backlog %.2f s of sound; %.1f s of processor time\n", minute + 1,
                backlogs[minute], processorTimes[minute]);
            state.counters["backlog_minute" + std::to_string(minute + 1)] = backlogs[minute];
            state.counters["processor_minute" + std::to_string(minute + 1)] = processorTimes[minute];
        }
        std::printf("live: target under 1 s, no larger after the first minute%s\n", met ? "" : "  MISSED");
        std::printf("live: %zu segments, %d delivered while recording or at the end\n", transcript.segments.size(),
            segments.load());
    }
}
BENCHMARK(LiveCaptions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--transcribe") return transcribeInChild(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
