#pragma once

// The FFmpeg side of the media layer: owning handles for its objects and the few helpers
// every media class shares. Only Platform/Media includes this file.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/encryption_info.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <deque>
#include <filesystem>
#include <memory>
#include <string>

namespace BrevitorKit::FFmpeg {

struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct OutputCloser {
    void operator()(AVFormatContext* context) const
    {
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE)) avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ResamplerFreer {
    void operator()(SwrContext* context) const { swr_free(&context); }
};

using InputContext = std::unique_ptr<AVFormatContext, InputCloser>;
using OutputContext = std::unique_ptr<AVFormatContext, OutputCloser>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;
using Frame = std::unique_ptr<AVFrame, FrameFreer>;
using Packet = std::unique_ptr<AVPacket, PacketFreer>;
using Resampler = std::unique_ptr<SwrContext, ResamplerFreer>;

// A file opened for reading and the packets already read from it, in order, that its reader
// has yet to see.
struct OpenedInput {
    InputContext context;
    std::deque<Packet> packets;
};

// Keeps FFmpeg's own log quiet; every entry point of the media layer calls it first.
void quietLogging();

// The address FFmpeg is given for a local file: always through the file protocol, so that a
// name that looks like another protocol ("http:", "concat:", "pipe:") stays a file name.
std::string fileAddress(const std::filesystem::path& path);

// Opens a local media file and reads its stream information; none when that fails. Only the
// file protocol may be used, also by formats that name further files.
InputContext openInput(const std::filesystem::path& path);

// FFmpeg's description of an error code.
std::string errorText(int code);

} // namespace BrevitorKit::FFmpeg
