#include "BrevitorKit/Platform/Media/SoundDecoder.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <limits>
#include <vector>

namespace BrevitorKit {

namespace {

// The longest block handed out, in seconds of output: whatever rate a file claims, a block
// stays small and a stop is seen between two of them.
constexpr double longestBlockSeconds = 1.0;
// How far before a window's start decoding begins, so that the codec has rebuilt what it
// carries from frame to frame (the MP3 bit reservoir, the AAC overlap) by the window's start.
constexpr double windowLeadIn = 0.5;
// Declared sound of at least this length that decodes to nothing is a broken file, not silence.
constexpr double soundThatMustDecode = 0.5;
// How many packets are read, at most, to find the track's first one.
constexpr int packetsToFindTheFirst = 64;

struct ChannelLayout {
    AVChannelLayout layout {};
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
};

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return av_channel_layout_compare(&a, &b) == 0;
}

// Whole frames in `seconds` at `rate`, rounded, within 0...limit; 0 for NaN.
std::int64_t framesIn(double seconds, double rate, std::int64_t limit)
{
    const double frames = std::round(seconds * rate);
    if (!(frames > 0)) return 0;
    return frames >= static_cast<double>(limit) ? limit : static_cast<std::int64_t>(frames);
}

// The samples a packet tells the decoder to drop from the start of its output.
std::int64_t skippedSamples(const AVPacket& packet)
{
    std::size_t size = 0;
    const std::uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    if (!data || size < 4) return 0;
    return static_cast<std::int64_t>(data[0]) | static_cast<std::int64_t>(data[1]) << 8
        | static_cast<std::int64_t>(data[2]) << 16 | static_cast<std::int64_t>(data[3]) << 24;
}

// Gives the reference of a frame or packet back however the step that used it ends.
struct FrameRelease {
    AVFrame* frame;
    ~FrameRelease() { av_frame_unref(frame); }
};
struct PacketRelease {
    AVPacket* packet;
    ~PacketRelease() { av_packet_unref(packet); }
};

} // namespace

// The decoding of one track, as steps: the decoder's next frame, cut to the window, goes
// into the resampler, which hands out bounded blocks until it needs more. Every failure
// throws Failure and ends the reading.
struct SoundDecoder::State {
    struct Failure {};

    // What the blocks are made of.
    int trackIndex = 0;
    PCMFormat decoded;
    PCMFormat output;
    bool averaged = false;
    std::int64_t longestBlock = 1;

    FFmpeg::InputContext format;
    AVStream* stream = nullptr;
    FFmpeg::CodecContext codec;
    FFmpeg::Packet packet;
    FFmpeg::Frame frame;
    // Packets read before decoding began, handed out before any further read.
    std::deque<FFmpeg::Packet> pending;

    // The resampler and the input it was made for.
    FFmpeg::Resampler resampler;
    AVChannelLayout resamplerLayout {};
    int resamplerRate = 0;
    int resamplerFormat = -1;
    // The last block filled the room it had: the resampler may hold more output.
    bool resamplerHoldsMore = false;
    // The channel pointers handed to the resampler, kept from block to block.
    std::vector<const std::uint8_t*> inputChannels;
    std::vector<std::uint8_t*> outputChannels;

    // The file's clock is the container's less clockOffset; the window and the declared
    // sound are in its seconds.
    double clockOffset = 0;
    double windowStart = 0;
    std::optional<double> windowEnd;
    double declaredStart = 0;
    double declaredEnd = 0;

    bool decoderFlushed = false; // the end of the packets has been given to the decoder
    bool inputEnded = false; // nothing more goes into the resampler
    bool resamplerDrained = false;
    bool complete = false;
    // Where a frame without a timestamp starts: just after the one before it.
    std::optional<double> nextInputTime;
    // Output times follow the first sample handed to the resampler, frame for frame.
    std::optional<double> firstOutputTime;
    std::int64_t outputFrames = 0;
    bool producedAny = false;
    int decodeErrors = 0;

