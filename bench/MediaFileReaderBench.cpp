// The media file reader on long slide videos (1280 × 720 H.264 at 25 pictures a second, AAC
// sound, a new slide every few seconds), made at bench time.
//
// Sampling: VideoFrames::sample at 1 s and 1024 px against
// `ffmpeg -i FILE -vf fps=1,scale=1024:-2 -f rawvideo -pix_fmt bgra -`. Both sides run as a
// process of their own writing the same raw BGRA pictures to a pipe that this process drains,
// pair after pair, alternating which goes first; the ratio is ours over ffmpeg's wall time.
//
// Memory: the rise of peak resident memory over a whole read at standard quality (the cloud
// transcriber over the stand-in, which answers at once, and the real frame pipeline), each
// read in a process of its own, for the 10-minute and the 30-minute file. The stand-in runs
// in this process, so that only the reader is measured. With the server answering at once
// the hearing half takes about a second, and whether its piece is still held when the
// seeing half has loaded its decoder and text engine decides the peak of a short file: the
// reads are repeated, the two lengths in alternating order, and the medians compared.
#include "BrevitorKit/Capture/MediaFileReader.h"
#include "BrevitorKit/Capture/VideoFrames.h"
#include "BrevitorKit/Input/ProxyTranscriptionClient.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "support/ChildProcess.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"
#include "support/VideoFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace BrevitorKit;

namespace {

Testing::TemporaryFolder& folder()
{
    static Testing::TemporaryFolder folder;
    return folder;
}

// Ten minutes of slides, each shown 4 s, with a tone under them that pauses for 6 s every
// 40 s, as speech does, so that pieces are cut near their length; the half hour is three of
// them back to back, copied without encoding again.
std::filesystem::path video(int minutes)
{
    static std::map<int, std::filesystem::path> made;
    if (auto found = made.find(minutes); found != made.end()) return found->second;
    const auto ten = folder() / "10min.mp4";
    if (!made.contains(10)) {
        const auto pictures = folder() / "pictures.mp4";
        Testing::VideoFixtures::slides(pictures, 1280, 720, 4, 150, false, 25);
        Testing::VideoFixtures::ffmpeg({"-i", pictures.string(), "-f", "lavfi", "-i",
            "aevalsrc='0.3*sin(2*PI*440*t)*lt(mod(t,40),34)':s=44100:d=600", "-c:v", "copy", "-c:a", "aac", "-shortest",
            ten.string()});
        made[10] = ten;
    }
    if (minutes == 10) return ten;
    const auto list = folder() / "parts.txt";
    {
        std::ofstream out(list);
        for (int part = 0; part < minutes / 10; ++part)
            out << "file '" << ten.string() << "'\n";
    }
    const auto file = folder() / (std::to_string(minutes) + "min.mp4");
    Testing::VideoFixtures::ffmpeg({"-f", "concat", "-safe", "0", "-i", list.string(), "-c", "copy", file.string()});
    made[minutes] = file;
    return file;
}

// Our side's process: every sampled picture's rows to standard output, as ffmpeg writes them.
int sampleToOutput(const char* file)
{
    auto frames = VideoFrames::sample(file, 1, 1024);
    std::size_t pictures = 0;
    while (auto frame = frames.next()) {
        const auto& image = frame->image;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const char*>(image.row(y));
            std::size_t left = std::size_t(image.width()) * 4;
            while (left > 0) {
                const ssize_t written = ::write(1, row, left);
                if (written <= 0) return 1;
                row += written;
                left -= std::size_t(written);
            }
        }
        ++pictures;
    }
    return pictures > 0 ? 0 : 1;
}

// Runs a program and drains its output; its wall time in seconds and the bytes it wrote.
std::pair<double, std::size_t> drained(const std::vector<std::string>& arguments)
{
    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = Testing::runProgram(arguments, [&](const char*, std::size_t count) { bytes += count; });
    const auto end = std::chrono::steady_clock::now();
    if (status != 0) throw std::runtime_error(arguments.front() + " failed");
    return {std::chrono::duration<double>(end - start).count(), bytes};
}

std::vector<double>& ratios()
{
    static std::vector<double> ratios;
    return ratios;
}

void Sampling(benchmark::State& state)
{
    const auto file = video(10).string();
    const std::vector<std::string> ours {"/proc/self/exe", "--sample", file};
    const std::vector<std::string> theirs {"ffmpeg", "-nostdin", "-loglevel", "error", "-i", file, "-vf",
        "fps=1,scale=1024:-2", "-f", "rawvideo", "-pix_fmt", "bgra", "-"};
    for (auto _ : state) {
        try {
            const bool oursFirst = ratios().size() % 2 == 0;
            const auto first = drained(oursFirst ? ours : theirs);
            const auto second = drained(oursFirst ? theirs : ours);
            const auto& [ourTime, ourBytes] = oursFirst ? first : second;
            const auto& [theirTime, theirBytes] = oursFirst ? second : first;
            state.SetIterationTime(ourTime);
            ratios().push_back(ourTime / theirTime);
            state.counters["ourMiB"] = double(ourBytes) / (1 << 20);
            state.counters["ffmpegMiB"] = double(theirBytes) / (1 << 20);
        } catch (const std::exception& error) {
            state.SkipWithError(error.what());
            return;
        }
    }
}
BENCHMARK(Sampling)->Iterations(6)->Unit(benchmark::kSecond)->UseManualTime();

