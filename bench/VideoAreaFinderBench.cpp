// The video area finder's cost per thumbnail over typical screens, against one plain pass
// summing |a − b| over two 192 × 108 thumbnails in the same iterations. Targets: a video in a
// quarter of a still page at most 30 passes; a full-screen video or a scrolling page at most
// 100. Then its resident memory after 10 and 60 minutes of thumbnails at one per second.
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "PairedRatio.h"
#include "support/ThumbnailSequences.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace Testing::Thumbnails;

namespace {

// The reference: one pass over two thumbnails, as plainly as it can be written.
std::int64_t onePass(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum;
}

std::vector<LumaThumbnail> frames(const std::function<LumaThumbnail(std::int64_t)>& make, std::int64_t count = 60)
{
    std::vector<LumaThumbnail> made;
    for (std::int64_t i = 0; i < count; ++i)
        made.push_back(make(i));
    return made;
}

void feed(benchmark::State& state, const std::string& name, const std::vector<LumaThumbnail>& sequence, double target)
{
    VideoAreaFinder finder;
    const auto a = page(0).pixels(), b = page(1).pixels();
    std::int64_t frame = 0;
    PairedRatio::measure(
        state, name, "pass over two thumbnails", [&] { benchmark::DoNotOptimize(onePass(a, b)); },
        [&] {
            benchmark::DoNotOptimize(finder.add(sequence[std::size_t(frame % std::int64_t(sequence.size()))], double(frame)));
            ++frame;
        },
        target);
}

void VideoInAQuarterOfAPage(benchmark::State& state)
{
    static const auto sequence = frames([](std::int64_t f) { return page(f); });
    feed(state, "video in a quarter of a still page", sequence, 30);
}

void FullScreenVideo(benchmark::State& state)
{
    static const auto sequence = frames([](std::int64_t f) { return fullScreenVideo(f); });
    feed(state, "full-screen video", sequence, 100);
}

void ScrollingPage(benchmark::State& state)
{
    static const auto sequence = frames([](std::int64_t f) { return page(f, std::nullopt, f * 3); });
    feed(state, "scrolling page", sequence, 100);
}

void ScrollingPageWithVideo(benchmark::State& state)
{
    static const auto sequence = frames([](std::int64_t f) { return page(f, quarterVideo, f * 3); });
    feed(state, "scrolling page with its video", sequence, 100);
}

double residentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void printMemoryOverALongRun()
{
    const auto sequence = frames([](std::int64_t f) { return f % 600 < 300 ? page(f) : slide(f / 10); }, 600);
    VideoAreaFinder finder;
    std::int64_t second = 0;
    for (int minutes : {10, 60}) {
        for (; second < minutes * 60; ++second)
            finder.add(sequence[std::size_t(second % 600)], double(second));
        std::printf("resident memory after %2d minutes of thumbnails: %.1f MiB (%zu remembered pictures, %zu masks)\n",
                    minutes, residentMiB(), finder.states.size(), finder.recentChanged.size());
    }
}

} // namespace

BENCHMARK(VideoInAQuarterOfAPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(FullScreenVideo)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollingPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrollingPageWithVideo)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    const auto status = PairedRatio::main(argc, argv);
    printMemoryOverALongRun();
    return status;
}
