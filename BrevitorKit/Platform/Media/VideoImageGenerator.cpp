/*
 * Serves still pictures from a video track by keeping two decoded pictures, the last one at or
 * before the asked time and the one after it, and moving that pair forward through the track. A
 * request first decides whether to seek, then decodes until the later picture lies past the asked
 * time, then picks one of the two and converts it to a scaled, turned BGRA image. Packets kept
 * from an asset's inspection are decoded before more are read from the file. Position, flags and
 * pictures live in one State, which is reset after each successful seek.
 */
#include "BrevitorKit/Platform/Media/VideoImageGenerator.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"
#include "BrevitorKit/Platform/Media/MediaError.h"

extern "C" {
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace BrevitorKit {

namespace {

// Damaged frames or packets in a row after which a decoder that makes no headway counts as done.
constexpr int mostFruitlessSteps = 4096;
// Time stamps this close count as the same time, whatever rounding their time bases bring.
constexpr double sameTime = 1e-6;

// How a decoded picture is turned to be shown: the display matrix taken to the nearest of
// the eight quarter turns and mirrorings. A matrix that is not one of them (skewed, zero,
// scaled) leans to the nearest.
struct Orientation {
    bool transpose = false;
    bool flipX = false;
    bool flipY = false;

    bool identity() const { return !transpose && !flipX && !flipY; }
};

// The matrix maps a source point (p, q) to (a·p + c·q, b·p + d·q) on the display.
Orientation orientation(const AVStream* stream)
{
    std::size_t size = 0;
    const std::uint8_t* data = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!data || size < 9 * sizeof(std::int32_t)) return {};
    std::int32_t matrix[9];
    std::memcpy(matrix, data, sizeof matrix);
    const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    Orientation turned;
    // Only signs and relative sizes count, so the matrix's fixed-point scale needs no undoing.
    // With a = d = 0, b = 1, c = -1 the else branch gives a transpose with flipX, a quarter turn
    // clockwise; a tie, an all-zero matrix included, stays untransposed.
    if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c)) {
        turned.flipX = a < 0;
        turned.flipY = d < 0;
    } else {
        turned.transpose = true;
        turned.flipX = c < 0;
        turned.flipY = b < 0;
    }
    return turned;
}

bool isCoverPicture(const AVStream* stream) { return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

} // namespace

struct VideoImageGenerator::State {
    Options options;
    FFmpeg::InputContext format;
    // What the inspection read and the decoder has yet to see.
    std::deque<FFmpeg::Packet> waiting;
    AVStream* stream = nullptr;
    int index = -1;
    double timeBase = 0;
    // Seconds subtracted from a time stamp to put it on the file's clock.
    double clockOffset = 0;
    double nominalFrameSeconds = 0;
    bool indexed = false;
    Orientation turn;
    FFmpeg::CodecContext codec;

    FFmpeg::Packet packet {av_packet_alloc()};
    // Set while the decoder has refused `packet` for now; the packet must be offered again before
    // another is read into it.
    bool holdingPacket = false;
    FFmpeg::Frame decoded {av_frame_alloc()};
    // The last picture at or before the time last asked for, and the one decoded after it.
    FFmpeg::Frame current {av_frame_alloc()};
    FFmpeg::Frame pending {av_frame_alloc()};
    bool hasCurrent = false;
    bool hasPending = false;
    double currentTime = 0;
    double currentSeconds = 0;
    double pendingTime = 0;
    double pendingSeconds = 0;
    // The decoding timestamp of the last packet of the track read; where reading has got to.
    std::int64_t lastRead = AV_NOPTS_VALUE;
    bool flushed = false;
    bool drained = false;

    SwsContext* scaler = nullptr;

    ~State() { sws_freeContext(scaler); }

    void open(FFmpeg::InputContext context, std::deque<FFmpeg::Packet> read);
    Result image(double time, std::stop_token token);

private:
    bool nextPacket();
    bool decodeNext(const std::stop_token& token);
    double timeOf(const AVFrame& frame) const;
    double secondsOf(const AVFrame& frame) const;
    void seek(std::int64_t timestamp);
    bool seekForward(double time);
    std::optional<Image> picture(const AVFrame& frame);
};

