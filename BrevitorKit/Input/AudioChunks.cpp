#include "BrevitorKit/Input/AudioChunks.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/AudioExtractor.h"
#include "BrevitorKit/Input/BatchHandOver.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Input/PCMConversion.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"
#include "BrevitorKit/Platform/Media/SoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

namespace BrevitorKit {

namespace {

// The bytes of sound that wake a waiting consumer (four seconds of the speech format): a chunk
// is some twenty milliseconds of sound, and waking for each would cost more than decoding it.
constexpr std::size_t batchBytes = 256 * 1024;
// The bytes of sound the reader decodes ahead of the consumer, at most (and one chunk, of a
// second at most): enough to ride out a consumer that is slow to be woken on a busy machine,
// little enough that memory stays flat however long the file is.
constexpr std::size_t readAheadBytes = 1024 * 1024;

// Window bounds are media times on this timescale.
constexpr std::int32_t windowTimescale = 48000;

// Saturates far beyond any file's length (about three million years), so that a bound of
// any size stays a bound.
MediaTime windowTime(double seconds)
{
    constexpr double limit = static_cast<double>(std::int64_t {1} << 62);
    return {static_cast<std::int64_t>(std::clamp(std::round(seconds * windowTimescale), -limit, limit)),
            windowTimescale};
}

// The frame at `seconds` (raised to 0) on a clock of `rate`; 0 for a time that is not finite.
std::int64_t frameAt(double seconds, double rate)
{
    constexpr double limit = static_cast<double>(std::int64_t {1} << 62);
    const double frame = std::round(std::max(seconds, 0.0) * rate);
    return std::isfinite(frame) ? static_cast<std::int64_t>(std::min(frame, limit)) : 0;
}

// The bytes of sound a chunk holds.
std::size_t weight(const AudioChunk& chunk)
{
    const auto& format = chunk.buffer.format();
    const std::size_t bytes = format.sample == PCMFormat::Sample::float32 ? 4 : 2;
    return static_cast<std::size_t>(chunk.buffer.frameLength()) * static_cast<std::size_t>(format.channels) * bytes;
}

} // namespace

// The decoding state of one file. Decoding runs on the reader's own thread, one chunk
// after the other, ahead of the consumer by at most readAheadBytes of sound, handed over in
// batches.
class AudioChunks::Reader {
public:
    static std::unique_ptr<Reader> open(const AudioChunks& sequence)
    {
        const std::string name = fileName(sequence.url.string());
        MediaAsset asset(sequence.url);
        const SoundTrack track = AudioExtractor::audioTracks(asset, name).front();

        std::optional<SoundDecoder::Window> window;
        if (sequence.timeRange) {
            window = SoundDecoder::Window {windowTime(std::max(sequence.timeRange->lowerBound, 0.0)), std::nullopt};
            if (std::isfinite(sequence.timeRange->upperBound))
                window->end = windowTime(sequence.timeRange->upperBound);
        }
        // A mono target is decoded to at most 2 channels (more are mixed down to 2 first)
        // and averaged by the conversion; any other target is decoded to its own count.
        const auto& target = sequence.format;
        const auto trackChannels = channelCount(track);
        const std::int64_t decodeChannels = target.channels == 1 ? (trackChannels < 2 ? 1 : 2) : target.channels;
        const auto decoded = PCMFormat::decodeSettings(target.sampleRate, decodeChannels);
        // The mean for a mono target is taken while resampling, so one channel is resampled
        // instead of two; the conversion then gets one channel.
        const bool averaged = target.channels == 1 && decodeChannels == 2;

        // The decoder takes over the file the asset opened: a long MP4's index is large, and
        // building it a second time would raise the peak memory of the read.
        auto decoder = std::make_unique<SoundDecoder>(asset, track.index, decoded, window, averaged);
        if (!decoder->startReading()) throw InputError::unreadableMedia(name);
        return std::unique_ptr<Reader>(new Reader(name, target, std::move(decoder)));
    }

    static std::int64_t channelCount(const SoundTrack& track)
    {
        if (track.formatChannelCounts.empty()) return 1;
        return *std::max_element(track.formatChannelCounts.begin(), track.formatChannelCounts.end());
    }

    ~Reader()
    {
        thread_.request_stop();
        channel_.cancel();
    }

    std::optional<AudioChunk> next(std::stop_token token) { return channel_.receive(token); }

private:
    Reader(std::string name, const PCMFormat& format, std::unique_ptr<SoundDecoder> decoder)
        : name_(std::move(name))
        , format_(format)
        , decoder_(std::move(decoder))
        , thread_([this](std::stop_token stop) { run(stop); })
    {
    }

    void run(std::stop_token stop)
    {
        try {
            while (auto chunk = readNext(stop)) {
                const auto bytes = weight(*chunk);
                if (!channel_.send(std::move(*chunk), bytes, stop)) break;
            }
            channel_.finish();
        } catch (const Cancelled&) {
        } catch (...) {
            channel_.finish(std::current_exception());
        }
        decoder_->cancelReading();
        channel_.finish();
    }

    std::optional<AudioChunk> readNext(std::stop_token stop)
    {
        while (true) {
            auto sample = decoder_->copyNextSampleBuffer(stop);
            if (!sample) {
                throwIfCancelled(stop);
                if (decoder_->status() == SoundDecoder::Status::failed) throw InputError::unreadableMedia(name_);
                return std::nullopt;
            }
            const auto frames = sample->buffer.frameLength();
            if (frames < 1) continue;
            const double time = sample->presentationTime;
            auto converted = PCMConversion::convert(std::move(sample->buffer), format_);
            if (!converted) throw InputError::unreadableMedia(name_);
            // Only the first chunk takes its place from the file's clock; the rest follow on
            // without gaps.
            const std::int64_t start = nextFrame_.value_or(frameAt(time, format_.sampleRate));
            nextFrame_ = start + frames;
            return AudioChunk(std::move(*converted), start);
        }
    }

    const std::string name_;
    const PCMFormat format_;
    std::unique_ptr<SoundDecoder> decoder_;
    // Read and written on the reader thread only.
    std::optional<std::int64_t> nextFrame_;
    BatchHandOver<AudioChunk> channel_ {batchBytes, readAheadBytes};
    // Last, so that it starts after everything it uses and is joined before they go.
    std::jthread thread_;
};

AudioChunks::AudioChunks(std::filesystem::path url, PCMFormat format, std::optional<TimeRange> timeRange)
    : url(std::move(url))
    , format(format)
    , timeRange(timeRange)
{
    if (timeRange && (std::isnan(timeRange->lowerBound) || std::isnan(timeRange->upperBound)))
        throw std::invalid_argument("A time range to read has a bound that is not a number.");
}

AudioChunks::Iterator::Iterator(AudioChunks sequence) : sequence_(std::move(sequence)) {}

AudioChunks::Iterator::~Iterator() = default;
AudioChunks::Iterator::Iterator(Iterator&&) noexcept = default;
AudioChunks::Iterator& AudioChunks::Iterator::operator=(Iterator&&) noexcept = default;

std::optional<AudioChunk> AudioChunks::Iterator::next(std::stop_token token)
{
    if (finished_) return std::nullopt;
    try {
        if (!reader_) reader_ = Reader::open(sequence_);
        throwIfCancelled(token);
        auto chunk = reader_->next(token);
        if (!chunk) {
            finished_ = true;
            reader_.reset();
        }
        return chunk;
    } catch (...) {
        // Dropping the reader stops its thread and the decoding.
        finished_ = true;
        reader_.reset();
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
}

} // namespace BrevitorKit
