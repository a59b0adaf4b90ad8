/*
 * Places sound from two sources on one 16 kHz timeline and hands it out in order. append() turns a
 * chunk's start into a 16 kHz frame, gets its samples from floats(), lines them up with the
 * pending sound and adds them through addClipped(); take() then removes what is older than the
 * latency, and flush() removes the rest. origin_ is the frame number of the first pending sample
 * and moves forward as sound leaves. Once anything has left, hasEmitted_ stops later buffers from
 * reaching back before it.
 */
#include "BrevitorKit/Capture/AudioMixer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace BrevitorKit {

namespace {

// Just below the largest signed 64-bit value, about 9.22e18, so a double under this limit can be
// cast to std::int64_t without overflow.
constexpr double largestFrame = 9.2e18;

float finite(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

// a + b, held at the 64-bit limit.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which limit
    // was passed.
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

// x − x is 0 exactly for a finite x, NaN otherwise.
bool allFinite(const float* samples, std::size_t n)
{
    std::size_t i = 0;
#ifdef __SSE2__
    __m128 differences = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_loadu_ps(samples + i);
        // A NaN keeps its bits through the OR, so one bad sample marks its lane to the end and the
        // loop needs no branch.
        differences = _mm_or_ps(differences, _mm_sub_ps(v, v));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, differences);
    for (const float lane : lanes)
        if (lane != 0.0f) return false;
#endif
    // Checks the last samples that do not fill a group of four, or all of them without SSE2.
    for (; i < n; ++i)
        if (!std::isfinite(samples[i])) return false;
    return true;
}

bool hasNonFinite(const PCMBuffer& buffer)
{
    for (std::int64_t channel = 0; channel < buffer.format().channels; ++channel) {
        const float* samples = buffer.floatChannelData(channel);
        // Without float data there is nothing that could be non-finite.
        if (!samples) return false;
        if (!allFinite(samples, std::size_t(buffer.frameLength()))) return true;
    }
    return false;
}

// target[i] = clip(target[i] + x[i]) with a non-finite x[i] read as 0; the targets are finite.
void addClipped(float* target, const float* x, std::size_t n)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128 lowest = _mm_set1_ps(-1.0f), highest = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_loadu_ps(x + i);
        // The comparison gives all ones for a finite sample and all zeros for NaN, so the AND
        // turns infinities and NaN into 0.
        v = _mm_and_ps(v, _mm_cmpeq_ps(_mm_sub_ps(v, v), zero));
        const __m128 sum = _mm_add_ps(_mm_loadu_ps(target + i), v);
        _mm_storeu_ps(target + i, _mm_min_ps(_mm_max_ps(sum, lowest), highest));
    }
#endif
    // Clipping happens at each addition, not at the end: 0.8 + 0.5 is held at 1, and adding −0.3
    // then gives 0.7.
    for (; i < n; ++i) target[i] = std::clamp(target[i] + finite(x[i]), -1.0f, 1.0f);
}

// A copy of a float buffer with its non-finite samples as 0, so that they mix as silence
// through the converter too.
std::optional<PCMBuffer> cleaned(const PCMBuffer& buffer)
{
    auto copy = PCMBuffer::make(buffer.format(), buffer.frameLength());
    if (!copy) return std::nullopt;
    copy->setFrameLength(buffer.frameLength());
    for (std::int64_t channel = 0; channel < buffer.format().channels; ++channel) {
        const float* from = buffer.floatChannelData(channel);
        float* to = copy->floatChannelData(channel);
        for (std::int64_t i = 0; i < buffer.frameLength(); ++i) to[i] = finite(from[i]);
    }
    return copy;
}

} // namespace

AudioMixer::AudioMixer(double latency, double maxGap)
    : latency_(latency > 0 && latency * sampleRate < largestFrame ? std::int64_t(latency * sampleRate) : 0)
    , maxGap_(maxGap > 0 && maxGap * sampleRate < largestFrame ? std::int64_t(maxGap * sampleRate) : 0)
{
}

// Tries the cheapest route first: borrow mono floats, average channels already at 16 kHz, then
// convert. A borrowed result points into the input buffer and is valid only as long as that is.
std::optional<AudioMixer::Samples> AudioMixer::floats(const PCMBuffer& buffer, Source source)
{
    const std::int64_t n = buffer.frameLength();
    if (n <= 0) return Samples();
    const auto& format = buffer.format();
    const std::int64_t channels = format.channels;
    if (format.sampleRate == sampleRate && channels > 0) {
        // Mono floats are mixed straight from the buffer; non-finite samples count as 0 there.
        if (channels == 1 && buffer.floatChannelData(0)) return Samples{{}, {}, buffer.floatChannelData(0), std::size_t(n)};
        std::vector<float> mono(std::size_t(n), 0.0f);
        if (buffer.floatChannelData(0)) {
            for (std::int64_t channel = 0; channel < channels; ++channel) {
                const float* samples = buffer.floatChannelData(channel);
                for (std::int64_t i = 0; i < n; ++i) mono[std::size_t(i)] += finite(samples[i]);
            }
            // Averaging keeps the level: channels of 0.6 and 0.2 give 0.4, where a plain sum would
            // grow with the channel count.
            for (auto& sample : mono) sample /= float(channels);
            return Samples::owning(std::move(mono));
        }
        if (buffer.int16ChannelData(0)) {
            std::vector<std::int32_t> sums(std::size_t(n), 0);
            for (std::int64_t channel = 0; channel < channels; ++channel) {
                const std::int16_t* samples = buffer.int16ChannelData(channel);
                for (std::int64_t i = 0; i < n; ++i) sums[std::size_t(i)] += samples[i];
            }
            for (std::int64_t i = 0; i < n; ++i)
                mono[std::size_t(i)] = float(double(sums[std::size_t(i)]) / double(channels) / 32767.0);
            return Samples::owning(std::move(mono));
        }
    }

    auto& converter = converters_[source];
    // Each source keeps its own converter, replaced only when its input format changes.
    if (!converter || !(converter->inputFormat() == format)) converter = AudioConverter::make(format, format_);
    if (!converter) {
        converters_.erase(source);
        return std::nullopt;
    }
    std::optional<PCMBuffer> output;
    if (hasNonFinite(buffer)) {
        const auto copy = cleaned(buffer);
        if (!copy) return std::nullopt;
        output = converter->convert(*copy);
    } else {
        output = converter->convert(buffer);
    }
    if (!output || !output->floatChannelData(0)) return std::nullopt;
    Samples samples;
    samples.count = std::size_t(output->frameLength());
    samples.buffer = std::move(output);
    // Read after the move, so that it points into the buffer samples now holds.
    samples.data = samples.buffer->floatChannelData(0);
    return samples;
}