void VideoImageGenerator::State::open(FFmpeg::InputContext context, std::deque<FFmpeg::Packet> read)
{
    if (!context) throw MediaError("The file could not be opened as media.");
    if (!packet || !decoded || !current || !pending) throw MediaError("Out of memory for decoding video.");
    format = std::move(context);
    const AVCodec* decoder = nullptr;
    for (unsigned candidate = 0; candidate < format->nb_streams; ++candidate) {
        AVStream* each = format->streams[candidate];
        // A cover picture is a single still stored as a video stream; taking it would hide the
        // real track.
        if (each->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || isCoverPicture(each)) continue;
        if (const AVCodec* found = avcodec_find_decoder(each->codecpar->codec_id)) {
            stream = each;
            index = static_cast<int>(candidate);
            decoder = found;
            break;
        }
    }
    if (!stream) throw MediaError("The file has no video track that can be decoded.");
    // The other tracks are not even read.
    for (unsigned other = 0; other < format->nb_streams; ++other)
        if (static_cast<int>(other) != index) format->streams[other]->discard = AVDISCARD_ALL;

    codec.reset(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0)
        throw MediaError("The video decoder could not be set up.");
    codec->pkt_timebase = stream->time_base;
    // Zero lets FFmpeg choose the thread count. Frame threading can make the decoder take several
    // packets before it gives its first picture, which decodeNext() allows for.
    codec->thread_count = 0;
    codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0) throw MediaError("The video decoder could not be opened.");

    timeBase = av_q2d(stream->time_base);
    // Written as a negation so that a 0/0 time base, which gives NaN, is refused too; later code
    // divides by this value.
    if (!(timeBase > 0)) throw MediaError("The video track has no time base.");
    // Formats flagged for time stamp jumps, such as MPEG-TS, may start at an arbitrary stamp.
    // start_time counts in AV_TIME_BASE units: 1400000 becomes an offset of 1.4 seconds.
    if ((format->iformat->flags & AVFMT_TS_DISCONT) && format->start_time != AV_NOPTS_VALUE)
        clockOffset = static_cast<double>(format->start_time) / AV_TIME_BASE;
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) nominalFrameSeconds = av_q2d(av_inv_q(rate));
    indexed = avformat_index_get_entries_count(stream) > 0;
    turn = orientation(stream);

    for (auto& kept : read) {
        if (kept->stream_index != index) continue;
        // Counts as read although still waiting, so that a first request seeks only to a key frame
        // beyond the kept packets.
        if (kept->dts != AV_NOPTS_VALUE) lastRead = kept->dts;
        waiting.push_back(std::move(kept));
    }
    if (lastRead == AV_NOPTS_VALUE && indexed) lastRead = avformat_index_get_entry(stream, 0)->timestamp;
}

// Fills `packet` with the next packet of the chosen track, kept ones first; false at the end of
// the file or after too many failed reads. `packet` must be empty on entry, since neither source
// releases what it holds.
bool VideoImageGenerator::State::nextPacket()
{
    int failures = 0;
    while (true) {
        if (!waiting.empty()) {
            av_packet_move_ref(packet.get(), waiting.front().get());
            waiting.pop_front();
        } else {
            const int read = av_read_frame(format.get(), packet.get());
            if (read == AVERROR_EOF || (read < 0 && (avio_feof(format->pb) || ++failures > mostFruitlessSteps)))
                return false;
            // A damaged stretch of the file is stepped over, as players do.
            if (read < 0) continue;
        }
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        if (packet->dts != AV_NOPTS_VALUE) lastRead = packet->dts;
        return true;
    }
}

// The next picture of the track into `decoded`; false at its end or once the token stops.
bool VideoImageGenerator::State::decodeNext(const std::stop_token& token)
{
    int fruitless = 0;
    while (!drained && !token.stop_requested()) {
        // Pictures are fetched before packets are fed, so those the decoder already holds come out
        // first. EAGAIN only means that it wants another packet, yet it counts as a fruitless
        // step.
        const int received = avcodec_receive_frame(codec.get(), decoded.get());
        if (received == 0) return true;
        if (received == AVERROR_EOF || (flushed && received == AVERROR(EAGAIN)) || ++fruitless > mostFruitlessSteps) {
            drained = true;
            break;
        }
        // A damaged picture is skipped; after the flush only what the decoder holds is left.
        if (flushed) continue;
        if (!holdingPacket && !nextPacket()) {
            avcodec_send_packet(codec.get(), nullptr);
            flushed = true;
            continue;
        }
        // On EAGAIN the packet was not taken and is kept for the next round; after success or any
        // other error it is let go, so a damaged packet is dropped.
        holdingPacket = avcodec_send_packet(codec.get(), packet.get()) == AVERROR(EAGAIN);
        if (!holdingPacket) av_packet_unref(packet.get());
    }
    return false;
}

