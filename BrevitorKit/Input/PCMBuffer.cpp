/*
 * Builds and addresses blocks of non-interleaved sound. The factory checks the format and the size
 * before the private constructor allocates, so the constructor multiplies without checks of its
 * own. All channels share one vector, laid end to end, and the channel accessors hand out pointers
 * into it.
 */
#include "BrevitorKit/Input/PCMBuffer.h"

#include <cmath>
#include <algorithm>
#include <stdexcept>
#include <utility>

namespace BrevitorKit {

namespace {
// A quarter of a gigasample: far beyond any decoded block, small enough to never overflow.
constexpr std::int64_t maximumSamples = std::int64_t{1} << 28;
} // namespace

std::optional<PCMBuffer> PCMBuffer::make(const PCMFormat& format, std::int64_t frameCapacity)
{
    if (format.channels < 1 || !std::isfinite(format.sampleRate) || format.sampleRate <= 0) return std::nullopt;
    if (frameCapacity < 0 || format.channels > maximumSamples) return std::nullopt;
    // Dividing instead of multiplying keeps the check itself from overflowing: with 2 channels, at
    // most 134217728 frames pass.
    if (frameCapacity > 0 && format.channels > maximumSamples / frameCapacity) return std::nullopt;
    return PCMBuffer(format, frameCapacity);
}

PCMBuffer::PCMBuffer(const PCMFormat& format, std::int64_t frameCapacity)
    : format_(format)
    , frameCapacity_(frameCapacity)
{
    // Never empty, so that a buffer of no frames still offers its sample arrays.
    const auto samples = std::max<std::size_t>(static_cast<std::size_t>(format.channels * frameCapacity), 1);
    // Only the vector of the format's sample type is filled, with zeros, so a new buffer is
    // silent. The other vector stays empty.
    if (format.sample == PCMFormat::Sample::float32)
        floats_.resize(samples);
    else
        int16s_.resize(samples);
}

void PCMBuffer::setFrameLength(std::int64_t frames)
{
    if (frames < 0 || frames > frameCapacity_) throw std::out_of_range("frame length beyond the buffer's capacity");
    frameLength_ = frames;
}

float* PCMBuffer::floatChannelData(std::int64_t channel)
{
    return const_cast<float*>(std::as_const(*this).floatChannelData(channel));
}

const float* PCMBuffer::floatChannelData(std::int64_t channel) const
{
    if (format_.sample != PCMFormat::Sample::float32 || channel < 0 || channel >= format_.channels) return nullptr;
    // Channels are spaced by capacity, not by valid length, so setFrameLength moves no samples:
    // with a capacity of 4, channel 1 starts at sample 4.
    return floats_.data() + channel * frameCapacity_;
}

std::int16_t* PCMBuffer::int16ChannelData(std::int64_t channel)
{
    return const_cast<std::int16_t*>(std::as_const(*this).int16ChannelData(channel));
}

const std::int16_t* PCMBuffer::int16ChannelData(std::int64_t channel) const
{
    if (format_.sample != PCMFormat::Sample::int16 || channel < 0 || channel >= format_.channels) return nullptr;
    return int16s_.data() + channel * frameCapacity_;
}

} // namespace BrevitorKit
