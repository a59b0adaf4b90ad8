/*
 * Writes PCM buffers to an audio file through FFmpeg, with the container chosen by the file's name
 * and the samples stored uncompressed. The constructor does the setup and writes the header,
 * write() interleaves a buffer into one frame and encodes it, and close() drains the encoder and
 * writes the trailer. In the shared State, opened marks an unfinished file on disk and closed
 * means that no more sound is taken. After a failed write() or close(), it is discard() that
 * removes the file.
 */
#include "BrevitorKit/Platform/Media/AudioFileWriter.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"
#include "BrevitorKit/Platform/Media/MediaError.h"

#include <array>

namespace BrevitorKit {

namespace {

[[noreturn]] void failWith(const std::string& what, int code)
{
    throw MediaError(what + ": " + FFmpeg::errorText(code));
}

} // namespace

struct AudioFileWriter::State {
    std::filesystem::path url;
    // The file has been made at url: a failure must remove it.
    bool opened = false;
    PCMFormat format;
    FFmpeg::OutputContext container;
    FFmpeg::CodecContext encoder;
    FFmpeg::Frame frame;
    FFmpeg::Packet packet;
    // Belongs to container and is freed with it.
    AVStream* stream = nullptr;
    // Frames sent so far, which is also the next timestamp, as the encoder's time base is one
    // frame.
    std::int64_t nextPTS = 0;
    bool closed = false;

    // Sends one frame (none: the end) and writes every packet that comes out.
    void encode(const AVFrame* input)
    {
        // A null frame puts the encoder into draining: it gives out what it still holds and takes
        // no more input.
        int status = avcodec_send_frame(encoder.get(), input);
        if (status < 0) failWith("The sound could not be encoded", status);
        while ((status = avcodec_receive_packet(encoder.get(), packet.get())) == 0) {
            // Writing the header may change the stream's time base. With 1/48000 in the encoder
            // and 1/1000 in the stream, timestamp 48000 becomes 1000.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            status = av_interleaved_write_frame(container.get(), packet.get());
            if (status < 0) failWith("The audio file could not be written", status);
        }
        // EAGAIN means the encoder wants another frame, EOF that it is fully drained; both end the
        // loop normally.
        if (status != AVERROR(EAGAIN) && status != AVERROR_EOF) failWith("The sound could not be encoded", status);
    }

