/*
 * Converts PCM buffers between sample rates, channel counts and sample types with FFmpeg's
 * resampler. make() checks both formats and sets the resampler up; convert() then points it at
 * each channel's samples and lets it write straight into a new buffer. The resampler carries sound
 * over from call to call, so the chunks of one source must go through one converter in order.
 */
#include "BrevitorKit/Platform/Media/AudioConverter.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"

#include <cmath>
#include <limits>

namespace BrevitorKit {

namespace {

// Planar formats, because the buffers are read and filled through one pointer per channel.
AVSampleFormat planar(PCMFormat::Sample sample)
{
    return sample == PCMFormat::Sample::float32 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16P;
}

bool usable(const PCMFormat& format)
{
    return format.channels >= 1 && format.channels <= 64 && std::isfinite(format.sampleRate)
        && format.sampleRate >= 1 && format.sampleRate <= std::numeric_limits<int>::max();
}

} // namespace

std::unique_ptr<AudioConverter> AudioConverter::make(const PCMFormat& input, const PCMFormat& output)
{
    if (!usable(input) || !usable(output)) return nullptr;
    FFmpeg::quietLogging();
    AVChannelLayout inputLayout{}, outputLayout{};
    av_channel_layout_default(&inputLayout, static_cast<int>(input.channels));
    av_channel_layout_default(&outputLayout, static_cast<int>(output.channels));
    SwrContext* raw = nullptr;
    const int made = swr_alloc_set_opts2(&raw, &outputLayout, planar(output.sample),
        static_cast<int>(output.sampleRate), &inputLayout, planar(input.sample), static_cast<int>(input.sampleRate), 0,
        nullptr);
    // The resampler has its own copies of the layouts by now.
    av_channel_layout_uninit(&inputLayout);
    av_channel_layout_uninit(&outputLayout);
    // Owned before the checks, so a resampler that fails to start is freed on return.
    FFmpeg::Resampler resampler(raw);
    if (made < 0 || !resampler || swr_init(resampler.get()) < 0) return nullptr;
    return std::unique_ptr<AudioConverter>(new AudioConverter(input, output, resampler.release()));
}

AudioConverter::AudioConverter(const PCMFormat& input, const PCMFormat& output, SwrContext* resampler)
    : input_(input)
    , output_(output)
    , resampler_(resampler)
{
}

AudioConverter::~AudioConverter() { swr_free(&resampler_); }

std::optional<PCMBuffer> AudioConverter::convert(const PCMBuffer& buffer)
{
    if (!(buffer.format() == input_)) return std::nullopt;
    const std::int64_t frames = buffer.frameLength();
    if (frames > std::numeric_limits<int>::max() / 2) return std::nullopt;
    // 1024 frames from 44100 to 48000 Hz give 1114 + 16 = 1130; the spare frames leave room for
    // the cut-off fraction and for sound held back earlier.
    const auto capacity = static_cast<std::int64_t>(static_cast<double>(frames) * output_.sampleRate / input_.sampleRate) + 16;
    auto converted = PCMBuffer::make(output_, capacity);
    if (!converted) return std::nullopt;
    // No input at all would ask the resampler to flush what it holds back.
    if (frames == 0) return converted;

    std::vector<const std::uint8_t*> inputs(static_cast<std::size_t>(input_.channels));
    if (input_.sample == PCMFormat::Sample::float32) {
        // Sized once before the loop, as inputs keeps pointers into these vectors until
        // swr_convert has run.
        cleaned_.resize(inputs.size());
        for (std::size_t channel = 0; channel < inputs.size(); ++channel) {
            const float* samples = buffer.floatChannelData(static_cast<std::int64_t>(channel));
            auto& clean = cleaned_[channel];
            clean.resize(static_cast<std::size_t>(frames));
            for (std::int64_t i = 0; i < frames; ++i) {
                const float sample = samples[i];
                // When rates differ, one non-finite sample would spread through the filter to its
                // neighbours, even into the next chunk.
                clean[static_cast<std::size_t>(i)] = std::isnan(sample) ? 0.0f
                    : std::isinf(sample)                                ? (sample > 0 ? 1.0f : -1.0f)
                                                                        : sample;
            }
            inputs[channel] = reinterpret_cast<const std::uint8_t*>(clean.data());
        }
    } else {
        // Integers are always finite, so the buffer's own samples are read without a copy.
        for (std::size_t channel = 0; channel < inputs.size(); ++channel)
            inputs[channel] = reinterpret_cast<const std::uint8_t*>(buffer.int16ChannelData(static_cast<std::int64_t>(channel)));
    }

    std::vector<std::uint8_t*> outputs(static_cast<std::size_t>(output_.channels));
    for (std::size_t channel = 0; channel < outputs.size(); ++channel) {
        const auto index = static_cast<std::int64_t>(channel);
        outputs[channel] = output_.sample == PCMFormat::Sample::float32
            ? reinterpret_cast<std::uint8_t*>(converted->floatChannelData(index))
            : reinterpret_cast<std::uint8_t*>(converted->int16ChannelData(index));
    }
    // A capacity the resampler can't fill now stays in it for the next chunk.
    const int made = swr_convert(resampler_, outputs.data(), static_cast<int>(capacity),
        inputs.data(), static_cast<int>(frames));
    if (made < 0) return std::nullopt;
    // Often fewer frames than the capacity, and possibly none while the filter is still filling.
    converted->setFrameLength(made);
    return converted;
}

} // namespace BrevitorKit
