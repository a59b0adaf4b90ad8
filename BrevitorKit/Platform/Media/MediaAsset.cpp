/*
 * Answers questions about a media file from one FFmpeg context that is opened once and kept. Each
 * load goes through opened(), which on its first run opens the file, works out the flags and reads
 * ahead in search of encryption; later loads use that result. Reading ahead moves the context's
 * position, so the packets read are stored beside it, and releaseInput() passes both on together.
 * After that the next load opens the file afresh.
 */
#include "BrevitorKit/Platform/Media/MediaAsset.h"

#include "BrevitorKit/Platform/Media/FFmpeg.h"
#include "BrevitorKit/Platform/Media/MediaError.h"

#include <deque>
#include <limits>
#include <set>

namespace BrevitorKit {

namespace {

// How many packets are looked at for encryption before giving up on tracks that stay quiet.
constexpr std::size_t packetsToInspect = 64;

bool isCoverPicture(const AVStream* stream)
{
    return (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

bool isTrack(const AVStream* stream, AVMediaType type)
{
    // Cover art is stored as a video stream, so the picture check applies to that type alone.
    return stream->codecpar->codec_type == type && !(type == AVMEDIA_TYPE_VIDEO && isCoverPicture(stream));
}

// Encrypted samples carry their encryption information; a track with key-system data says so
// up front. The packets read on the way are kept in `read`, in order.
bool hasProtectedContent(AVFormatContext* context, std::deque<FFmpeg::Packet>& read)
{
    // Holds the sound and video tracks that have not yet shown a packet; one unencrypted packet is
    // enough to take a track off the list.
    std::set<int> waiting;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        AVStream* stream = context->streams[index];
        if (av_stream_get_side_data(stream, AV_PKT_DATA_ENCRYPTION_INIT_INFO, nullptr)) return true;
        if (isTrack(stream, AVMEDIA_TYPE_AUDIO) || isTrack(stream, AVMEDIA_TYPE_VIDEO))
            waiting.insert(static_cast<int>(index));
    }
    // The limit counts packets of all streams, so a track whose first packet comes after the 64th
    // goes unchecked.
    while (read.size() < packetsToInspect && !waiting.empty()) {
        FFmpeg::Packet packet(av_packet_alloc());
        // The end of the file or a read error ends the search without throwing, and the content
        // then counts as unprotected.
        if (!packet || av_read_frame(context, packet.get()) < 0) break;
        if (av_packet_get_side_data(packet.get(), AV_PKT_DATA_ENCRYPTION_INFO, nullptr)) return true;
        waiting.erase(packet->stream_index);
        read.push_back(std::move(packet));
    }
    return false;
}

} // namespace

struct MediaAsset::Opened {
    FFmpeg::InputContext context;
    Flags flags;
    // What the inspection read, for a decoder that takes the file over.
    std::deque<FFmpeg::Packet> packets;
};

MediaAsset::MediaAsset(std::filesystem::path url) : url_(std::move(url)) {}

MediaAsset::~MediaAsset() = default;

MediaAsset::Opened& MediaAsset::opened()
{
    if (opened_) return *opened_;
    auto context = FFmpeg::openInput(url_);
    if (!context) throw MediaError("The file could not be opened as media.");
    Flags flags;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        // This asks only whether FFmpeg has a decoder for the codec; none is opened here.
        if ((isTrack(stream, AVMEDIA_TYPE_AUDIO) || isTrack(stream, AVMEDIA_TYPE_VIDEO))
            && avcodec_find_decoder(stream->codecpar->codec_id))
            flags.playable = true;
    }
    std::deque<FFmpeg::Packet> packets;
    flags.hasProtectedContent = hasProtectedContent(context.get(), packets);
    // Stored only once every step has succeeded, so a throw leaves the asset unopened and the next
    // load tries again.
    opened_ = std::make_unique<Opened>(Opened {std::move(context), flags, std::move(packets)});
    return *opened_;
}

MediaAsset::Flags MediaAsset::loadFlags()
{
    return opened().flags;
}

std::vector<SoundTrack> MediaAsset::loadAudioTracks()
{
    auto* context = opened().context.get();
    std::vector<SoundTrack> tracks;
    for (unsigned index = 0; index < context->nb_streams; ++index) {
        const AVStream* stream = context->streams[index];
        if (!isTrack(stream, AVMEDIA_TYPE_AUDIO)) continue;
        // The stream index is kept, not the position in the result: with video at 0 and sound at
        // 1, the first sound track has index 1.
        SoundTrack track {static_cast<int>(index), {}};
        if (stream->codecpar->ch_layout.nb_channels > 0)
            track.formatChannelCounts.push_back(stream->codecpar->ch_layout.nb_channels);
        tracks.push_back(std::move(track));
    }
    return tracks;
}

std::int64_t MediaAsset::loadVideoTrackCount()
{
    auto* context = opened().context.get();
    std::int64_t count = 0;
    for (unsigned index = 0; index < context->nb_streams; ++index)
        if (isTrack(context->streams[index], AVMEDIA_TYPE_VIDEO)) ++count;
    return count;
}

double MediaAsset::loadDuration()
{
    auto* context = opened().context.get();
    if (context->duration == AV_NOPTS_VALUE || context->duration < 0)
        return std::numeric_limits<double>::quiet_NaN();
    // FFmpeg counts the duration in microseconds, so 2,500,000 becomes 2.5.
    return static_cast<double>(context->duration) / AV_TIME_BASE;
}

std::unique_ptr<FFmpeg::OpenedInput> MediaAsset::releaseInput()
{
    if (!opened_) return nullptr;
    auto input = std::make_unique<FFmpeg::OpenedInput>(
        FFmpeg::OpenedInput {std::move(opened_->context), std::move(opened_->packets)});
    // The context has been moved out, so the emptied holder must go, or opened() would return it
    // with a null context.
    opened_.reset();
    return input;
}

std::vector<MetadataItem> MediaAsset::loadCommonMetadata()
{
    auto* context = opened().context.get();
    std::vector<MetadataItem> items;
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(context->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        // Containers spell their keys differently ("title", "TITLE"); the common identifier
        // is the lower-case key.
        std::string identifier = entry->key;
        // Only ASCII letters change, whatever the locale. Keys that differ only in case, such as
        // "TITLE" and "title", stay two items with the same identifier.
        for (auto& character : identifier)
            if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
        items.push_back({std::move(identifier), std::string(entry->value)});
    }
    return items;
}

} // namespace BrevitorKit