    ~State() { av_channel_layout_uninit(&resamplerLayout); }

    // Opening.
    bool openTrack();
    void placeOnClock();
    void setWindow(const std::optional<Window>& window);

    // Reading: one step, which may or may not give a block.
    std::optional<SampleBuffer> step();
    bool receiveFrame();
    void feedDecoder();
    std::optional<SampleBuffer> takeFrame();
    void prepareResampler(const AVFrame& frame);
    std::optional<SampleBuffer> resample(const std::uint8_t* const* input, int count);
    void finish();

    const AVPacket* firstPacketOfTrack();
};

SoundDecoder::SoundDecoder(std::filesystem::path url, int trackIndex, PCMFormat decoded, std::optional<Window> window,
                           bool averaged)
    : url_(std::move(url))
    , trackIndex_(trackIndex)
    , decoded_(decoded)
    , output_(averaged ? PCMFormat {decoded.sampleRate, 1, decoded.sample} : decoded)
    , averaged_(averaged)
    , window_(window)
{
}

SoundDecoder::SoundDecoder(MediaAsset& asset, int trackIndex, PCMFormat decoded, std::optional<Window> window,
                           bool averaged)
    : SoundDecoder(asset.url(), trackIndex, decoded, window, averaged)
{
    if (auto input = asset.releaseInput()) {
        state_ = std::make_unique<State>();
        state_->format = std::move(input->context);
        state_->pending = std::move(input->packets);
    }
}

SoundDecoder::~SoundDecoder() = default;

bool SoundDecoder::startReading()
{
    if (status_ != Status::unknown) return status_ == Status::reading;
    status_ = Status::failed;
    if (decoded_.sample != PCMFormat::Sample::float32 || decoded_.channels < 1 || decoded_.channels > 64
        || !(decoded_.sampleRate >= 1 && decoded_.sampleRate <= 1'000'000))
        return false;

    // A file taken over from its inspection goes on from the packets already read, so that
    // the decoder sees what a fresh open would give.
    auto state = std::move(state_);
    if (!state) {
        state = std::make_unique<State>();
        state->format = FFmpeg::openInput(url_);
    }
    state->trackIndex = trackIndex_;
    state->decoded = decoded_;
    state->output = output_;
    state->averaged = averaged_;
    state->longestBlock = std::max<std::int64_t>(1, static_cast<std::int64_t>(output_.sampleRate * longestBlockSeconds));
    if (!state->openTrack()) return false;
    state->placeOnClock();
    state->setWindow(window_);
    state_ = std::move(state);
    status_ = Status::reading;
    return true;
}

bool SoundDecoder::State::openTrack()
{
    if (!format) return false;
    if (trackIndex < 0 || static_cast<unsigned>(trackIndex) >= format->nb_streams) return false;
    stream = format->streams[trackIndex];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    // The demuxer skips what belongs to other tracks.
    for (unsigned index = 0; index < format->nb_streams; ++index)
        if (static_cast<int>(index) != trackIndex) format->streams[index]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return false;
    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0) return false;
    codec->pkt_timebase = stream->time_base;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
    packet.reset(av_packet_alloc());
    frame.reset(av_frame_alloc());
    return packet && frame;
}

const AVPacket* SoundDecoder::State::firstPacketOfTrack()
{
    for (const auto& read : pending)
        if (read->stream_index == trackIndex) return read.get();
    for (int count = 0; count < packetsToFindTheFirst; ++count) {
        FFmpeg::Packet read(av_packet_alloc());
        if (!read || av_read_frame(format.get(), read.get()) < 0) return nullptr;
        pending.push_back(std::move(read));
        if (pending.back()->stream_index == trackIndex) return pending.back().get();
    }
    return nullptr;
}