std::optional<AudioChunk> AudioMixer::take(std::int64_t n)
{
    // A negative n is normal: append() passes one while less than the latency is pending.
    if (n <= 0 || !origin_) return std::nullopt;
    n = std::min(n, pendingCount());
    auto buffer = PCMBuffer::make(format_, n);
    if (!buffer) return std::nullopt;
    buffer->setFrameLength(n);
    std::copy_n(pending(), n, buffer->floatChannelData(0));
    head_ += std::size_t(n);
    if (head_ == samples_.size()) {
        samples_.clear();
        head_ = 0;
    } else if (head_ > samples_.size() - head_) {
        // With 9000 frames handed out and 7000 pending, the 7000 are moved to the front; at 8000
        // and 8000 nothing moves yet.
        samples_.erase(samples_.begin(), samples_.begin() + std::ptrdiff_t(head_));
        head_ = 0;
    }
    const std::int64_t start = *origin_;
    origin_ = saturatingAdd(start, n);
    hasEmitted_ = true;
    return AudioChunk(std::move(*buffer), start);
}

std::vector<AudioChunk> AudioMixer::append(const AudioChunk& chunk, Source source)
{
    const double rate = chunk.buffer.format().sampleRate;
    const double position = std::round(double(chunk.startFrame) / rate * sampleRate);
    // Written as a negated range so that NaN, as from frame 0 at rate 0, is refused too. Frame
    // 48000 at 48 kHz gives position 16000.
    if (!(position >= 0 && position < largestFrame)) return {};
    const auto converted = floats(chunk.buffer, source);
    if (!converted || converted->count == 0) return {};
    const Samples& x = *converted;
    std::int64_t start = std::int64_t(position);
    std::size_t skip = 0;

    std::vector<AudioChunk> out;
    if (!origin_) {
        // With pending sound ending at 16000 and a maxGap_ of 16000, a start of 32000 is still
        // filled with silence and 32001 cuts the stream.
        origin_ = start;
    } else if (saturatingAdd(saturatingAdd(*origin_, pendingCount()), maxGap_) < start) {
        // More than the longest fillable hole after the pending sound: cut the stream there.
        if (auto all = take(pendingCount())) out.push_back(std::move(*all));
        samples_.clear();
        head_ = 0;
        origin_ = start;
    } else if (start < *origin_) {
        const std::int64_t early = *origin_ - start;
        if (hasEmitted_) {
            // That time has been handed out already.
            const auto dropped = std::size_t(std::min<std::int64_t>(early, std::int64_t(x.count)));
            // With origin 1000, a buffer of 300 frames starting at 900 loses its first 100 and is
            // mixed from 1000. One of only 80 frames is skipped whole.
            skip = dropped;
            start += std::int64_t(dropped);
        } else if (early - std::int64_t(x.count) > maxGap_) {
            // Ending more than the longest fillable hole before the pending sound: a start frame
            // that far off would need unbounded silence in front, so the buffer is dropped.
            return out;
        } else {
            samples_.insert(samples_.begin() + std::ptrdiff_t(head_), std::size_t(early), 0.0f);
            origin_ = start;
        }
    }

    if (skip < x.count) {
        // start is not before origin_ here, so the offset cannot be negative. With 500 frames
        // pending, 300 new ones at offset 600 grow the pending sound to 900, and the 100 between
        // stay silent.
        const auto offset = std::size_t(start - *origin_);
        const std::size_t count = x.count - skip;
        if (std::size_t(pendingCount()) < offset + count) samples_.resize(head_ + offset + count, 0.0f);
        addClipped(pending() + offset, x.data + skip, count);
    }
    // With 9000 frames pending and a latency of 8000, the oldest 1000 leave now.
    if (auto ready = take(pendingCount() - latency_)) out.push_back(std::move(*ready));
    return out;
}

// Ignores the latency. origin_ stays at the end of what was handed out, so append() can go on
// afterwards.
std::vector<AudioChunk> AudioMixer::flush()
{
    std::vector<AudioChunk> out;
    if (auto all = take(pendingCount())) out.push_back(std::move(*all));
    return out;
}

} // namespace BrevitorKit
