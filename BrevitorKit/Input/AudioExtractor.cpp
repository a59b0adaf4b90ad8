#include "BrevitorKit/Input/AudioExtractor.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/Media/AudioFileWriter.h"
#include "BrevitorKit/Platform/Media/MediaError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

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

[[noreturn]] void failWith(const std::string& what, int code)
{
    throw MediaError(what + ": " + std::generic_category().message(code));
}

// A fresh hidden folder beside the destination (mode 0700), removed with what is left in it
// when it goes. The sound is written there under the destination's own name, so that the name
// picks the container and any message names the file as the caller knows it.
class WorkFolder {
public:
    explicit WorkFolder(const std::filesystem::path& destination)
    {
        const auto parent = destination.has_parent_path() ? destination.parent_path() : std::filesystem::path(".");
        std::string pattern = (parent / ("." + destination.filename().string() + ".XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) failWith("The audio file could not be made", errno);
        path_ = pattern;
    }
    ~WorkFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Waits until the file's bytes, or a folder's entries, are on the disk; false when the
// system reports that they could not be written.
bool sync(const std::filesystem::path& path, int flags)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (descriptor < 0) return false;
    const bool synced = ::fsync(descriptor) == 0;
    const int code = errno;
    ::close(descriptor);
    errno = code;
    return synced;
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
        // The destination is replaced only by a whole file that is on the disk: a write that
        // fails (a full disk) or is cancelled leaves a file already there as it was, and no
        // part of the new one.
        const WorkFolder work(destination);
        const auto written = work.path() / destination.filename();
        double seconds = 0;
        {
            AudioFileWriter file(written, format);
            try {
                // Dropping the iterator on the way out stops its decoding.
                auto iterator = sequence.makeAsyncIterator();
                while (true) {
                    throwIfCancelled(token);
                    auto chunk = iterator.next(token);
                    if (!chunk) break;
                    file.write(chunk->buffer);
                    seconds += chunk->duration();
                }
                file.close();
            } catch (...) {
                file.discard();
                throw;
            }
        }
        if (!sync(written, 0)) failWith("The audio file could not be completed", errno);
        if (::rename(written.c_str(), destination.c_str()) != 0)
            failWith("The audio file could not be completed", errno);
        sync(work.path().parent_path(), O_DIRECTORY);
        return seconds;
    } catch (...) {
        if (token.stop_requested()) throw Cancelled();
        throw;
    }
}

} // namespace BrevitorKit::AudioExtractor
