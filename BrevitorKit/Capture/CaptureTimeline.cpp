/*
 * Places a capture's deliveries on one pause-free clock and builds their events. event() is the
 * way in: it refuses invalid or paused deliveries, reads the sound or picture, takes the time from
 * time() and, for sound, the start frame from audioStart(). Pictures and both sound sources share
 * the first presentation, the latest end and the paused total, while samples are counted per
 * source. The new state replaces the old only once the placing has succeeded.
 */
#include "BrevitorKit/Capture/CaptureTimeline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>

namespace BrevitorKit {

namespace {

// Sample numbers and counts stay below this, so that sums of two never overflow.
constexpr double largestCount = 4.0e18;

std::int64_t checkedSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) throw std::invalid_argument("sample count beyond 64 bits");
    return sum;
}

} // namespace

void CaptureTimeline::setPaused(bool paused)
{
    // Only the step from paused to running arms the flag. Pausing again before a delivery arrives
    // leaves it set, and since lastEnd has not moved, one gap then covers both pauses.
    if (paused_ && !paused) resumeGapPending = true;
    paused_ = paused;
}

double CaptureTimeline::time(MediaTime at, double lasting)
{
    if (at.timescale <= 0) throw std::invalid_argument("presentation time without a timescale");
    if (!firstPresentation) firstPresentation = at;
    const auto s = at.seconds();
    const auto d = std::isfinite(lasting) && lasting > 0 ? lasting : 0.0;
    if (resumeGapPending) {
        // The gap runs from the latest end of any source, so idle time just before the pause is
        // left out too. With a start at 10, lastEnd 10.02 and a next delivery at 15.02, 5 s are
        // added and the clock goes on at 0.02.
        if (lastEnd) pausedSeconds += std::max(0.0, s - *lastEnd);
        resumeGapPending = false;
    }
    lastEnd = std::max(lastEnd.value_or(s), s + d);
    // A delivery stamped earlier than the first one is held at 0.
    return std::max(0.0, (s - firstPresentation->seconds()) - pausedSeconds);
}

std::int64_t CaptureTimeline::audioStart(std::int64_t frames, double at, double rate, Source source)
{
    if (!std::isfinite(at) || !std::isfinite(rate) || rate <= 0 || frames < 0)
        throw std::invalid_argument("sound buffer that cannot be placed");
    const auto place = std::round(at * rate);
    if (!(std::abs(place) < largestCount) || !(rate * 0.5 < largestCount))
        throw std::invalid_argument("sound buffer beyond the sample count");
    const auto expected = static_cast<std::int64_t>(place);
    const auto origin = audioOrigin.find(source);
    const auto counted = audioFrames.find(source);
    const auto hasOrigin = origin != audioOrigin.end();
    const auto count = counted != audioFrames.end() ? counted->second : 0;
    // At 16000 Hz with origin 0 and count 16000, a buffer at 1.3 s is expected at 20800, which is
    // within 8000 of the count, so it still starts at 16000. One at 1.6 s is expected at 25600 and
    // starts there, as the new origin. A clock behind the count never pulls it back.
    const auto continuous = checkedSum(hasOrigin ? origin->second : expected, count);
    const auto half = static_cast<std::int64_t>(rate * 0.5);
    // More than half a second of this source missing: the count jumps forward to the clock.
    const bool reanchor = checkedSum(continuous, half) < expected;
    const auto newCount = checkedSum(reanchor ? 0 : count, frames);
    if (reanchor || !hasOrigin) audioOrigin[source] = expected;
    audioFrames[source] = newCount;
    return reanchor ? expected : continuous;
}

std::optional<CaptureEvent> CaptureTimeline::event(const CaptureSample& sample, Source source,
                                                   const ImageMaker& makeImage)
{
    if (!sample.isValid || paused_) return std::nullopt;
    // Worked on a copy, so that a delivery that cannot be placed changes nothing.
    auto next = *this;
    try {
        if (source == Source::audio || source == Source::microphone) {
            auto buffer = pcm(sample);
            if (!buffer) return std::nullopt;
            const auto rate = buffer->format().sampleRate;
            const auto frames = buffer->frameLength();
            const auto at = next.time(sample.presentationTime, static_cast<double>(frames) / rate);
            const auto start = next.audioStart(frames, at, rate, source);
            *this = std::move(next);
            AudioChunk chunk(std::move(*buffer), start);
            if (source == Source::audio) return CaptureEvent{CaptureEvent::Audio{std::move(chunk)}};
            return CaptureEvent{CaptureEvent::Microphone{std::move(chunk)}};
        }
        // An empty makeImage is refused here because calling it would throw
        // std::bad_function_call, which the handler below does not catch.
        if (!isCompleteFrame(sample) || !sample.image || !makeImage) return std::nullopt;
        auto image = makeImage(*sample.image);
        if (!image) return std::nullopt;
        const auto at = next.time(sample.presentationTime, 0);
        *this = std::move(next);
        return CaptureEvent{CaptureEvent::Frame{CapturedFrame{std::move(*image), at}}};
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
}

std::optional<Image> CaptureTimeline::image(const Image& pixelBuffer)
{
    return pixelBuffer;
}

bool CaptureTimeline::isCompleteFrame(const CaptureSample& sample)
{
    return sample.frameStatus == CaptureSample::FrameStatus::complete
        || sample.frameStatus == CaptureSample::FrameStatus::started;
}

std::optional<PCMBuffer> CaptureTimeline::pcm(const CaptureSample& sample)
{
    if (!sample.sound) return std::nullopt;
    const auto& format = sample.sound->format;
    const auto count = std::visit([](const auto& samples) { return static_cast<std::int64_t>(samples.size()); },
                                  sample.sound->samples);
    const bool floats = std::holds_alternative<std::vector<float>>(sample.sound->samples);
    // The element type of the samples picks the channel accessor below, so it has to agree with
    // the format.
    if (floats != (format.sample == PCMFormat::Sample::float32)) return std::nullopt;
    // The channel count is tested first, so that the remainder never divides by zero.
    if (format.channels < 1 || count == 0 || count % format.channels != 0) return std::nullopt;
    const auto frames = count / format.channels;
    auto buffer = PCMBuffer::make(format, frames);
    if (!buffer) return std::nullopt;
    buffer->setFrameLength(frames);
    std::visit(
        [&](const auto& samples) {
            for (std::int64_t channel = 0; channel < format.channels; ++channel) {
                auto* to = [&] {
                    if constexpr (std::is_same_v<std::decay_t<decltype(samples)>, std::vector<float>>)
                        return buffer->floatChannelData(channel);
                    else
                        return buffer->int16ChannelData(channel);
                }();
                // Samples arrive interleaved and are stored channel by channel: with 2 channels,
                // frame 1 of channel 1 is read from index 1 × 2 + 1 = 3.
                for (std::int64_t i = 0; i < frames; ++i)
                    to[i] = samples[std::size_t(i * format.channels + channel)];
            }
        },
        sample.sound->samples);
    return buffer;
}

} // namespace BrevitorKit
