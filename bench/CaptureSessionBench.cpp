// Processor time per captured second of a 1920 × 1080 window with the live standard settings
// (full-size capture, frames scaled to 1024 × 576, full frames, the 192-pixel thumbnail and the
// video area finder), as a ratio to `ffmpeg -f x11grab` grabbing the same screen for the same
// time in the same run (the child's processor time from wait4). Target: at most 0.5 at one
// frame a second; also printed at ten frames a second, and the peak resident memory after the
// first and after four times the run, which must not grow.
//
// Both sides are counted alike: ffmpeg's figure holds its start and end, ours the session's
// making, start, stop and release. Sound is left out on both sides, as ffmpeg grabs none. The
// window and its playing video live in a child process of their own, drawing for both runs, so
// that neither figure holds the drawing.
//
// A display's capture (the whole test screen at ten frames a second, scaled to 1024 wide) is
// also run with one window of ours on it, blacked out in every picture, and without, in pairs
// in the same run, the order turned round in the second pair: processor and wall time per
// frame of each, and their ratios (with to without), which should stay within 5 %.
//
// Needs an X server with a screen larger than 1920 × 1080 (scripts/test's xvfb-run line):
//   xvfb-run -a -s "-screen 0 2560x1600x24" build/bench/CaptureSessionBench
// BREVITOR_CAPTURE_BENCH_SECONDS sets the run (30 s by default).
#include "BrevitorKit/Capture/CaptureSession.h"
#include "BrevitorKit/Platform/X11/X11Content.h"
#include "BrevitorKit/Platform/X11/X11OwnWindows.h"
#include "support/X11TestWindow.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

using namespace BrevitorKit;
using Window = BrevitorKit::Testing::X11TestWindow;

