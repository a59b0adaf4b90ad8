#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

namespace FFmpeg {
struct OpenedInput;
}

// One sound track of a media file.
struct SoundTrack {
    // The track's index among all tracks of the file.
    int index = 0;
    // The channels per frame of each of the track's sound format descriptions; empty when
    // the file does not say.
    std::vector<std::int64_t> formatChannelCounts;

    bool operator==(const SoundTrack&) const = default;
};

// A metadata item of the file, under a common identifier ("title", "artist", ...).
struct MetadataItem {
    std::string identifier;
    std::optional<std::string> stringValue;
};

// A media file opened for inspection. Making one touches nothing; the first load opens the
// file. Loads that can't be done throw MediaError.
class MediaAsset {
public:
    struct Flags {
        // At least one sound or video track can be decoded.
        bool playable = false;
        bool hasProtectedContent = false;
    };

    explicit MediaAsset(std::filesystem::path url);
    ~MediaAsset();
    MediaAsset(const MediaAsset&) = delete;
    MediaAsset& operator=(const MediaAsset&) = delete;

    const std::filesystem::path& url() const { return url_; }

    Flags loadFlags();
    std::vector<SoundTrack> loadAudioTracks();
    // Video tracks; cover pictures do not count.
    std::int64_t loadVideoTrackCount();
    // Seconds; not finite when the file reports no duration.
    double loadDuration();
    std::vector<MetadataItem> loadCommonMetadata();

    // Hands the opened file on, with the packets the inspection read from it, to the track's
    // decoder, so that a file is not opened and indexed a second time; the asset is left
    // unopened. Null when it was never opened.
    std::unique_ptr<FFmpeg::OpenedInput> releaseInput();

private:
    struct Opened;
    Opened& opened();

    std::filesystem::path url_;
    std::unique_ptr<Opened> opened_;
};

} // namespace BrevitorKit
