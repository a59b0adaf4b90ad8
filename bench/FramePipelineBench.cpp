// The frame pipeline against the funnel alone, measured in one run:
// - processor time per frame of generated 1920 × 1080 frames (slides that change, stretches
//   that stay) through the pipeline with screen pictures on, against the funnel's own add() on
//   the same frames. Target: at most 1.15 (hand-over, file writes and screen pictures cost little).
// - frames offered from another thread at 30 a second for 20 s: the longest submit() and the
//   offered, analysed and dropped counts (offered = analysed + dropped) and the memory footprint.
#include "BrevitorKit/Capture/FrameFunnel.h"
#include "BrevitorKit/Capture/FramePipeline.h"
#include "BrevitorKit/Platform/Process/ProcessMetrics.h"
#include "support/DrawnPictures.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace BrevitorKit;
namespace Drawn = BrevitorKit::Testing::DrawnPictures;

namespace {

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Six slides, each shown for ten frames a second apart.
const std::vector<CapturedFrame>& frames()
{
    static const auto made = [] {
        std::vector<CapturedFrame> list;
        for (int slide = 0; slide < 6; ++slide) {
            const Image picture = Drawn::slide(1920, 1080, "Part " + std::to_string(slide + 1),
                {"Point " + std::to_string(slide * 3 + 1) + " of the plan",
                    "Another line number " + std::to_string(slide * 7), "The closing remark " + std::to_string(slide)});
            for (int index = 0; index < 10; ++index)
                list.push_back({picture, double(slide * 10 + index)});
        }
        return list;
    }();
    return made;
}

const ThermalStateSource calm = [] { return ThermalState::nominal; };

// The real funnel, counting the frames it is given, so that the analysed count is the
// funnel's own and not derived from the pipeline's counts.
class CountingFunnel final : public FrameAnalysing {
public:
    CountingFunnel(const FrameFunnelSettings& settings, std::atomic<std::int64_t>& count)
        : funnel_(settings)
        , count_(count)
    {
    }
    std::vector<FrameDecision> add(const Image& picture, double time, std::stop_token token) override
    {
        ++count_;
        return funnel_.add(picture, time, token);
    }
    std::vector<FrameDecision> finish() override { return funnel_.finish(); }
    std::optional<double> lastChange() const override { return funnel_.lastChange(); }

private:
    FrameFunnel funnel_;
    std::atomic<std::int64_t>& count_;
};

void PipelineAgainstFunnel(benchmark::State& state)
{
    const auto& list = frames();
    double funnelSeconds = 0;
    double pipelineSeconds = 0;
    for (auto _ : state) {
        {
            const double start = processorSeconds();
            FrameFunnel funnel(FrameFunnelSettings {});
            for (const auto& frame : list)
                benchmark::DoNotOptimize(funnel.add(frame.image, frame.time));
            benchmark::DoNotOptimize(funnel.finish());
            funnelSeconds += processorSeconds() - start;
        }
        {
            Testing::TemporaryFolder root;
            const double start = processorSeconds();
            FramePipeline pipeline(FrameFunnelSettings {}, root.path(), calm);
            for (const auto& frame : list)
                pipeline.submitAndWait(frame);
            const auto timeline = pipeline.finish(double(list.size()));
            pipelineSeconds += processorSeconds() - start;
            benchmark::DoNotOptimize(timeline);
        }
    }
    const double ratio = pipelineSeconds / funnelSeconds;
    const double perSecond = double(list.size() * state.iterations()) / pipelineSeconds;
    state.counters["ratio"] = ratio;
    state.counters["frames per processor-second"] = perSecond;
    std::printf(
        "pipeline per frame %.2f × the funnel's add (target at most 1.15%s); %.1f frames per processor-second\n", ratio,
        ratio <= 1.15 ? "" : "  MISSED", perSecond);
}
BENCHMARK(PipelineAgainstFunnel)->Iterations(1)->Unit(benchmark::kMillisecond);

void OfferedAt30PerSecond(benchmark::State& state)
{
    const auto& list = frames();
    for (auto _ : state) {
        Testing::TemporaryFolder root;
        std::atomic<std::int64_t> analysed = 0;
        FramePipeline::Seams seams;
        seams.funnel
            = [&](const FrameFunnelSettings& settings) { return std::make_unique<CountingFunnel>(settings, analysed); };
        FramePipeline pipeline(FrameFunnelSettings {}, root.path(), calm, nullptr, {}, {}, true, nullptr, seams);
        std::chrono::duration<double> longest {0};
        std::int64_t offered = 0;
        std::uint64_t settledBytes = 0;
        std::thread capture([&] {
            using Clock = std::chrono::steady_clock;
            const auto start = Clock::now();
            for (int index = 0; index < 30 * 20; ++index) {
                std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * index);
                if (index == 60) settledBytes = ProcessMetrics::current().footprintBytes;
                // Each slide stays 5 s, so that its screen picture is written.
                CapturedFrame frame = list[std::size_t(index / 15) % list.size()];
                frame.time = index / 30.0;
                const auto before = Clock::now();
                pipeline.submit(std::move(frame));
                longest = std::max<std::chrono::duration<double>>(longest, Clock::now() - before);
                ++offered;
            }
        });
        capture.join();
        const std::uint64_t endBytes = ProcessMetrics::current().footprintBytes;
        const auto timeline = pipeline.finish(20);
        state.counters["longest submit ms"] = longest.count() * 1e3;
        state.counters["dropped"] = double(timeline.dropped);
        state.counters["offered"] = double(offered);
        state.counters["analysed"] = double(analysed.load());
        std::printf("30 frames a second for 20 s: longest submit %.3f ms; offered %lld (pipeline counted %lld), "
                    "analysed %lld, dropped %lld%s\n",
            longest.count() * 1e3, static_cast<long long>(offered), static_cast<long long>(timeline.sampled),
            static_cast<long long>(analysed.load()), static_cast<long long>(timeline.dropped),
            offered == timeline.sampled && analysed + timeline.dropped == offered ? "" : "  COUNTS DIFFER");
        std::printf("memory footprint %.1f MB after 2 s, %.1f MB after 20 s; %zu screen pictures, %zu moments\n",
            double(settledBytes) / 1e6, double(endBytes) / 1e6, timeline.pictures.size(), timeline.moments.size());
    }
}
BENCHMARK(OfferedAt30PerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