void SoundDecoder::State::placeOnClock()
{
    const double timeBase = av_q2d(stream->time_base);
    if (format->iformat->flags & AVFMT_TS_DISCONT) {
        // MPEG streams count from wherever they began.
        if (format->start_time != AV_NOPTS_VALUE) clockOffset = static_cast<double>(format->start_time) / AV_TIME_BASE;
    } else if (const AVPacket* first = firstPacketOfTrack(); first && first->pts == 0 && codec->sample_rate > 0) {
        // A container that starts the track at 0 with the encoder's priming still in it (MP3)
        // has the decoder skip the priming: the sound starts where the priming ends. A track
        // that starts later is a real offset and stays on the clock.
        clockOffset = static_cast<double>(skippedSamples(*first)) / codec->sample_rate;
    }

    // The sound the file declares, to tell a broken file from a silent one.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        declaredStart = stream->start_time != AV_NOPTS_VALUE ? static_cast<double>(stream->start_time) * timeBase : 0;
        declaredEnd = declaredStart + static_cast<double>(stream->duration) * timeBase;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        declaredStart = format->start_time != AV_NOPTS_VALUE ? static_cast<double>(format->start_time) / AV_TIME_BASE : 0;
        declaredEnd = declaredStart + static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    declaredStart -= clockOffset;
    declaredEnd -= clockOffset;
}

void SoundDecoder::State::setWindow(const std::optional<Window>& window)
{
    if (!window) return;
    windowStart = std::max(0.0, window->start.seconds());
    if (window->end) windowEnd = window->end->seconds();
    const double from = windowStart - windowLeadIn;
    if (from <= 0) return;
    // Lands on or before the lead-in's start; what comes before the window is cut off as it
    // is decoded. A file that can't seek is decoded from its start instead.
    const double target = std::floor((from + clockOffset) / av_q2d(stream->time_base));
    if (!(target < 9e18)) {
        // Later than any time the track can hold: there is nothing to read.
        inputEnded = true;
        resamplerDrained = true;
        return;
    }
    if (av_seek_frame(format.get(), trackIndex, static_cast<std::int64_t>(target), AVSEEK_FLAG_BACKWARD) >= 0)
        pending.clear();
}

void SoundDecoder::cancelReading()
{
    if (status_ != Status::reading) return;
    status_ = Status::cancelled;
    state_.reset();
}

std::optional<SoundDecoder::SampleBuffer> SoundDecoder::copyNextSampleBuffer(std::stop_token token)
{
    if (status_ != Status::reading) return std::nullopt;
    try {
        while (!token.stop_requested()) {
            if (auto block = state_->step()) return block;
            if (state_->complete) {
                status_ = Status::completed;
                state_.reset();
                return std::nullopt;
            }
        }
    } catch (const State::Failure&) {
        status_ = Status::failed;
        state_.reset();
    }
    return std::nullopt;
}

std::optional<SoundDecoder::SampleBuffer> SoundDecoder::State::step()
{
    // What the resampler still holds goes out first, a bounded block at a time; after the
    // end of the input, without flushing it again.
    static const std::uint8_t* const noInput[64] = {};
    if (resamplerHoldsMore) return resample(resamplerDrained ? nullptr : noInput, 0);
    // Once nothing more goes in, the resampler gives up its tail, then the reading ends.
    if (inputEnded) {
        if (!resamplerDrained) {
            resamplerDrained = true;
            return resample(nullptr, 0);
        }
        finish();
        return std::nullopt;
    }
    if (receiveFrame()) return takeFrame();
    return std::nullopt;
}

bool SoundDecoder::State::receiveFrame()
{
    const int received = avcodec_receive_frame(codec.get(), frame.get());
    if (received == 0) return true;
    if (received == AVERROR_EOF) {
        inputEnded = true;
    } else if (received == AVERROR_INVALIDDATA) {
        // A damaged frame is skipped, as players do.
        ++decodeErrors;
    } else if (received == AVERROR(EAGAIN)) {
        feedDecoder();
    } else {
        throw Failure();
    }
    return false;
}

