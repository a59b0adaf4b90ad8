// The frame funnel's hot paths, each against a reference in the same run:
// - add() on an unchanged 1024 × 576 frame past the 1 s gap and between two text checks
//   (blank test, feature print, 160-pixel thumbnail, changed-region search) against one memcpy
//   of that frame. Target: at most 4.
// - readText of a 1024 × 200 strip of three lines, the engine warm, in processor time against
//   `tesseract strip.png -` run with OMP_THREAD_LIMIT=1 on the same picture. Target: at most 0.7.
// - the memory of 60 minutes of changing frames at one a second: the funnel holds one full
//   picture, one thumbnail and one minute's JPEGs, so the peak stays flat.
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "PairedRatio.h"
#include "support/ChildProcess.h"
#include "support/DrawnPictures.h"
#include "support/TemporaryFolder.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;

namespace {

const Image& slideFrame()
{
    static const auto frame = Drawn::slide(1024, 576, "Quarterly results",
                                           {"Revenue grew by twelve percent", "Costs stayed flat against plan",
                                            "Two new markets opened in May", "Hiring continues in the autumn"});
    return frame;
}

void UnchangedFrame(benchmark::State& state)
{
    const auto& frame = slideFrame();
    std::vector<std::uint8_t> copy(std::size_t(frame.width()) * 4 * std::size_t(frame.height()));
    // The text reader is never reached between two checks; a fixed answer keeps set-up short.
    FrameFunnel funnel(FrameFunnelSettings(), [](const Image&, std::stop_token) { return FrameFunnel::ReadText{}; });
    funnel.add(frame, 0);
    funnel.add(frame, 1); // the first text check
    double t = 1.5;
    PairedRatio::measure(
        state, "add() of an unchanged 1024×576 frame", "memcpy of the frame",
        [&] {
            std::memcpy(copy.data(), frame.row(0), copy.size());
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        },
        [&] {
            benchmark::DoNotOptimize(funnel.add(frame, t));
            t += 1e-6; // stays within the text-check interval
        },
        4.0);
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Runs the program and returns the processor seconds (user and system) it used.
double childSeconds(const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& entry : environment)
            putenv(const_cast<char*>(entry.c_str()));
        if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) _exit(126);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return 0;
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

void ReadTextOfAStrip(benchmark::State& state)
{
    static Testing::TemporaryFolder folder;
    const auto strip = Drawn::text(1024, 200, "white",
                                   {{"Revenue grew by twelve percent this quarter", 20, 20, 32},
                                    {"Costs stayed flat against the plan we made", 20, 80, 32},
                                    {"Two new markets opened in May and June", 20, 140, 32}});
    const auto raw = folder / "strip.bgra";
    const auto png = folder / "strip.png";
    {
        std::ofstream out(raw, std::ios::binary);
        for (int y = 0; y < strip.height(); ++y)
            out.write(reinterpret_cast<const char*>(strip.row(y)), std::streamsize(strip.width()) * 4);
    }
    Testing::runProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                         "1024x200", "-i", raw.string(), "-frames:v", "1", png.string()});
    (void)FrameFunnel::readText(strip); // a warm engine

    double ours = 0, theirs = 0;
    for (auto _ : state) {
        theirs += childSeconds({"tesseract", png.string(), "-"}, {"OMP_THREAD_LIMIT=1"});
        const double start = threadSeconds();
        benchmark::DoNotOptimize(FrameFunnel::readText(strip));
        ours += threadSeconds() - start;
    }
    if (theirs <= 0) return;
    state.counters["ratio"] = ours / theirs;
    PairedRatio::results()["readText of a 1024×200 strip (processor)"] = {
        ours / theirs, theirs / double(state.iterations()), "tesseract strip.png -", 0.7};
}

std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

// A new 1024 × 576 picture every call: moving blocks on one of a few textured grounds.
Image changingFrame(int k)
{
    static const std::vector<Image> grounds = [] {
        std::vector<Image> made;
        for (int g = 0; g < 4; ++g) {
            std::vector<std::uint8_t> bytes(1024 * 576 * 4);
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                const auto p = std::uint8_t(((i / 4) % 1024 + (i / 4096) + std::size_t(g) * 13) & 0x3F);
                bytes[i] = bytes[i + 1] = bytes[i + 2] = std::uint8_t(160 + p);
                bytes[i + 3] = 255;
            }
            made.emplace_back(1024, 576, 1024 * 4, std::move(bytes));
        }
        return made;
    }();
    auto frame = grounds[std::size_t(k) % grounds.size()];
    for (int b = 0; b < 3; ++b)
        frame = Drawn::withBlock(frame, (k * 97 + b * 300) % 900, (k * 61 + b * 170) % 480, 120, 90, std::uint8_t(k * 7),
                                 std::uint8_t(b * 80), 40);
    return frame;
}

void SixtyMinutes(benchmark::State& state)
{
    for (auto _ : state) {
        FrameFunnel funnel(FrameFunnelSettings(), [](const Image&, std::stop_token) { return FrameFunnel::ReadText{}; });
        std::size_t firstPeak = 0, lastPeak = 0, held = 0;
        std::size_t kept = 0;
        for (int second = 0; second < 3600; ++second) {
            kept += funnel.add(changingFrame(second), second).size();
            std::size_t jpegs = 0;
            for (const auto& candidate : funnel.candidates())
                jpegs += candidate.jpeg ? candidate.jpeg->size() : 0;
            held = std::max(held, jpegs);
            if (second % 60 == 59) {
                const auto resident = residentBytes();
                if (second < 600) firstPeak = std::max(firstPeak, resident);
                if (second >= 3000) lastPeak = std::max(lastPeak, resident);
            }
        }
        kept += funnel.finish().size();
        std::printf("\n60 minutes, %zu decisions out: peak resident %.1f MB in the first 10 minutes, %.1f MB in the "
                    "last 10; one minute's JPEGs at most %.1f KB\n",
                    kept, double(firstPeak) / 1e6, double(lastPeak) / 1e6, double(held) / 1e3);
        state.counters["first10MB"] = double(firstPeak) / 1e6;
        state.counters["last10MB"] = double(lastPeak) / 1e6;
    }
}

} // namespace

BENCHMARK(UnchangedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReadTextOfAStrip)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(SixtyMinutes)->Unit(benchmark::kSecond)->Iterations(1);

int main(int argc, char** argv)
{
    return PairedRatio::main(argc, argv);
}