// The peak resident memory so far, in KiB.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// Our side's process for memory: one whole read, or its hearing half alone (sound only);
// prints the rise of the peak in KiB.
int readWhole(const char* file, CaptureQuality quality, const std::string& server)
{
    Testing::TemporaryFolder frames;
    struct Silent : SpeechTranscribing {
        Transcript transcribe(const std::filesystem::path&, const std::optional<std::string>&,
            const std::optional<TimeRange>&, const Progress&, std::stop_token) override
        {
            return {};
        }
    } onDevice;
    const long before = peakKiB();
    {
        auto client
            = std::make_shared<ProxyTranscriptionClient>(server, "key", std::make_shared<CurlTransport>());
        auto cloud = CloudTranscriber::make(client, MediaFileReader::cloudSettings);
        const auto reading = MediaFileReader::read(
            file, quality, cloud, onDevice, frames.path(), true, nullptr, std::nullopt, [](double) {});
        if (!reading.transcript || (quality == CaptureQuality::standard && !reading.visual)) return 1;
    }
    std::printf("%ld\n", peakKiB() - before);
    return 0;
}

// Answers every piece at once, keeping no upload.
Testing::ServerStandIn& server()
{
    static Testing::ServerStandIn server;
    static const bool started = [] {
        server.countBodiesOnly(true);
        server.setDefault(
            Testing::StandInReply::json(200, {{"segments", {{{"start", 0}, {"end", 1}, {"text", "slide"}}}}}));
        server.start();
        return true;
    }();
    (void)started;
    return server;
}

long riseOfRead(int minutes, CaptureQuality quality)
{
    std::string output;
    const int status = Testing::runProgram(
        {"/proc/self/exe", "--read", video(minutes).string(), std::string(rawValue(quality)), server().baseURL()},
        [&](const char* bytes, std::size_t count) { output.append(bytes, count); });
    if (status != 0) throw std::runtime_error("the read failed");
    return std::stol(output);
}

double median(std::vector<long> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? double(values[middle]) : (double(values[middle - 1]) + double(values[middle])) / 2;
}

// Paired reads of the two lengths, the order alternating from pair to pair.
void printMemory(CaptureQuality quality, int pairs)
{
    std::vector<long> ten, thirty;
    for (int pair = 0; pair < pairs; ++pair) {
        const bool tenFirst = pair % 2 == 0;
        const long first = riseOfRead(tenFirst ? 10 : 30, quality);
        const long second = riseOfRead(tenFirst ? 30 : 10, quality);
        ten.push_back(tenFirst ? first : second);
        thirty.push_back(tenFirst ? second : first);
    }
    const auto range = [](const std::vector<long>& values) {
        const auto [least, most] = std::minmax_element(values.begin(), values.end());
        return std::to_string(*least / 1024) + " to " + std::to_string(*most / 1024);
    };
    const double tenMedian = median(ten), thirtyMedian = median(thirty);
    std::printf("Peak resident memory rise of %s, median of %d: 10 minutes %.1f MiB [%s], 30 minutes %.1f MiB [%s] "
                "(%+.1f %%)%s\n",
        quality == CaptureQuality::standard ? "a whole read" : "the hearing half alone", pairs, tenMedian / 1024,
        range(ten).c_str(), thirtyMedian / 1024, range(thirty).c_str(), 100.0 * (thirtyMedian - tenMedian) / tenMedian,
        quality == CaptureQuality::standard ? "; target within 10 %" : "");
    std::fflush(stdout);
}

void printSummary()
{
    if (!ratios().empty()) {
        auto sorted = ratios();
        std::sort(sorted.begin(), sorted.end());
        std::printf(
            "\nSampling 10 minutes at 1 s and 1024 px, ours over ffmpeg: median %.3f [%.3f, %.3f] over %zu pairs; "
            "target at most 1.1\n",
            sorted[sorted.size() / 2], sorted.front(), sorted.back(), sorted.size());
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--sample") == 0) return sampleToOutput(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "--read") == 0)
        return readWhole(argv[2], captureQuality(argv[3]).value_or(CaptureQuality::standard), argv[4]);
    benchmark::Initialize(&argc, argv);
    bool memory = true;
    int pairs = 3;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-memory") == 0) memory = false;
        if (std::strncmp(argv[i], "--memory-pairs=", 15) == 0) pairs = std::max(1, std::atoi(argv[i] + 15));
    }
    video(10);
    benchmark::RunSpecifiedBenchmarks();
    printSummary();
    if (memory) {
        for (const auto quality : {CaptureQuality::standard, CaptureQuality::soundOnly})
            printMemory(quality, pairs);
    }
    benchmark::Shutdown();
    return 0;
}