void SoundDecoder::State::feedDecoder()
{
    if (decoderFlushed) {
        inputEnded = true;
        return;
    }
    int read = 0;
    if (!pending.empty()) {
        av_packet_move_ref(packet.get(), pending.front().get());
        pending.pop_front();
    } else {
        read = av_read_frame(format.get(), packet.get());
    }
    if (read == AVERROR_EOF) {
        avcodec_send_packet(codec.get(), nullptr);
        decoderFlushed = true;
        return;
    }
    if (read < 0) throw Failure();
    PacketRelease release {packet.get()};
    if (packet->stream_index != trackIndex) return;
    const int sent = avcodec_send_packet(codec.get(), packet.get());
    if (sent == AVERROR_INVALIDDATA)
        ++decodeErrors;
    else if (sent < 0 && sent != AVERROR(EAGAIN))
        throw Failure();
}

std::optional<SoundDecoder::SampleBuffer> SoundDecoder::State::takeFrame()
{
    FrameRelease release {frame.get()};
    const AVFrame& decodedFrame = *frame;
    if (decodedFrame.nb_samples < 1 || decodedFrame.sample_rate < 1) return std::nullopt;
    const double rate = decodedFrame.sample_rate;
    const double time = decodedFrame.best_effort_timestamp != AV_NOPTS_VALUE
        ? static_cast<double>(decodedFrame.best_effort_timestamp) * av_q2d(stream->time_base) - clockOffset
        : nextInputTime.value_or(0);
    nextInputTime = time + decodedFrame.nb_samples / rate;

    // Cut to the window.
    const std::int64_t frames = decodedFrame.nb_samples;
    const std::int64_t skip = time < windowStart ? framesIn(windowStart - time, rate, frames) : 0;
    std::int64_t keep = frames - skip;
    const double keptStart = time + static_cast<double>(skip) / rate;
    if (windowEnd) {
        const auto room = framesIn(*windowEnd - keptStart, rate, frames + 1);
        if (room <= keep) {
            keep = room;
            inputEnded = true;
        }
    }
    if (keep <= 0) return std::nullopt;

    prepareResampler(decodedFrame);
    if (!firstOutputTime) firstOutputTime = keptStart;
    const auto sampleFormat = static_cast<AVSampleFormat>(decodedFrame.format);
    const int bytes = av_get_bytes_per_sample(sampleFormat);
    const int channels = decodedFrame.ch_layout.nb_channels;
    inputChannels.clear();
    if (av_sample_fmt_is_planar(sampleFormat)) {
        for (int channel = 0; channel < channels; ++channel)
            inputChannels.push_back(decodedFrame.extended_data[channel] + skip * bytes);
    } else {
        inputChannels.push_back(decodedFrame.extended_data[0] + skip * bytes * channels);
    }
    // What does not fit in one block stays in the resampler for the next steps.
    return resample(inputChannels.data(), static_cast<int>(keep));
}

