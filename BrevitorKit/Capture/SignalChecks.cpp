/*
 * Measures pictures and sound buffers and compares the results with fixed limits. Both picture
 * checks first reduce the picture to the same small grey rendering and then work on its values
 * alone; a caller that already has the rendering can pass it to isBlank directly. The sound check
 * takes the root mean square of one channel, from float or 16-bit samples. Nothing is kept between
 * calls.
 */
#include "BrevitorKit/Capture/SignalChecks.h"

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Capture/SignalChecksGrey.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace BrevitorKit::SignalChecks {

namespace {

// Squares summed in double precision over four running sums, so the loop is not bound by
// the latency of one addition.
template <typename Sample>
double sumOfSquares(const Sample* samples, std::int64_t count)
{
    double sums[4] = {0, 0, 0, 0};
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4)
        for (int lane = 0; lane < 4; ++lane) {
            const double value = static_cast<double>(samples[i + lane]);
            sums[lane] += value * value;
        }
    // The up to three samples left over go to the first sum: of 10 samples, two rounds take 8 and
    // this loop takes 2.
    for (; i < count; ++i) {
        const double value = static_cast<double>(samples[i]);
        sums[0] += value * value;
    }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// The shared grey rendering: the whole picture area-averaged into 32 × 32 luma values.
std::optional<LumaThumbnail> grey(const Image& picture) { return LumaThumbnail::averaged(picture, greySide, greySide); }

} // namespace

bool isBlank(const Image& picture)
{
    const auto values = grey(picture);
    // A picture that gives no rendering is not called blank.
    return values && isBlank(*values);
}

bool isBlank(const LumaThumbnail& rendering)
{
    const auto& pixels = rendering.pixels();
    double sum = 0;
    for (const auto value : pixels) sum += value / 255.0;
    const double mean = sum / double(pixels.size());
    double squares = 0;
    for (const auto value : pixels) {
        const double difference = value / 255.0 - mean;
        squares += difference * difference;
    }
    // The limit is about 5 grey steps of 255. Values half 100 and half 110 deviate by 5 / 255 =
    // 0.0196 and are blank; half 100 and half 112 give 0.0235 and are not.
    return std::sqrt(squares / double(pixels.size())) < 0.02;
}

Luminance luminance(const Image& picture)
{
    const auto values = grey(picture);
    // Without a rendering both values are 0, which isBlack counts as black.
    if (!values) return {};
    const auto& pixels = values->pixels();
    std::uint64_t sum = 0;
    std::uint8_t brightest = 0;
    for (const auto value : pixels) {
        sum += value;
        brightest = std::max(brightest, value);
    }
    return {double(sum) / double(pixels.size()) / 255.0, brightest / 255.0};
}

// The limit lies at 0.06 × 255 = 15.3, so a single grey value of 16 among the 1024 is enough for a
// picture not to be black.
bool isBlack(const Image& picture) { return luminance(picture).maximum < blackMaximumLuminance; }

// A buffer without frames has level 0 and is therefore silent.
bool isSilent(const PCMBuffer& buffer) { return level(buffer) < silenceRMS; }

float level(const PCMBuffer& buffer)
{
    const std::int64_t frames = buffer.frameLength();
    if (frames <= 0) return 0;
    if (const float* samples = buffer.floatChannelData(0))
        return static_cast<float>(std::sqrt(sumOfSquares(samples, frames) / static_cast<double>(frames)));
    if (const std::int16_t* samples = buffer.int16ChannelData(0)) {
        const double scale = 32767.0;
        // Dividing the sum by the squared scale equals dividing each sample by the scale first,
        // with one division. A constant sample of 98 gives 0.00299, just silent; 99 gives 0.00302.
        return static_cast<float>(std::sqrt(sumOfSquares(samples, frames) / (scale * scale) / static_cast<double>(frames)));
    }
    return 0;
}

} // namespace BrevitorKit::SignalChecks
