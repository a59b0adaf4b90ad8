// The grey thumbnail and the scaled frame of a 1920 × 1080 capture, each against one memcpy
// of that frame in the same iterations. Target: the thumbnail costs at most 2 copies.
#include "BrevitorKit/Capture/FrameScaler.h"
#include "PairedRatio.h"

#include <cstring>
#include <vector>

using namespace BrevitorKit;

namespace {

// A frame with some texture, so that nothing is uniform.
Image frame()
{
    std::vector<std::uint8_t> bytes(1920 * 1080 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (i % 4 == 3) ? 255 : std::uint8_t((i * 2654435761u) >> 24);
    return Image(1920, 1080, 1920 * 4, std::move(bytes));
}

void Thumbnail192(benchmark::State& state)
{
    const auto source = frame();
    std::vector<std::uint8_t> copy(source.pixels()->size());
    FrameScaler scaler(1024, 576);
    PairedRatio::measure(
        state, "thumbnail 192 of 1920×1080", "memcpy of the frame",
        [&] {
            std::memcpy(copy.data(), source.pixels()->data(), copy.size());
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(scaler.thumbnail(source, 192)); }, 2.0);
}

void Scaled1024x576(benchmark::State& state)
{
    const auto source = frame();
    std::vector<std::uint8_t> copy(source.pixels()->size());
    FrameScaler scaler(1024, 576);
    PairedRatio::measure(
        state, "scaled 1920×1080 to 1024×576", "memcpy of the frame",
        [&] {
            std::memcpy(copy.data(), source.pixels()->data(), copy.size());
            benchmark::ClobberMemory();
        },
        [&] { benchmark::DoNotOptimize(scaler.scaled(source, std::nullopt, 1024)); });
}

} // namespace

BENCHMARK(Thumbnail192)->Unit(benchmark::kMillisecond);
BENCHMARK(Scaled1024x576)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return PairedRatio::main(argc, argv);
}
