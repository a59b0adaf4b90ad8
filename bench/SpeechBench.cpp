// On-device speech over PocketSphinx: ten minutes of synthetic speech transcribed by the
// file transcriber and by the command-line program with the same model, dictionary and
// decoder options, in the same run; then two minutes fed live in 100 ms chunks at real
// time, with the largest backlog of the recogniser's input per minute.
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sys/resource.h>
#include <cstdio>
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

// Sentences with pauses of 0.4 to 1.6 s, 16 kHz mono 16-bit, exactly ten minutes.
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
        std::vector<std::string> parts;
        for (std::size_t i = 0; i < sentences.size(); ++i) {
            const auto spoken = (folder() / ("spoken" + std::to_string(i) + ".wav")).string();
            const auto part = (folder() / ("sentence" + std::to_string(i) + ".wav")).string();
            run({"espeak-ng", "-w", spoken, sentences[i]});
            run({"sox", "-D", spoken, "-r", "16000", "-c", "1", "-b", "16", part});
            parts.push_back(part);
        }
        std::vector<std::string> pauses;
        for (int tenths = 4; tenths <= 16; tenths += 4) {
            const auto pause = (folder() / ("pause" + std::to_string(tenths) + ".wav")).string();
            run({"sox", "-D", "-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", std::to_string(tenths / 10.0)});
            pauses.push_back(pause);
        }
        std::vector<std::string> command = {"sox", "-D"};
        // About 4 s a sentence: well over ten minutes, cut below.
        for (std::size_t i = 0; i < 200; ++i) {
            command.push_back(parts[i % parts.size()]);
            command.push_back(pauses[(i * 7) % pauses.size()]);
        }
        const auto file = folder() / "ten-minutes.wav";
        command.insert(command.end(), {file.string(), "trim", "0", std::to_string(speechSeconds)});
        run(command);
        return file;
    }();
    return made;
}

// Processor seconds of this process (RUSAGE_SELF) or of its ended children (RUSAGE_CHILDREN).
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void FileTranscription(benchmark::State& state)
{
    const auto file = tenMinutesOfSpeech();
    const double length = AudioExtractor::info(file, {}).duration;
    PocketSphinxEngine engine;
    std::string options;
    for (const auto& option : engine.decoderOptions()) options += " " + option;
    for (auto _ : state) {
        PocketSphinxTranscriber speech(nullptr, systemSleep, [] { return std::string("en_US"); });
        double processor = processorSeconds(RUSAGE_SELF);
        auto start = std::chrono::steady_clock::now();
        const Transcript transcript = speech.transcribe(file, std::nullopt, {}, {});
        const double ours = secondsSince(start);
        const double oursProcessor = processorSeconds(RUSAGE_SELF) - processor;

        std::vector<std::string> command = {"pocketsphinx_continuous", "-infile", file.string()};
        for (const auto& option : engine.decoderOptions()) command.push_back(option);
        processor = processorSeconds(RUSAGE_CHILDREN);
        start = std::chrono::steady_clock::now();
        run(command);
        const double theirs = secondsSince(start);
        const double theirsProcessor = processorSeconds(RUSAGE_CHILDREN) - processor;

        std::printf("decoder options:%s (all else the library's defaults, for both)\n", options.c_str());
        std::printf("%.0f s of speech, %zu segments\n", length, transcript.segments.size());
        std::printf("PocketSphinxTranscriber::transcribe: %.1f s, real-time factor %.3f\n", ours, ours / length);
        std::printf("pocketsphinx_continuous -infile:     %.1f s, real-time factor %.3f\n", theirs, theirs / length);
        std::printf("ratio: %.3f\n", ours / theirs);
        // On a busy machine the wall clock carries the other work too; processor time does not.
        std::printf("processor time: ours %.1f s, the program's %.1f s, ratio %.3f\n", oursProcessor, theirsProcessor,
            oursProcessor / theirsProcessor);
        state.counters["ours_rtf"] = ours / length;
        state.counters["program_rtf"] = theirs / length;
        state.counters["ratio"] = ours / theirs;
        state.counters["processor_ratio"] = oursProcessor / theirsProcessor;
    }
}
BENCHMARK(FileTranscription)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void LiveCaptions(benchmark::State& state)
{
    const auto file = tenMinutesOfSpeech();
    // Two minutes of the speech in the capture's format.
    std::vector<float> samples;
    auto chunks = AudioExtractor::chunks(file, PCMFormat::speech(), TimeRange{0, 120}).makeAsyncIterator();
    while (auto chunk = chunks.next({}))
        samples.insert(samples.end(), chunk->buffer.floatChannelData(0), chunk->buffer.floatChannelData(0) + chunk->buffer.frameLength());
    constexpr std::int64_t chunkFrames = 1600;

    for (auto _ : state) {
        std::atomic<int> segments = 0;
        const PocketSphinxTranscriber speech(nullptr, systemSleep, [] { return std::string("en_US"); });
        auto live = LiveTranscriber::start(speech, std::nullopt, {}, [&](const Transcript::Segment&) { ++segments; }, {});
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> perMinute;
        const auto count = std::int64_t(samples.size()) / chunkFrames;
        for (std::int64_t index = 0; index < count; ++index) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * index));
            auto buffer = *PCMBuffer::make(PCMFormat::speech(), chunkFrames);
            buffer.setFrameLength(chunkFrames);
            std::copy_n(samples.data() + index * chunkFrames, chunkFrames, buffer.floatChannelData(0));
            live->append(AudioChunk(std::move(buffer), index * chunkFrames));
            if ((index + 1) % 600 == 0) perMinute.push_back(live->largestInputBacklogSeconds(true));
        }
        const Transcript transcript = live->finish({});
        for (std::size_t minute = 0; minute < perMinute.size(); ++minute)
            std::printf("live minute %zu: largest input backlog %.2f s of sound\n", minute + 1, perMinute[minute]);
        std::printf("live: %zu segments, %d delivered while recording or at the end\n", transcript.segments.size(),
            segments.load());
        for (std::size_t minute = 0; minute < perMinute.size(); ++minute)
            state.counters["backlog_minute" + std::to_string(minute + 1)] = perMinute[minute];
    }
}
BENCHMARK(LiveCaptions)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
