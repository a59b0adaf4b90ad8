#include "BrevitorKit/Platform/Media/SoundDecoder.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <deque>
#include <vector>

namespace BrevitorKit {

namespace {

struct ChannelLayout {
    AVChannelLayout layout {};
    ~ChannelLayout() { av_channel_layout_uninit(&layout); }
};

} // namespace

struct SoundDecoder::State {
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

    // Where the file's timeline starts in the container's clock (MP3 counts from after the
    // encoder's delay, MPEG streams from wherever they began): times are given from there.
    double timelineStart = 0;
    double windowStart = 0;
    std::optional<double> windowEnd;

    bool decoderFlushed = false; // the end of the packets has been given to the decoder
    bool inputEnded = false; // nothing more goes into the resampler
    bool resamplerDrained = false;
    // Where a frame without a timestamp starts: just after the one before it.
    std::optional<double> nextInputTime;
    // Output times follow the first sample handed to the resampler, frame for frame.
    std::optional<double> firstOutputTime;
    std::int64_t outputFrames = 0;
    bool producedAny = false;
    int decodeErrors = 0;

    ~State() { av_channel_layout_uninit(&resamplerLayout); }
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
    if (!state->format) return false;
    if (trackIndex_ < 0 || static_cast<unsigned>(trackIndex_) >= state->format->nb_streams) return false;
    state->stream = state->format->streams[trackIndex_];
    if (state->stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) return false;
    // The demuxer skips what belongs to other tracks.
    for (unsigned index = 0; index < state->format->nb_streams; ++index)
        if (static_cast<int>(index) != trackIndex_) state->format->streams[index]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(state->stream->codecpar->codec_id);
    if (!decoder) return false;
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec || avcodec_parameters_to_context(state->codec.get(), state->stream->codecpar) < 0) return false;
    state->codec->pkt_timebase = state->stream->time_base;
    if (avcodec_open2(state->codec.get(), decoder, nullptr) < 0) return false;
    state->packet.reset(av_packet_alloc());
    state->frame.reset(av_frame_alloc());
    if (!state->packet || !state->frame) return false;

    if (state->format->start_time != AV_NOPTS_VALUE)
        state->timelineStart = static_cast<double>(state->format->start_time) / AV_TIME_BASE;
    if (window_) {
        state->windowStart = std::max(0.0, window_->start.seconds());
        if (window_->end) state->windowEnd = window_->end->seconds();
        if (state->windowStart > 0) {
            // Lands on or before the window's start; the samples before it are cut off below.
            // A file that can't seek is decoded from its start instead.
            const auto target = av_rescale_q(window_->start.value, AVRational {1, window_->start.timescale},
                                             state->stream->time_base)
                + av_rescale_q(state->format->start_time == AV_NOPTS_VALUE ? 0 : state->format->start_time,
                               AV_TIME_BASE_Q, state->stream->time_base);
            if (av_seek_frame(state->format.get(), trackIndex_, target, AVSEEK_FLAG_BACKWARD) >= 0)
                state->pending.clear();
        }
    }
    state_ = std::move(state);
    status_ = Status::reading;
    return true;
}

void SoundDecoder::cancelReading()
{
    if (status_ != Status::reading) return;
    status_ = Status::cancelled;
    state_.reset();
}

namespace {

bool sameLayout(const AVChannelLayout& a, const AVChannelLayout& b)
{
    return av_channel_layout_compare(&a, &b) == 0;
}

} // namespace