double VideoImageGenerator::State::timeOf(const AVFrame& frame) const
{
    std::int64_t stamp = frame.best_effort_timestamp;
    if (stamp == AV_NOPTS_VALUE) stamp = frame.pts;
    if (stamp == AV_NOPTS_VALUE) {
        // Unstamped pictures follow the one before at the track's rate.
        const double before = hasPending ? pendingTime : hasCurrent ? currentTime : -nominalFrameSeconds;
        return before + nominalFrameSeconds;
    }
    // With a time base of 1/90000 and an offset of 1.4, stamp 945000 becomes 10.5 - 1.4 = 9.1
    // seconds.
    return static_cast<double>(stamp) * timeBase - clockOffset;
}

double VideoImageGenerator::State::secondsOf(const AVFrame& frame) const
{
    const double seconds = static_cast<double>(frame.pkt_duration) * timeBase;
    return seconds > 0 ? seconds : nominalFrameSeconds;
}

// Resets State after av_seek_frame() has succeeded; it does not move the file itself. Decoder,
// held packet, kept packets and both pictures belong to the old position, and any left over would
// put pictures out of order. `timestamp` stands as the position until a packet with its own is
// read.
void VideoImageGenerator::State::seek(std::int64_t timestamp)
{
    avcodec_flush_buffers(codec.get());
    av_packet_unref(packet.get());
    holdingPacket = false;
    waiting.clear();
    hasCurrent = hasPending = false;
    flushed = drained = false;
    lastRead = timestamp;
}

