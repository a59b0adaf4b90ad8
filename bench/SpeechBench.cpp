// On-device speech over PocketSphinx, each transcription as its own process whose processor time
// wait4 gives, in pairs of runs one right after the other, the order alternating:
// - ten minutes of synthetic speech (one minute ten times) through the file transcriber and
//   through the command-line program with the same model, dictionary and decoder options;
// - live captions: two minutes fed in 100 ms chunks at real time, against the same decoder with
//   the same options over the same sound as a file, on the machine as it is and again under a
//   load the benchmark starts itself; with the largest backlog of the recogniser's input in
//   each minute;
// - the word error rates of the live transcript and of the file transcriber's (the command's
//   options), scored against the script the speech is made from.
//
// The children, for running one side alone (under callgrind, say):
//   SpeechBench --speech FOLDER              writes ten-minutes.wav and two-minutes.wav there
//   SpeechBench --transcribe FILE            the file transcriber
//   SpeechBench --transcribe-live FILE       the live captions' decoder over the file
//   SpeechBench --live FILE [--unpaced]      live captions at real time, or as fast as they go
// Each writes one line a segment ("text: ..."); the live one then "backlog: MINUTE SECONDS
// PROCESSOR" for each minute. `--live-options="-option value ..."` (before the mode) replaces the
// live options, to compare others with the chosen ones.
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/LiveTranscriber.h"
#include "BrevitorKit/Input/PocketSphinxTranscriber.h"
#include "BrevitorKit/Platform/Speech/PocketSphinxEngine.h"
#include "support/ChildProcess.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace BrevitorKit;

namespace {

constexpr double speechSeconds = 600;
constexpr double liveSeconds = 120;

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

// Set by --live-search: the live search options every engine of this process uses.
std::optional<std::vector<std::string>> liveOptions;

std::vector<std::string> words(const std::string& text)
{
    std::vector<std::string> found;
    std::istringstream stream(text);
    for (std::string word; stream >> word;)
        found.push_back(word);
    return found;
}

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " ") + part;
    return text;
}

std::shared_ptr<PocketSphinxEngine> engine()
{
    return liveOptions ? std::make_shared<PocketSphinxEngine>(PocketSphinxEngine::defaultModelFolder(), *liveOptions)
                       : std::make_shared<PocketSphinxEngine>();
}

void run(const std::vector<std::string>& arguments)
{
    if (Testing::runProgram(arguments) != 0) throw std::runtime_error("could not run " + arguments.front());
}

struct Speech {
    std::filesystem::path tenMinutes;
    std::filesystem::path twoMinutes;
    // The sentences of one minute, in order.
    std::vector<std::string> minute;
};

// One minute of sentences with pauses of 0.4 to 1.6 s, closed by a pause of at least 2 s so that
// the recogniser has finished the minute's last sentence before the next minute starts; the files
// are that minute ten times and twice, so that every minute of them is the same work. 16 kHz
// mono 16-bit.
Speech makeSpeech(const std::filesystem::path& folder)
{
    constexpr std::int64_t rate = 16000;
    constexpr std::int64_t minute = 60 * rate;
    constexpr std::int64_t closing = 2 * rate;
    const auto silence = [&](const std::string& name, std::int64_t samples) {
        const auto file = (folder / name).string();
        // The null input's own rate counts the samples.
        run({"sox", "-D", "-r", "16000", "-c", "1", "-n", "-r", "16000", "-c", "1", "-b", "16", file, "trim", "0",
            std::to_string(samples) + "s"});
        return file;
    };
    std::vector<std::string> parts;
    std::vector<std::int64_t> lengths;
    for (std::size_t i = 0; i < sentences.size(); ++i) {
        const auto spoken = (folder / ("spoken" + std::to_string(i) + ".wav")).string();
        const auto part = (folder / ("sentence" + std::to_string(i) + ".wav")).string();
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
    Speech speech;
    // As many sentences as leave room for the closing pause.
    std::vector<std::string> command = {"sox", "-D"};
    std::int64_t used = 0;
    for (std::size_t i = 0; used + lengths[i % parts.size()] + closing <= minute; ++i) {
        command.push_back(parts[i % parts.size()]);
        speech.minute.push_back(sentences[i % parts.size()]);
        used += lengths[i % parts.size()];
        const std::size_t pause = (i * 7) % pauses.size();
        if (used + pauseLengths[pause] + lengths[(i + 1) % parts.size()] + closing > minute) break;
        command.push_back(pauses[pause]);
        used += pauseLengths[pause];
    }
    command.push_back(silence("closing.wav", minute - used));
    const auto once = (folder / "minute.wav").string();
    command.insert(command.end(), {once, "pad", "0", "1", "trim", "0", std::to_string(minute) + "s"});
    run(command);

    const auto repeated = [&](const char* name, double seconds) {
        const auto file = folder / name;
        std::vector<std::string> repeat = {"sox", "-D"};
        for (int i = 0; i < static_cast<int>(seconds / 60); ++i)
            repeat.push_back(once);
        repeat.push_back(file.string());
        run(repeat);
        return file;
    };
    speech.tenMinutes = repeated("ten-minutes.wav", speechSeconds);
    speech.twoMinutes = repeated("two-minutes.wav", liveSeconds);
    return speech;
}

const Speech& speech()
{
    static Testing::TemporaryFolder folder;
    static const Speech made = makeSpeech(folder.path());
    return made;
}

// The words of the script, lower-cased, without punctuation.
std::vector<std::string> normalised(const std::string& text)
{
    std::string plain;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        plain += std::isalnum(byte) || c == '\'' ? static_cast<char>(std::tolower(byte)) : ' ';
    }
    return words(plain);
}