    // Closes the output before removing the file, and ignores a failed removal so that nothing is
    // thrown. Once close() has succeeded opened is false, and the finished file stays.
    void discard()
    {
        closed = true;
        if (container && container->pb) avio_closep(&container->pb);
        if (!opened) return;
        opened = false;
        std::error_code ignored;
        std::filesystem::remove(url, ignored);
    }
};

AudioFileWriter::AudioFileWriter(const std::filesystem::path& url, const PCMFormat& format)
    : state_(std::make_unique<State>())
{
    FFmpeg::quietLogging();
    state_->url = url;
    state_->format = format;
    // The rate test is written as a negation so that a NaN is refused too.
    if (format.channels < 1 || format.channels > 64 || !(format.sampleRate >= 1 && format.sampleRate <= 1'000'000))
        throw MediaError("The audio format can't be written.");

    const std::string address = FFmpeg::fileAddress(url);
    const AVOutputFormat* container = av_guess_format(nullptr, url.filename().string().c_str(), nullptr);
    if (!container) throw MediaError("No audio file type goes with the name " + url.filename().string() + ".");

    // The samples go in as they are; the byte order is whichever the container takes.
    const bool isFloat = format.sample == PCMFormat::Sample::float32;
    const std::array<AVCodecID, 2> candidates = isFloat
        ? std::array<AVCodecID, 2> {AV_CODEC_ID_PCM_F32LE, AV_CODEC_ID_PCM_F32BE}
        : std::array<AVCodecID, 2> {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_PCM_S16BE};
    AVCodecID codecID = AV_CODEC_ID_NONE;
    // Little-endian is tried first. Only an answer of 1 is a yes; 0 and negative values mean
    // unsupported or unknown.
    for (auto candidate : candidates)
        if (avformat_query_codec(container, candidate, FF_COMPLIANCE_NORMAL) == 1) {
            codecID = candidate;
            break;
        }
    if (codecID == AV_CODEC_ID_NONE)
        throw MediaError("A " + std::string(container->name) + " file can't hold this sound format.");

    AVFormatContext* raw = nullptr;
    int status = avformat_alloc_output_context2(&raw, container, nullptr, address.c_str());
    if (status < 0) failWith("The audio file could not be made", status);
    // Held by state_ from here on, so a later throw in this constructor frees it.
    state_->container.reset(raw);

    const AVCodec* codec = avcodec_find_encoder(codecID);
    if (!codec) throw MediaError("No encoder for the audio file.");
    state_->encoder.reset(avcodec_alloc_context3(codec));
    state_->frame.reset(av_frame_alloc());
    state_->packet.reset(av_packet_alloc());
    if (!state_->encoder || !state_->frame || !state_->packet) throw MediaError("Out of memory.");
    auto& encoder = *state_->encoder;
    // The interleaved form of the sample type, which is why write() has to reorder the channels.
    encoder.sample_fmt = isFloat ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_S16;
    encoder.sample_rate = static_cast<int>(format.sampleRate);
    av_channel_layout_default(&encoder.ch_layout, static_cast<int>(format.channels));
    encoder.time_base = AVRational {1, encoder.sample_rate};
    // Has to be set before avcodec_open2: such containers keep the codec's setup data in their
    // header, not in the packets.
    if (state_->container->oformat->flags & AVFMT_GLOBALHEADER) encoder.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((status = avcodec_open2(&encoder, codec, nullptr)) < 0) failWith("The sound could not be encoded", status);

    state_->stream = avformat_new_stream(state_->container.get(), nullptr);
    if (!state_->stream) throw MediaError("Out of memory.");
    state_->stream->time_base = encoder.time_base;
    if ((status = avcodec_parameters_from_context(state_->stream->codecpar, &encoder)) < 0)
        failWith("The audio file could not be made", status);

    AVDictionary* options = nullptr;
    // Only FFmpeg's file protocol may open this address.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    status = avio_open2(&state_->container->pb, address.c_str(), AVIO_FLAG_WRITE, nullptr, &options);
    av_dict_free(&options);
    if (status < 0) failWith("The audio file could not be made", status);
    // From here a file exists on disk; the failures above leave nothing to remove.
    state_->opened = true;
    if ((status = avformat_write_header(state_->container.get(), nullptr)) < 0) {
        // The destructor doesn't run when a constructor throws, so the file has to be removed
        // here.
        state_->discard();
        failWith("The audio file could not be written", status);
    }
}

// Completes a file that is still open. Errors are swallowed here, so a caller who needs to know
// the outcome calls close() first, and one who doesn't want the file calls discard().
AudioFileWriter::~AudioFileWriter()
{
    try {
        close();
    } catch (const MediaError&) {
    }
}

void AudioFileWriter::write(const PCMBuffer& buffer)
{
    auto& state = *state_;
    if (state.closed) throw MediaError("The audio file is already complete.");
    if (!(buffer.format() == state.format)) throw MediaError("The sound is not in the audio file's format.");
    const auto frames = buffer.frameLength();
    // FFmpeg can't allocate a frame of no samples.
    if (frames == 0) return;

    // PCM encoders take interleaved samples.
    AVFrame& frame = *state.frame;
    // Lets go of the last chunk's samples and resets the fields, so the one frame serves every
    // call.
    av_frame_unref(&frame);
    frame.format = state.encoder->sample_fmt;
    frame.sample_rate = state.encoder->sample_rate;
    frame.nb_samples = static_cast<int>(frames);
    int status = av_channel_layout_copy(&frame.ch_layout, &state.encoder->ch_layout);
    // Works out the size from the format, sample count and layout, so those have to be set first.
    if (status >= 0) status = av_frame_get_buffer(&frame, 0);
    if (status < 0) failWith("The sound could not be encoded", status);
    const auto channels = state.format.channels;
    if (state.format.sample == PCMFormat::Sample::float32) {
        auto* out = reinterpret_cast<float*>(frame.data[0]);
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            const float* in = buffer.floatChannelData(channel);
            // In stereo, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
            for (std::int64_t index = 0; index < frames; ++index) out[index * channels + channel] = in[index];
        }
    } else {
        auto* out = reinterpret_cast<std::int16_t*>(frame.data[0]);
        for (std::int64_t channel = 0; channel < channels; ++channel) {
            const std::int16_t* in = buffer.int16ChannelData(channel);
            for (std::int64_t index = 0; index < frames; ++index) out[index * channels + channel] = in[index];
        }
    }
    // Chunks of 480 frames are stamped 0, 480, 960, so the sound runs on without gaps.
    frame.pts = state.nextPTS;
    state.nextPTS += frames;
    state.encode(&frame);
}

void AudioFileWriter::close()
{
    auto& state = *state_;
    if (state.closed) return;
    // Set first, so the destructor doesn't repeat a close that failed. opened stays true until the
    // end, so discard() can still remove the file after such a failure.
    state.closed = true;
    state.encode(nullptr);
    // Comes after the last packet and before the output is closed, because containers such as WAV
    // go back to fill in their sizes.
    const int status = av_write_trailer(state.container.get());
    if (status < 0) failWith("The audio file could not be completed", status);
    avio_closep(&state.container->pb);
    state.opened = false;
}

// Afterwards write() throws, while close() and the destructor do nothing more to the file.
void AudioFileWriter::discard()
{
    state_->discard();
}

} // namespace BrevitorKit