// Seeks to the key frame at or before `time` when reading has not yet got past the key frame
// that follows it: decoding forward up to there would be wasted work.
bool VideoImageGenerator::State::seekForward(double time)
{
    if (!indexed || lastRead == AV_NOPTS_VALUE) return false;
    const double target = std::floor((time + clockOffset) / timeBase);
    // Keeps the cast to 64 bits defined for far-off times; NaN fails the test too.
    if (!(target < 9e18 && target > -9e18)) return false;
    const int key = av_index_search_timestamp(stream, static_cast<std::int64_t>(target), AVSEEK_FLAG_BACKWARD);
    if (key < 0) return false;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, key);
    // With key frames at 0, 5 and 10 seconds and reading at 6, a request for 9 finds key 5 and
    // decodes on, while one for 12 finds key 10 and seeks.
    if (!entry || entry->timestamp <= lastRead) return false;
    if (av_seek_frame(format.get(), index, entry->timestamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    seek(entry->timestamp);
    return true;
}

VideoImageGenerator::Result VideoImageGenerator::State::image(double time, std::stop_token token)
{
    Result result {time, std::nullopt, 0};
    if (!std::isfinite(time) || token.stop_requested()) return result;

    if (hasCurrent && currentTime > time + sameTime) {
        // Back before the picture last served: only a seek gets there.
        const auto timestamp = static_cast<std::int64_t>(
            std::clamp(std::floor((time - options.toleranceBefore + clockOffset) / timeBase), -9e18, 9e18));
        if (av_seek_frame(format.get(), index, timestamp, AVSEEK_FLAG_BACKWARD) < 0) return result;
        seek(timestamp);
    } else if (!drained) {
        // The result is not needed: without a seek the loop below decodes on from where reading
        // has got to.
        seekForward(time);
    }

    // Take pictures at 0, 0.04 and 0.08 seconds and a request for 0.05: the first two become
    // `current` in turn, 0.08 stays `pending` and ends the loop. It is kept decoded for the next
    // request.
    while (true) {
        if (hasPending) {
            if (pendingTime > time + sameTime) break;
            std::swap(current, pending);
            av_frame_unref(pending.get());
            hasCurrent = true;
            hasPending = false;
            currentTime = pendingTime;
            currentSeconds = pendingSeconds;
            continue;
        }
        if (!decodeNext(token)) break;
        av_frame_unref(pending.get());
        av_frame_move_ref(pending.get(), decoded.get());
        hasPending = true;
        pendingTime = timeOf(*pending);
        pendingSeconds = secondsOf(*pending);
    }
    // A stop can leave `current` short of the asked time; it must not pass for the right picture.
    if (token.stop_requested()) return result;

    // `current` is on screen until the next picture, however long the gap. With none after it, it
    // counts for its own length plus toleranceBefore: at 10 seconds, 0.04 long and with 0.2
    // allowed, up to 10.24. Failing that, the next picture serves if it begins within
    // toleranceAfter.
    const AVFrame* chosen = nullptr;
    if (hasCurrent && currentTime <= time + sameTime
        && (hasPending || time - (currentTime + currentSeconds) <= options.toleranceBefore)) {
        chosen = current.get();
        result.actualTime = currentTime;
    } else if (hasPending && pendingTime - time <= options.toleranceAfter) {
        chosen = pending.get();
        result.actualTime = pendingTime;
    }
    if (chosen) result.image = picture(*chosen);
    return result;
}

std::optional<Image> VideoImageGenerator::State::picture(const AVFrame& frame)
{
    const int width = frame.width;
    const int height = frame.height;
    if (width < 1 || height < 1) return std::nullopt;
    int scaledWidth = width;
    int scaledHeight = height;
    // The longest side is the same before and after turning, so the limit can be applied here:
    // 1920 by 1080 with a limit of 640 becomes 640 by 360, then 360 by 640 if transposed.
    const int longest = std::max(width, height);
    if (options.maxDimension && *options.maxDimension >= 1 && longest > *options.maxDimension) {
        const double scale = static_cast<double>(*options.maxDimension) / longest;
        scaledWidth = std::max(1, static_cast<int>(std::lround(width * scale)));
        scaledHeight = std::max(1, static_cast<int>(std::lround(height * scale)));
    }
    scaler = sws_getCachedContext(scaler, width, height, static_cast<AVPixelFormat>(frame.format), scaledWidth,
        scaledHeight, AV_PIX_FMT_BGRA, SWS_AREA, nullptr, nullptr, nullptr);
    if (!scaler) return std::nullopt;
    const std::size_t scaledRow = static_cast<std::size_t>(scaledWidth) * 4;
    std::vector<std::uint8_t> scaled(scaledRow * static_cast<std::size_t>(scaledHeight));
    std::uint8_t* planes[4] = {scaled.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(scaledRow), 0, 0, 0};
    if (sws_scale(scaler, frame.data, frame.linesize, 0, height, planes, strides) <= 0) return std::nullopt;

    const AVPixFmtDescriptor* described = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    // Formats with alpha would carry it into the result; the fourth byte of each BGRA pixel is set
    // to opaque, the colours stay as they are.
    if (described && (described->flags & AV_PIX_FMT_FLAG_ALPHA))
        for (std::size_t alpha = 3; alpha < scaled.size(); alpha += 4)
            scaled[alpha] = 255;

    if (turn.identity()) return Image(scaledWidth, scaledHeight, scaledRow, std::move(scaled));

    const int shownWidth = turn.transpose ? scaledHeight : scaledWidth;
    const int shownHeight = turn.transpose ? scaledWidth : scaledHeight;
    const std::size_t shownRow = static_cast<std::size_t>(shownWidth) * 4;
    std::vector<std::uint8_t> shown(shownRow * static_cast<std::size_t>(shownHeight));
    for (int y = 0; y < scaledHeight; ++y) {
        const std::uint8_t* source = scaled.data() + scaledRow * static_cast<std::size_t>(y);
        for (int x = 0; x < scaledWidth; ++x) {
            // For a 4 by 2 picture turned with transpose and flipX, shown 2 by 4, the pixel at (3,
            // 0) goes to (0, 3) and then (1, 3): top right becomes bottom right.
            int toX = turn.transpose ? y : x;
            int toY = turn.transpose ? x : y;
            if (turn.flipX) toX = shownWidth - 1 - toX;
            if (turn.flipY) toY = shownHeight - 1 - toY;
            std::memcpy(shown.data() + shownRow * static_cast<std::size_t>(toY) + static_cast<std::size_t>(toX) * 4,
                source + static_cast<std::size_t>(x) * 4, 4);
        }
    }
    return Image(shownWidth, shownHeight, shownRow, std::move(shown));
}

VideoImageGenerator::VideoImageGenerator(const std::filesystem::path& url, Options options)
    : state_(std::make_unique<State>())
{
    state_->options = options;
    state_->open(FFmpeg::openInput(url), {});
}

VideoImageGenerator::VideoImageGenerator(MediaAsset& asset, Options options)
    : state_(std::make_unique<State>())
{
    state_->options = options;
    // An asset that has no open input to give leads to a fresh opening of the file, with no kept
    // packets.
    if (auto input = asset.releaseInput())
        state_->open(std::move(input->context), std::move(input->packets));
    else
        state_->open(FFmpeg::openInput(asset.url()), {});
}

VideoImageGenerator::~VideoImageGenerator() = default;

VideoImageGenerator::Result VideoImageGenerator::image(double time, std::stop_token token)
{
    return state_->image(time, token);
}

} // namespace BrevitorKit
