// The changed region between two 160 × 90 thumbnails, against one plain pass summing |a − b|
// over both in the same iterations: identical pictures (target at most 2 passes), a change
// confined to a quarter of the picture (at most 40), a page scrolled by a third of its height
// and a panel slid sideways (printed). Also the 160-pixel thumbnail of a 1024 × 576 frame
// against one memcpy of that frame (target at most 2).
#include "BrevitorKit/Capture/ChangedRegion.h"
#include "PairedRatio.h"
#include "support/ThumbnailSequences.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace Testing::Thumbnails;

namespace {

std::int64_t onePass(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum;
}

void pair(benchmark::State& state, const std::string& name, const LumaThumbnail& from, const LumaThumbnail& to,
          std::optional<double> target)
{
    PairedRatio::measure(
        state, name, "pass over both thumbnails", [&] { benchmark::DoNotOptimize(onePass(from.pixels(), to.pixels())); },
        [&] { benchmark::DoNotOptimize(ChangedRegion::find(from, to)); }, target);
}

// The page with new content over a block of it: a slide build or a new chat line.
LumaThumbnail withBlock(std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h)
{
    auto pixels = page(0, std::nullopt, 0, 160, 90).pixels();
    const auto other = slide(5, 160, 90);
    for (auto y = y0; y < y0 + h; ++y)
        for (auto x = x0; x < x0 + w; ++x)
            pixels[std::size_t(y * 160 + x)] = other.pixels()[std::size_t(y * 160 + x)];
    return LumaThumbnail(160, 90, std::move(pixels));
}

void Identical(benchmark::State& state)
{
    const auto a = page(0, std::nullopt, 0, 160, 90);
    pair(state, "find: identical thumbnails", a, a, 2.0);
}

void QuarterChange(benchmark::State& state)
{
    pair(state, "find: a change in a quarter of the picture", page(0, std::nullopt, 0, 160, 90), withBlock(80, 45, 80, 45),
         40.0);
}

void ScrolledByAThird(benchmark::State& state)
{
    pair(state, "find: a page scrolled by a third", page(0, std::nullopt, 0, 160, 90), page(0, std::nullopt, 30, 160, 90),
         std::nullopt);
}

void PanelSlidSideways(benchmark::State& state)
{
    pair(state, "find: a panel slid sideways", movedPicture(0, 160, 90), movedPicture(25, 160, 90), std::nullopt);
}

void Thumbnail160(benchmark::State& state)
{
    std::vector<std::uint8_t> bytes(1024 * 576 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t((i * 2654435761u) >> 24);
    const Image frame(1024, 576, 1024 * 4, std::move(bytes));
    std::vector<std::uint8_t> copy(frame.pixels()->size());
    PairedRatio::measure(
        state, "thumbnail 160 of 1024×576", "memcpy of the frame",
        [&] {
            std::memcpy(copy.data(), frame.pixels()->data(), copy.size());
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(ChangedRegion::thumbnail(frame, 160)); }, 2.0);
}

} // namespace

BENCHMARK(Identical)->Unit(benchmark::kMicrosecond);
BENCHMARK(QuarterChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(ScrolledByAThird)->Unit(benchmark::kMicrosecond);
BENCHMARK(PanelSlidSideways)->Unit(benchmark::kMicrosecond);
BENCHMARK(Thumbnail160)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return PairedRatio::main(argc, argv);
}