namespace {

double seconds()
{
    const char* value = std::getenv("BREVITOR_CAPTURE_BENCH_SECONDS");
    const double s = value ? std::atof(value) : 30;
    return s > 0 ? s : 30;
}

// User and system seconds of a use.
double processorSeconds(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double processSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return processorSeconds(usage);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024;
}

// The processor seconds ffmpeg spends grabbing the screen at that rate for that long.
double ffmpegSeconds(double rate, double length)
{
    const auto display = std::getenv("DISPLAY") ? std::string(std::getenv("DISPLAY")) : std::string(":0");
    const auto framerate = std::to_string(int(rate));
    const pid_t child = fork();
    if (child == 0) {
        const auto devNull = open("/dev/null", O_RDWR);
        dup2(devNull, 0);
        dup2(devNull, 1);
        dup2(devNull, 2);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "quiet", "-f", "x11grab", "-framerate", framerate.c_str(),
               "-video_size", "1920x1080", "-i", display.c_str(), "-t", std::to_string(length).c_str(), "-f", "null", "-",
               nullptr);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    return processorSeconds(usage);
}

// The window, made and redrawn by a child process twice a frame, so that every grab sees a
// new picture of its video; it ends with the painter.
class Painter {
public:
    explicit Painter(double rate)
    {
        int ids[2], stop[2];
        if (pipe(ids) != 0 || pipe(stop) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            close(ids[0]);
            close(stop[1]);
            Window window(0, 0, 1920, 1080, Window::Content::page);
            const auto id = window.id();
            if (write(ids[1], &id, sizeof id) != sizeof id) _exit(1);
            pollfd ended{stop[0], POLLIN, 0};
            const int wait = std::max(1, int(500 / rate));
            for (int frame = 1; poll(&ended, 1, wait) == 0; ++frame)
                window.drawVideo(frame, 40);
            _exit(0);
        }
        close(ids[1]);
        close(stop[0]);
        stop_ = stop[1];
        if (read(ids[0], &window_, sizeof window_) != sizeof window_) std::abort();
        close(ids[0]);
    }
    ~Painter()
    {
        close(stop_);
        waitpid(pid_, nullptr, 0);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    std::uint32_t window() const { return window_; }

private:
    pid_t pid_ = -1;
    int stop_ = -1;
    std::uint32_t window_ = 0;
};

struct Run {
    double seconds = 0; // processor time
    int frames = 0;
    int cropped = 0;    // frames cut to the video area
};

// Records the window for that long.
Run capture(std::uint32_t window, double rate, double length)
{
    const auto before = processSeconds();
    Run run;
    {
        CaptureSession session(X11Content::window(window),
                               CaptureSettings(rate, 1024, false, false, 16000, true, true));
        session.start({});
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(length);
        bool inArea = false;
        std::jthread stopper([&] {
            std::this_thread::sleep_until(end);
            session.stop();
        });
        while (auto event = session.events().receive()) {
            if (auto area = event->as<CaptureEvent::VideoArea>()) inArea = area->area.has_value();
            if (!event->as<CaptureEvent::Frame>()) continue;
            run.cropped += inArea;
            ++run.frames;
        }
    }
    run.seconds = processSeconds() - before;
    return run;
}

void CaptureOfAWindow(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const double length = seconds();
    const Painter painter(rate);
    for (auto _ : state) {
        const auto run = capture(painter.window(), rate, length);
        const auto ours = run.seconds;
        const auto reference = ffmpegSeconds(rate, length);
        state.counters["cpu_per_second"] = ours / length;
        state.counters["ffmpeg_cpu_per_second"] = reference / length;
        state.counters["ratio"] = reference > 0 ? ours / reference : 0;
        state.counters["peak_rss_MB"] = peakMegabytes();
        state.counters["frames"] = run.frames;
        state.counters["cropped_frames"] = run.cropped;
        std::printf("%g frames a second over %g s: %.4f processor s a second, ffmpeg %.4f, ratio %.3f%s"
                    " (%d frames, %d cut to the video)\n",
                    rate, length, ours / length, reference / length, reference > 0 ? ours / reference : 0,
                    rate == 1 ? (ours <= 0.5 * reference ? "  (target at most 0.5)" : "  (target at most 0.5: MISSED)")
                              : "",
                    run.frames, run.cropped);
    }
}

void PeakMemoryOverALongerRun(benchmark::State& state)
{
    const double length = seconds();
    const Painter painter(1);
    for (auto _ : state) {
        capture(painter.window(), 1, length);
        const auto first = peakMegabytes();
        capture(painter.window(), 1, 3 * length);
        const auto later = peakMegabytes();
        state.counters["peak_rss_first_MB"] = first;
        state.counters["peak_rss_later_MB"] = later;
        std::printf("peak resident memory: %.1f MB after %g s, %.1f MB after %g s%s\n", first, length, later,
                    4 * length, later > first * 1.05 ? "  (GREW)" : "");
    }
}

struct DisplayRun {
    double processor = 0, wall = 0; // seconds
    int frames = 0;
};

// Records the display for that long at that rate, frames scaled to 1024 wide.
DisplayRun captureDisplay(const CaptureContent& display, double rate, double length)
{
    const auto before = processSeconds();
    const auto started = std::chrono::steady_clock::now();
    DisplayRun run;
    {
        CaptureSession session(display, CaptureSettings(rate, 1024, false, false, 16000, false, false));
        session.start({});
        const auto end = started + std::chrono::duration<double>(length);
        std::jthread stopper([&] {
            std::this_thread::sleep_until(end);
            session.stop();
        });
        while (auto event = session.events().receive())
            run.frames += event->as<CaptureEvent::Frame>() != nullptr;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.processor = processSeconds() - before;
    return run;
}

void CaptureOfADisplayWithOurWindowAndWithout(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const double length = seconds();
    const Painter painter(rate);
    const auto displays = X11Content::displays();
    if (displays.empty()) {
        state.SkipWithError("the X server lists no display");
        return;
    }
    // Where the recording pill sits: 400 × 60, centred under the top edge.
    const auto& display = displays.front();
    const Window pill(int(display.rect.midX()) - 200, int(display.rect.minY()) + 6, 400, 60);
    for (auto _ : state) {
        DisplayRun without, with;
        auto add = [](DisplayRun& total, const DisplayRun& run) {
            total.processor += run.processor;
            total.wall += run.wall;
            total.frames += run.frames;
        };
        for (int pair = 0; pair < 2; ++pair)
            for (int side = 0; side < 2; ++side) {
                const bool ours = (side == 0) == (pair == 1);
                if (ours) X11OwnWindows::add(pill.id());
                add(ours ? with : without, captureDisplay(display, rate, length));
                X11OwnWindows::remove(pill.id());
            }
        const double cpuWith = with.processor / std::max(with.frames, 1);
        const double cpuWithout = without.processor / std::max(without.frames, 1);
        const double wallWith = with.wall / std::max(with.frames, 1);
        const double wallWithout = without.wall / std::max(without.frames, 1);
        state.counters["cpu_ms_per_frame_with"] = cpuWith * 1e3;
        state.counters["cpu_ms_per_frame_without"] = cpuWithout * 1e3;
        state.counters["cpu_ratio"] = cpuWithout > 0 ? cpuWith / cpuWithout : 0;
        state.counters["wall_ratio"] = wallWithout > 0 ? wallWith / wallWithout : 0;
        const double cpuRatio = cpuWithout > 0 ? cpuWith / cpuWithout : 0;
        const double wallRatio = wallWithout > 0 ? wallWith / wallWithout : 0;
        const bool within = std::abs(cpuRatio - 1) <= 0.05 && std::abs(wallRatio - 1) <= 0.05;
        std::printf("display %s at %g frames a second, 2 × %g s each way: with our window %.3f ms processor and "
                    "%.2f ms wall a frame (%d frames), without %.3f ms and %.2f ms (%d frames); ratios %.3f "
                    "processor, %.3f wall%s\n",
                    display.monitor.c_str(), rate, length, cpuWith * 1e3, wallWith * 1e3, with.frames,
                    cpuWithout * 1e3, wallWithout * 1e3, without.frames, cpuRatio, wallRatio,
                    within ? "  (target within 5 %)" : "  (target within 5 %: MISSED)");
    }
}

} // namespace

BENCHMARK(CaptureOfADisplayWithOurWindowAndWithout)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(CaptureOfAWindow)->Arg(1)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(PeakMemoryOverALongerRun)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