void SoundDecoder::State::prepareResampler(const AVFrame& input)
{
    ChannelLayout inputLayout;
    if (input.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inputLayout.layout, input.ch_layout.nb_channels);
    else if (av_channel_layout_copy(&inputLayout.layout, &input.ch_layout) < 0)
        throw Failure();
    if (resampler && input.sample_rate == resamplerRate && input.format == resamplerFormat
        && sameLayout(inputLayout.layout, resamplerLayout))
        return;
    if (inputLayout.layout.nb_channels < 1 || input.sample_rate < 1) throw Failure();

    // The channels the track is decoded to: the same count passes every channel through
    // unchanged, mono goes to every channel at full level (not spread across them), and
    // more channels are mixed down at the usual levels.
    const int inputs = inputLayout.layout.nb_channels;
    const int decodedCount = static_cast<int>(decoded.channels);
    ChannelLayout decodedLayout;
    if (inputs == decodedCount)
        av_channel_layout_copy(&decodedLayout.layout, &inputLayout.layout);
    else
        av_channel_layout_default(&decodedLayout.layout, decodedCount);
    std::vector<double> matrix; // weight of input i in output o at [i + inputs * o]; empty: the default
    if (inputs == 1 && decodedCount > 1) matrix.assign(static_cast<std::size_t>(decodedCount), 1.0);

    ChannelLayout outputLayout;
    if (averaged) {
        // One output channel with the mean of the decoded channels' weights.
        std::vector<double> full(static_cast<std::size_t>(inputs * decodedCount), 0.0);
        if (inputs == decodedCount) {
            for (int channel = 0; channel < inputs; ++channel) full[channel + inputs * channel] = 1.0;
        } else if (!matrix.empty()) {
            full = matrix;
        } else if (swr_build_matrix2(&inputLayout.layout, &decodedLayout.layout, M_SQRT1_2, M_SQRT1_2, 0, INT_MAX, 1,
                                     full.data(), inputs, AV_MATRIX_ENCODING_NONE, nullptr)
                   < 0) {
            throw Failure();
        }
        matrix.assign(static_cast<std::size_t>(inputs), 0.0);
        for (int channel = 0; channel < inputs; ++channel) {
            for (int out = 0; out < decodedCount; ++out) matrix[channel] += full[channel + inputs * out];
            matrix[channel] /= decodedCount;
        }
        av_channel_layout_default(&outputLayout.layout, 1);
    } else {
        av_channel_layout_copy(&outputLayout.layout, &decodedLayout.layout);
    }

    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &outputLayout.layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(output.sampleRate),
                            &inputLayout.layout, static_cast<AVSampleFormat>(input.format), input.sample_rate, 0,
                            nullptr)
        < 0)
        throw Failure();
    FFmpeg::Resampler made(raw);
    if (!matrix.empty() && swr_set_matrix(made.get(), matrix.data(), inputs) < 0) throw Failure();
    if (swr_init(made.get()) < 0) throw Failure();
    resampler = std::move(made);
    resamplerRate = input.sample_rate;
    resamplerFormat = input.format;
    av_channel_layout_uninit(&resamplerLayout);
    av_channel_layout_copy(&resamplerLayout, &inputLayout.layout);
}

std::optional<SoundDecoder::SampleBuffer> SoundDecoder::State::resample(const std::uint8_t* const* input, int count)
{
    resamplerHoldsMore = false;
    if (!resampler) return std::nullopt;
    const int capacity
        = static_cast<int>(std::min<std::int64_t>(swr_get_out_samples(resampler.get(), count), longestBlock));
    if (capacity <= 0) return std::nullopt;
    auto buffer = PCMBuffer::make(output, capacity);
    if (!buffer) return std::nullopt;
    outputChannels.resize(static_cast<std::size_t>(output.channels));
    for (std::int64_t channel = 0; channel < output.channels; ++channel)
        outputChannels[channel] = reinterpret_cast<std::uint8_t*>(buffer->floatChannelData(channel));
    const int made = swr_convert(resampler.get(), outputChannels.data(), capacity,
                                 const_cast<const std::uint8_t**>(input), count);
    if (made < 0) throw Failure();
    resamplerHoldsMore = made == capacity;
    if (made == 0) return std::nullopt;
    buffer->setFrameLength(made);
    const double time = *firstOutputTime + static_cast<double>(outputFrames) / output.sampleRate;
    outputFrames += made;
    producedAny = true;
    return SampleBuffer {std::move(*buffer), time};
}

void SoundDecoder::State::finish()
{
    complete = true;
    if (producedAny) return;
    // Undecodable from the first packet to the last is a failure, not silence; so is a file
    // that declares sound in the window and yields none.
    if (decodeErrors > 0) throw Failure();
    const double covered = std::min(declaredEnd, windowEnd.value_or(declaredEnd)) - std::max(declaredStart, windowStart);
    if (covered >= soundThatMustDecode) throw Failure();
}

} // namespace BrevitorKit
