#include "BrevitorKit/Input/AudioExtractor.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/AudioFileWriter.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cmath>

namespace BrevitorKit::AudioExtractor {

bool isMedia(const std::filesystem::path& url)
{
    std::string extension = url.extension().string();
    if (extension.empty()) return false;
    extension.erase(0, 1);
    for (auto& character : extension)
        if (character >= 'A' && character <= 'Z') character = static_cast<char>(character - 'A' + 'a');
    return mediaExtensions.contains(extension);
}

std::vector<SoundTrack> audioTracks(MediaAsset& asset, const std::string& name)
{
    MediaAsset::Flags flags;
    try {
        flags = asset.loadFlags();
    } catch (const MediaError&) {
        throw InputError::unreadableMedia(name);
    }
    if (flags.hasProtectedContent) throw InputError::protectedMedia(name);
    std::vector<SoundTrack> tracks;
    try {
        tracks = asset.loadAudioTracks();
    } catch (const MediaError&) {
        // Tracks that can't be listed count as none.
    }
    if (!tracks.empty()) return tracks;
    if (flags.playable) throw InputError::noAudioTrack(name);
    throw InputError::unreadableMedia(name);
}

namespace {

std::optional<std::string> title(MediaAsset& asset)
{
    for (const auto& item : asset.loadCommonMetadata()) {
        if (item.identifier != "title") continue;
        // Only the first title item counts.
        if (!item.stringValue) return std::nullopt;
        const auto text = UnicodeText::trimmed(*item.stringValue);
        if (text.empty()) return std::nullopt;
        return std::string(text);
    }
    return std::nullopt;
}

} // namespace

MediaInfo info(const std::filesystem::path& url, std::stop_token token)
{
    try {
        MediaAsset asset(url);
        const std::string name = fileName(url.string());
        const auto tracks = audioTracks(asset, name);
        throwIfCancelled(token);

        const double duration = asset.loadDuration();
        std::optional<std::string> title = AudioExtractor::title(asset);
        std::int64_t videoTracks = 0;
        try {
            videoTracks = asset.loadVideoTrackCount();
        } catch (const MediaError&) {
        }
        return MediaInfo {std::isfinite(duration) ? duration : 0, std::move(title), videoTracks > 0,
                          static_cast<std::int64_t>(tracks.size())};
    } catch (...) {
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
}

AudioChunks chunks(const std::filesystem::path& url, const PCMFormat& format, std::optional<TimeRange> timeRange)
{
    return AudioChunks(url, format, timeRange);
}

double write(const std::filesystem::path& source, const std::filesystem::path& destination, const PCMFormat& format,
             std::optional<TimeRange> timeRange, std::stop_token token)
{
    try {
        // A bound that is not a number is refused before the file is made.
        const auto sequence = chunks(source, format, timeRange);
        AudioFileWriter file(destination, format);
        try {
            // Dropping the iterator on the way out stops its decoding.
            auto iterator = sequence.makeAsyncIterator();
            double seconds = 0;
            while (true) {
                throwIfCancelled(token);
                auto chunk = iterator.next(token);
                if (!chunk) break;
                file.write(chunk->buffer);
                seconds += chunk->duration();
            }
            file.close();
            return seconds;
        } catch (...) {
            // A cancelled or failed write leaves no partial file.
            file.discard();
            throw;
        }
    } catch (...) {
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
}

} // namespace BrevitorKit::AudioExtractor