// Substitutions, deletions and insertions of the fewest that turn the reference into the
// heard words, over the reference's length.
double wordErrorRate(const std::vector<std::string>& reference, const std::vector<std::string>& heard)
{
    std::vector<std::size_t> row(heard.size() + 1), next(heard.size() + 1);
    for (std::size_t j = 0; j <= heard.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= reference.size(); ++i) {
        next[0] = i;
        for (std::size_t j = 1; j <= heard.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
        std::swap(row, next);
    }
    return reference.empty() ? 0 : static_cast<double>(row.back()) / static_cast<double>(reference.size());
}

// The script of that many minutes of the speech.
std::vector<std::string> script(double seconds)
{
    std::string text;
    for (int minute = 0; minute < static_cast<int>(seconds / 60); ++minute)
        for (const auto& sentence : speech().minute)
            text += sentence + " ";
    return normalised(text);
}

struct Measure {
    double wall = 0; // seconds
    double processor = 0; // user and system seconds of all its threads, from wait4
    std::vector<std::string> lines;

    // The texts of the lines that start with this label.
    std::vector<std::string> labelled(const std::string& label) const
    {
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.starts_with(label + ": ")) found.push_back(line.substr(label.size() + 2));
        return found;
    }
};

// Runs a program with no input and its errors to /dev/null, keeping the lines it writes.
Measure measure(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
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
    std::string text;
    char bytes[4096];
    for (;;) {
        const auto count = read(output[0], bytes, sizeof bytes);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(bytes, static_cast<std::size_t>(count));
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
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        measured.lines.push_back(line);
    return measured;
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<std::string> self(std::vector<std::string> arguments)
{
    if (liveOptions) {
        std::string options;
        for (const auto& option : *liveOptions)
            options += (options.empty() ? "" : " ") + option;
        arguments.insert(arguments.begin(), "--live-options=" + options);
    }
    arguments.insert(arguments.begin(), "/proc/self/exe");
    return arguments;
}

// Each iteration is one pair: the transcriber and the program on the same file, one right
// after the other, the order alternating; the ratios are the pairs' medians.
void FileTranscription(benchmark::State& state)
{
    const auto file = speech().tenMinutes;
    const double length = AudioExtractor::info(file, {}).duration;
    PocketSphinxEngine engine;
    std::string options;
    for (const auto& option : engine.decoderOptions())
        options += " " + option;
    const std::vector<std::string> ours = self({"--transcribe", file.string()});
    std::vector<std::string> theirs = {"pocketsphinx_continuous", "-infile", file.string()};
    for (const auto& option : engine.decoderOptions())
        theirs.push_back(option);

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
        std::printf(
            "pair %zu (%s first): ours %.1f s processor, %.1f s wall, %zu segments; the program's %.1f s processor, "
            "%.1f s wall, %zu utterances; processor ratio %.3f\n",
            processorRatios.size(), processorRatios.size() % 2 ? "ours" : "the program's", a.processor, a.wall,
            a.labelled("text").size(), b.processor, b.wall, b.lines.size(), processorRatios.back());
    }
    const double ratio = median(processorRatios);
    std::printf("PocketSphinxTranscriber::transcribe: processor real-time factor %.3f (median)\n", median(oursFactors));
    std::printf(
        "pocketsphinx_continuous -infile:     processor real-time factor %.3f (median)\n", median(theirsFactors));
    // Processor time: on a busy machine the wall clock carries the other work too.
    std::printf("ratio of processor times: %.3f (median of %zu pairs), target at most 1.05%s; of wall times %.3f\n",
        ratio, processorRatios.size(), ratio <= 1.05 ? "" : "  MISSED", median(wallRatios));
    state.counters["ours_rtf"] = median(oursFactors);
    state.counters["program_rtf"] = median(theirsFactors);
    state.counters["ratio"] = ratio;
    state.counters["wall_ratio"] = median(wallRatios);
}
BENCHMARK(FileTranscription)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

// As many busy threads as the machine has cores, every second one walking an array of its own
// far larger than the caches, so that memory is contended as beside a video call and a browser.
class Load {
public:
    explicit Load(bool on)
    {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned index = 0; index < cores; ++index)
            threads_.emplace_back([this, walker = index % 2 == 1] { walker ? walk() : count(); });
    }
    ~Load()
    {
        stop_ = true;
        for (auto& thread : threads_)
            thread.join();
    }
    Load(const Load&) = delete;
    Load& operator=(const Load&) = delete;

    static const char* describe(bool on)
    {
        return on ? "loaded (one busy thread a core, every second one walking 64 MiB at random)" : "as the machine is";
    }

private:
    void count()
    {
        std::uint64_t value = 1;
        while (!stop_.load(std::memory_order_relaxed))
            for (int i = 0; i < 100000; ++i)
                value = value * 6364136223846793005u + 1442695040888963407u;
        sink_ += value;
    }
    // Each step reads and writes a line that the last step chose, so that steps miss the
    // caches one after the other.
    void walk()
    {
        std::vector<std::uint64_t> array((64u << 20) / sizeof(std::uint64_t), 1);
        const std::size_t mask = array.size() - 1;
        std::uint64_t at = 0x9e3779b97f4a7c15u;
        while (!stop_.load(std::memory_order_relaxed))
            for (int i = 0; i < 10000; ++i) {
                at = at * 6364136223846793005u + 1442695040888963407u + array[(at >> 20) & mask];
                array[(at >> 30) & mask] += at;
            }
        sink_ += at;
    }

    std::atomic<bool> stop_ = false;
    std::atomic<std::uint64_t> sink_ = 0;
    std::vector<std::thread> threads_;
};