std::optional<SoundDecoder::SampleBuffer> SoundDecoder::copyNextSampleBuffer(std::stop_token token)
{
    if (status_ != Status::reading) return std::nullopt;
    State& state = *state_;

    const auto fail = [&] {
        status_ = Status::failed;
        state_.reset();
        return std::nullopt;
    };

    // Runs the resampler over `count` input frames (none: drains it); none when it has
    // nothing to give yet.
    const auto resample = [&](const std::uint8_t** input, int count) -> std::optional<SampleBuffer> {
        if (!state.resampler) return std::nullopt;
        const int capacity = swr_get_out_samples(state.resampler.get(), count);
        if (capacity <= 0) return std::nullopt;
        auto buffer = PCMBuffer::make(output_, capacity);
        if (!buffer) return std::nullopt;
        std::vector<std::uint8_t*> channels(static_cast<std::size_t>(output_.channels));
        for (std::int64_t channel = 0; channel < output_.channels; ++channel)
            channels[channel] = reinterpret_cast<std::uint8_t*>(buffer->floatChannelData(channel));
        const int made = swr_convert(state.resampler.get(), channels.data(), capacity, input, count);
        if (made < 0) {
            status_ = Status::failed;
            return std::nullopt;
        }
        if (made == 0) return std::nullopt;
        buffer->setFrameLength(made);
        const double time = *state.firstOutputTime + static_cast<double>(state.outputFrames) / output_.sampleRate;
        state.outputFrames += made;
        state.producedAny = true;
        return SampleBuffer {std::move(*buffer), time};
    };

    // Makes (or remakes, when the track's layout changes) the resampler for this frame.
    const auto prepareResampler = [&](const AVFrame& frame) {
        ChannelLayout input;
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&input.layout, frame.ch_layout.nb_channels);
        else if (av_channel_layout_copy(&input.layout, &frame.ch_layout) < 0)
            return false;
        if (state.resampler && frame.sample_rate == state.resamplerRate && frame.format == state.resamplerFormat
            && sameLayout(input.layout, state.resamplerLayout))
            return true;
        if (input.layout.nb_channels < 1 || frame.sample_rate < 1) return false;

        // The channels the track is decoded to: the same count passes every channel through
        // unchanged, mono goes to every channel at full level (not spread across them), and
        // more channels are mixed down at the usual levels.
        const int inputs = input.layout.nb_channels;
        const int decodedCount = static_cast<int>(decoded_.channels);
        ChannelLayout decoded;
        if (inputs == decodedCount)
            av_channel_layout_copy(&decoded.layout, &input.layout);
        else
            av_channel_layout_default(&decoded.layout, decodedCount);
        std::vector<double> matrix; // weight of input i in output o at [i + inputs * o]; empty: the default
        if (inputs == 1 && decodedCount > 1) matrix.assign(static_cast<std::size_t>(decodedCount), 1.0);

        ChannelLayout output;
        if (averaged_) {
            // One output channel with the mean of the decoded channels' weights.
            std::vector<double> full(static_cast<std::size_t>(inputs * decodedCount), 0.0);
            if (inputs == decodedCount) {
                for (int channel = 0; channel < inputs; ++channel) full[channel + inputs * channel] = 1.0;
            } else if (!matrix.empty()) {
                full = matrix;
            } else if (swr_build_matrix2(&input.layout, &decoded.layout, M_SQRT1_2, M_SQRT1_2, 0, INT_MAX, 1,
                                         full.data(), inputs, AV_MATRIX_ENCODING_NONE, nullptr)
                       < 0) {
                return false;
            }
            matrix.assign(static_cast<std::size_t>(inputs), 0.0);
            for (int channel = 0; channel < inputs; ++channel) {
                for (int out = 0; out < decodedCount; ++out) matrix[channel] += full[channel + inputs * out];
                matrix[channel] /= decodedCount;
            }
            av_channel_layout_default(&output.layout, 1);
        } else {
            av_channel_layout_copy(&output.layout, &decoded.layout);
        }

        SwrContext* raw = nullptr;
        if (swr_alloc_set_opts2(&raw, &output.layout, AV_SAMPLE_FMT_FLTP, static_cast<int>(output_.sampleRate),
                                &input.layout, static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0,
                                nullptr)
            < 0)
            return false;
        FFmpeg::Resampler resampler(raw);
        if (!matrix.empty() && swr_set_matrix(resampler.get(), matrix.data(), inputs) < 0) return false;
        if (swr_init(resampler.get()) < 0) return false;
        state.resampler = std::move(resampler);
        state.resamplerRate = frame.sample_rate;
        state.resamplerFormat = frame.format;
        av_channel_layout_uninit(&state.resamplerLayout);
        av_channel_layout_copy(&state.resamplerLayout, &input.layout);
        return true;
    };

    // Hands one decoded frame, cut to the window, to the resampler.
    const auto take = [&](const AVFrame& frame) -> std::optional<SampleBuffer> {
        if (frame.nb_samples < 1 || frame.sample_rate < 1) return std::nullopt;
        const double rate = frame.sample_rate;
        const double time = frame.best_effort_timestamp != AV_NOPTS_VALUE
            ? static_cast<double>(frame.best_effort_timestamp) * av_q2d(state.stream->time_base) - state.timelineStart
            : state.nextInputTime.value_or(0);
        state.nextInputTime = time + frame.nb_samples / rate;

        std::int64_t skip = 0;
        if (time < state.windowStart)
            skip = std::min<std::int64_t>(frame.nb_samples, std::llround((state.windowStart - time) * rate));
        std::int64_t keep = frame.nb_samples - skip;
        const double keptStart = time + static_cast<double>(skip) / rate;
        if (state.windowEnd) {
            const auto room = std::llround((*state.windowEnd - keptStart) * rate);
            if (room <= keep) {
                keep = std::max<std::int64_t>(room, 0);
                state.inputEnded = true;
            }
        }
        if (keep <= 0) return std::nullopt;
        if (!prepareResampler(frame)) {
            status_ = Status::failed;
            return std::nullopt;
        }
        if (!state.firstOutputTime) state.firstOutputTime = keptStart;

        const auto format = static_cast<AVSampleFormat>(frame.format);
        const int bytes = av_get_bytes_per_sample(format);
        const int channels = frame.ch_layout.nb_channels;
        std::vector<const std::uint8_t*> input;
        if (av_sample_fmt_is_planar(format)) {
            for (int channel = 0; channel < channels; ++channel)
                input.push_back(frame.extended_data[channel] + skip * bytes);
        } else {
            input.push_back(frame.extended_data[0] + skip * bytes * channels);
        }
        return resample(input.data(), static_cast<int>(keep));
    };

    while (!token.stop_requested()) {
        if (state.inputEnded) {
            if (!state.resamplerDrained) {
                state.resamplerDrained = true;
                auto tail = resample(nullptr, 0);
                if (status_ == Status::failed) return fail();
                if (tail) return tail;
            }
            // Undecodable from the first packet to the last is a failure, not silence.
            if (!state.producedAny && state.decodeErrors > 0) return fail();
            status_ = Status::completed;
            state_.reset();
            return std::nullopt;
        }

        const int received = avcodec_receive_frame(state.codec.get(), state.frame.get());
        if (received == 0) {
            auto buffer = take(*state.frame);
            av_frame_unref(state.frame.get());
            if (status_ == Status::failed) return fail();
            if (buffer) return buffer;
            continue;
        }
        if (received == AVERROR_EOF) {
            state.inputEnded = true;
            continue;
        }
        if (received != AVERROR(EAGAIN)) {
            // A damaged frame is skipped, as players do; anything else ends the reading.
            if (received != AVERROR_INVALIDDATA) return fail();
            ++state.decodeErrors;
            continue;
        }

        if (state.decoderFlushed) {
            state.inputEnded = true;
            continue;
        }
        int read = 0;
        if (!state.pending.empty()) {
            av_packet_move_ref(state.packet.get(), state.pending.front().get());
            state.pending.pop_front();
        } else {
            read = av_read_frame(state.format.get(), state.packet.get());
        }
        if (read == AVERROR_EOF) {
            avcodec_send_packet(state.codec.get(), nullptr);
            state.decoderFlushed = true;
            continue;
        }
        if (read < 0) return fail();
        if (state.packet->stream_index == trackIndex_) {
            const int sent = avcodec_send_packet(state.codec.get(), state.packet.get());
            if (sent == AVERROR_INVALIDDATA)
                ++state.decodeErrors;
            else if (sent < 0 && sent != AVERROR(EAGAIN)) {
                av_packet_unref(state.packet.get());
                return fail();
            }
        }
        av_packet_unref(state.packet.get());
    }
    return std::nullopt;
}

} // namespace BrevitorKit
