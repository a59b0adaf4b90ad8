#include "BrevitorKit/Capture/VideoFrames.h"

#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

namespace {

// Requested times are media times of this many parts of a second.
constexpr double timescale = 600;
// How far from a requested time the picture served may be.
constexpr double tolerance = 0.2;

double onTimescale(double seconds) { return static_cast<double>(std::llround(seconds * timescale)) / timescale; }

} // namespace

VideoFrameStream::~VideoFrameStream()
{
    if (frames_) frames_->cancel();
    // The producer's stop is requested and it is joined as the thread goes.
}

VideoFrameStream VideoFrames::sample(
    const std::filesystem::path& url, double every, std::int64_t maxDimension, std::optional<TimeRange> timeRange)
{
    const std::string name = fileName(url.string());
    auto asset = std::make_unique<MediaAsset>(url);
    if (asset->loadVideoTrackCount() == 0) throw InputError::unreadableMedia(name);
    const double duration = asset->loadDuration();

    double start = 0;
    double end = duration;
    if (timeRange) {
        start = timeRange->lowerBound < 0 ? 0 : timeRange->lowerBound;
        end = std::min(duration, timeRange->upperBound);
    }
    const double step = every >= shortestStep ? every : shortestStep;

    VideoImageGenerator::Options options;
    if (maxDimension >= 1) options.maxDimension = maxDimension;
    options.toleranceBefore = tolerance;
    options.toleranceAfter = tolerance;
    std::unique_ptr<VideoImageGenerator> generator;
    try {
        generator = std::make_unique<VideoImageGenerator>(*asset, options);
    } catch (const MediaError&) {
        throw InputError::unreadableMedia(name);
    }
    asset.reset();

    VideoFrameStream stream;
    stream.producer_ = std::jthread(
        [frames = stream.frames_, generator = std::move(generator), start, end, step](std::stop_token token) {
            try {
                // Each time from the start, not by adding steps up, so that no error builds up.
                for (std::int64_t k = 0;; ++k) {
                    const double time = k == 0 ? start : start + static_cast<double>(k) * step;
                    if (!(time < end)) break;
                    const double requested = onTimescale(time);
                    auto result = generator->image(requested, token);
                    if (token.stop_requested() || frames->isCancelled()) break;
                    if (!result.image) continue;
                    if (!frames->send(CapturedFrame {std::move(*result.image), requested}, token)) break;
                }
            } catch (...) {
                // A stop while waiting for room, or a failure of the decoder: the stream ends there.
            }
            frames->finish();
        });
    return stream;
}

} // namespace BrevitorKit