struct LiveFigures {
    std::vector<double> liveFactors, fileFactors, ratios;
    std::vector<std::vector<double>> backlogs; // per run, per minute
    std::vector<double> liveErrorRates;
};
std::map<bool, LiveFigures>& liveFigures()
{
    static std::map<bool, LiveFigures> kept;
    return kept;
}
std::optional<double> fullErrorRate;

// Each iteration is one pair: live captions at real time and the same decoder over the same
// sound as a file, one right after the other, the order alternating. Argument 1: under load.
void LiveCaptions(benchmark::State& state)
{
    const bool loaded = state.range(0) != 0;
    const auto file = speech().twoMinutes;
    const auto reference = script(liveSeconds);
    const std::vector<std::string> live = self({"--live", file.string()});
    const std::vector<std::string> asFile = self({"--transcribe-live", file.string()});
    std::string options;
    for (const auto& option : engine()->decoderOptions(true))
        options += " " + option;
    std::printf("live decoder options:%s\n%s\n", options.c_str(), Load::describe(loaded));

    LiveFigures& figures = liveFigures()[loaded];
    const Load load(loaded);
    std::size_t pair = 0;
    for (auto _ : state) {
        Measure a, b;
        try {
            if (pair++ % 2 == 0) {
                a = measure(live);
                b = measure(asFile);
            } else {
                b = measure(asFile);
                a = measure(live);
            }
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
        figures.liveFactors.push_back(a.processor / liveSeconds);
        figures.fileFactors.push_back(b.processor / liveSeconds);
        figures.ratios.push_back(a.processor / b.processor);
        figures.liveErrorRates.push_back(wordErrorRate(reference, normalised(joined(a.labelled("text")))));
        std::vector<double> backlogs;
        std::string perMinute;
        for (const auto& line : a.labelled("backlog")) {
            double minute = 0, backlog = 0, processor = 0;
            std::istringstream(line) >> minute >> backlog >> processor;
            backlogs.push_back(backlog);
            char figure[96];
            std::snprintf(figure, sizeof figure, "%s minute %.0f: %.2f s (%.1f s processor)",
                perMinute.empty() ? "" : ";", minute, backlog, processor);
            perMinute += figure;
        }
        figures.backlogs.push_back(backlogs);
        std::printf("pair %zu (%s first): live %.1f s processor, file %.1f s, ratio %.3f; largest backlog%s; live word "
                    "error rate %.3f\n",
            pair, pair % 2 ? "live" : "file", a.processor, b.processor, figures.ratios.back(), perMinute.c_str(),
            figures.liveErrorRates.back());
    }
    state.counters["live_per_second"] = median(figures.liveFactors);
    state.counters["file_per_second"] = median(figures.fileFactors);
    state.counters["ratio"] = median(figures.ratios);
}
BENCHMARK(LiveCaptions)->ArgName("loaded")->Arg(0)->Arg(1)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// The file transcriber with the command's options over the live part's sound, scored.
void FullOptionsWords(benchmark::State& state)
{
    const auto reference = script(liveSeconds);
    for (auto _ : state) {
        try {
            const Measure full = measure(self({"--transcribe", speech().twoMinutes.string()}));
            fullErrorRate = wordErrorRate(reference, normalised(joined(full.labelled("text"))));
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
    state.counters["word_error_rate"] = *fullErrorRate;
}
BENCHMARK(FullOptionsWords)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void printLiveSummary()
{
    if (liveFigures().empty()) return;
    std::printf("\nlive captions, %.0f s of sound fed in 100 ms chunks at real time:\n", liveSeconds);
    std::optional<double> liveErrorRate;
    for (const auto& [loaded, figures] : liveFigures()) {
        if (figures.ratios.empty()) continue;
        const double ratio = median(figures.ratios);
        std::printf("%s:\n", Load::describe(loaded));
        std::printf(
            "  processor per second of sound: live %.3f, file %.3f (medians of %zu pairs); ratio %.3f, target at "
            "most 1.1%s\n",
            median(figures.liveFactors), median(figures.fileFactors), figures.ratios.size(), ratio,
            ratio <= 1.1 ? "" : "  MISSED");
        bool met = true;
        std::string perMinute;
        for (std::size_t minute = 0; minute < figures.backlogs.front().size(); ++minute) {
            double largest = 0;
            for (const auto& run : figures.backlogs)
                if (minute < run.size()) largest = std::max(largest, run[minute]);
            met = met && largest < 1;
            char figure[48];
            std::snprintf(figure, sizeof figure, " minute %zu: %.2f s", minute + 1, largest);
            perMinute += figure;
        }
        std::printf("  largest backlog of all runs:%s; target under 1 s%s\n", perMinute.c_str(), met ? "" : "  MISSED");
        liveErrorRate = median(figures.liveErrorRates);
    }
    if (liveErrorRate && fullErrorRate) {
        const double ratio = *fullErrorRate > 0 ? *liveErrorRate / *fullErrorRate : (*liveErrorRate > 0 ? 99 : 1);
        std::printf("word error rates against the script: live %.3f, file with the command's options %.3f; ratio %.3f, "
                    "target at most 1.1%s\n",
            *liveErrorRate, *fullErrorRate, ratio, ratio <= 1.1 ? "" : "  MISSED");
    }
}

// Children.

Transcript transcribeFile(const char* file, bool live)
{
    std::shared_ptr<SpeechEngine> speechEngine = engine();
    if (live) {
        // The live captions' module over the file.
        class LiveModule final : public SpeechEngine {
        public:
            explicit LiveModule(std::shared_ptr<SpeechEngine> engine)
                : engine_(std::move(engine))
            {
            }
            bool isAvailable() const override { return engine_->isAvailable(); }
            std::optional<std::string> supportedLocale(const std::string& equivalentTo, std::stop_token token) override
            {
                return engine_->supportedLocale(equivalentTo, token);
            }
            std::unique_ptr<SpeechModelInstallation> assetInstallationRequest(
                const SpeechModule& module, std::stop_token token) override
            {
                return engine_->assetInstallationRequest(module, token);
            }
            std::optional<PCMFormat> bestAvailableAudioFormat(
                const SpeechModule& module, std::stop_token token) override
            {
                return engine_->bestAvailableAudioFormat(livened(module), token);
            }
            std::unique_ptr<SpeechAnalyzer> makeAnalyzer(const SpeechModule& module) override
            {
                return engine_->makeAnalyzer(livened(module));
            }

        private:
            static SpeechModule livened(SpeechModule module)
            {
                module.live = true;
                return module;
            }
            std::shared_ptr<SpeechEngine> engine_;
        };
        speechEngine = std::make_shared<LiveModule>(speechEngine);
    }
    PocketSphinxTranscriber transcriber(speechEngine, systemSleep, [] { return std::string("en_US"); });
    return transcriber.transcribe(file, std::nullopt, {}, {});
}

// Processor seconds of this whole process so far.
double processorSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Live captions of the file in the capture's format, 100 ms a chunk, at real time unless
// unpaced. Per minute of sound: the largest backlog of the recogniser's input (sound fed and not
// yet analysed, the chunk being analysed included), and the processor time the process spent.
Transcript transcribeLive(const char* file, bool paced, std::vector<std::string>& backlogs)
{
    std::vector<float> samples;
    auto chunks = AudioExtractor::chunks(file, PCMFormat::speech(), std::nullopt).makeAsyncIterator();
    while (auto chunk = chunks.next({}))
        samples.insert(samples.end(), chunk->buffer.floatChannelData(0),
            chunk->buffer.floatChannelData(0) + chunk->buffer.frameLength());
    constexpr std::int64_t chunkFrames = 1600;
    constexpr std::int64_t chunksAMinute = 600;

    const PocketSphinxTranscriber speech(engine(), systemSleep, [] { return std::string("en_US"); });
    auto live = LiveTranscriber::start(speech, std::nullopt, {}, {}, {});
    live->largestInputBacklogSeconds(true);
    const auto start = std::chrono::steady_clock::now();
    double processor = processorSeconds();
    const auto count = std::int64_t(samples.size()) / chunkFrames;
    for (std::int64_t index = 0; index < count; ++index) {
        if (paced) std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * index));
        auto buffer = *PCMBuffer::make(PCMFormat::speech(), chunkFrames);
        buffer.setFrameLength(chunkFrames);
        std::copy_n(samples.data() + index * chunkFrames, chunkFrames, buffer.floatChannelData(0));
        live->append(AudioChunk(std::move(buffer), index * chunkFrames));
        if ((index + 1) % chunksAMinute == 0) {
            // A minute ends when its last chunk has been heard out: up to the next one's time.
            if (paced) std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (index + 1)));
            const double now = processorSeconds();
            char line[96];
            std::snprintf(line, sizeof line, "%lld %.3f %.2f", static_cast<long long>((index + 1) / chunksAMinute),
                live->largestInputBacklogSeconds(true), now - processor);
            backlogs.push_back(line);
            processor = now;
        }
    }
    return live->finish({});
}

