#include "BrevitorKit/Capture/CaptureSettings.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

namespace {

// Far beyond any screen, small enough that every product below stays exact in an int64.
constexpr double largestSide = 1e12;

// A side in pixels: below 1 (0, negative, not a number) counts as 1, beyond any screen as
// that bound, so that nothing later converts out of range.
double pixelSide(double points, double scale)
{
    const auto pixels = points * scale;
    if (!(pixels >= 1)) return 1;
    return std::min(pixels, largestSide);
}

// 2 × round(v / 2), halves away from zero, at least 2; v lies in 0 … largestSide.
std::int64_t even(double v)
{
    return std::max<std::int64_t>(2 * static_cast<std::int64_t>(std::round(v / 2)), 2);
}

} // namespace

CaptureSettings::CaptureSettings(double framesPerSecond, std::int64_t maxFrameDimension, bool capturesAudio,
                                 bool capturesMicrophone, std::int64_t audioSampleRate, bool keepsFullFrames,
                                 bool usesVideoArea)
    : framesPerSecond(framesPerSecond)
    , maxFrameDimension(maxFrameDimension)
    , capturesAudio(capturesAudio)
    , capturesMicrophone(capturesMicrophone)
    , audioSampleRate(audioSampleRate)
    , keepsFullFrames(keepsFullFrames)
    , usesVideoArea(usesVideoArea)
{
}

CaptureSettings::CaptureSettings(CaptureQuality quality, bool capturesMicrophone, bool keepsFullFrames,
                                 bool usesVideoArea)
    : CaptureSettings(BrevitorKit::framesPerSecond(quality), 1024, true, capturesMicrophone, 16000,
                      keepsFullFrames && quality == CaptureQuality::standard,
                      usesVideoArea && quality == CaptureQuality::standard)
{
}

PixelSize CaptureSettings::fitted(double w, double h, std::int64_t maxDimension)
{
    w = pixelSide(w, 1);
    h = pixelSide(h, 1);
    // A largest side of 0 or below leaves nothing to fit: the 2 × 2 minimum.
    const auto f = maxDimension > 0 ? std::min(static_cast<double>(maxDimension) / std::max(w, h), 1.0) : 0.0;
    return {even(f * w), even(f * h)};
}

PixelSize CaptureSettings::frameSize(Size content, double scale) const
{
    return fitted(pixelSide(content.width, scale), pixelSide(content.height, scale), maxFrameDimension);
}

PixelSize CaptureSettings::captureSize(Size content, double scale) const
{
    if (!keepsFullFrames && !usesVideoArea) return frameSize(content, scale);
    return {even(pixelSide(content.width, scale)), even(pixelSide(content.height, scale))};
}

} // namespace BrevitorKit