int child(const std::string& mode, const char* file, bool paced)
{
    try {
        if (mode == "--speech") {
            const Speech& made = speech();
            std::filesystem::copy_file(made.tenMinutes, std::filesystem::path(file) / "ten-minutes.wav",
                std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy_file(made.twoMinutes, std::filesystem::path(file) / "two-minutes.wav",
                std::filesystem::copy_options::overwrite_existing);
            std::printf("script: %s\n", joined(speech().minute).c_str());
            return 0;
        }
        std::vector<std::string> backlogs;
        const Transcript transcript = mode == "--live" ? transcribeLive(file, paced, backlogs)
                                                       : transcribeFile(file, mode == "--transcribe-live");
        for (const auto& segment : transcript.segments)
            std::printf("text: %s\n", segment.text.c_str());
        for (const auto& line : backlogs)
            std::printf("backlog: %s\n", line.c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments.front().starts_with("--live-options=")) {
        liveOptions = words(arguments.front().substr(std::string("--live-options=").size()));
        arguments.erase(arguments.begin());
        // Google Benchmark reads the rest.
        std::copy(argv + 2, argv + argc, argv + 1);
        --argc;
    }
    if (arguments.size() >= 2
        && (arguments[0] == "--speech" || arguments[0] == "--transcribe" || arguments[0] == "--transcribe-live"
            || arguments[0] == "--live"))
        return child(arguments[0], arguments[1].c_str(), !(arguments.size() > 2 && arguments[2] == "--unpaced"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printLiveSummary();
    return 0;
}
