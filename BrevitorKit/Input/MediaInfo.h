#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace BrevitorKit {

// What a media file holds: its length, its title, whether it has pictures and how many
// sound tracks.
struct MediaInfo {
    // Seconds; 0 when the file reports no finite duration.
    double duration = 0;
    std::optional<std::string> title;
    bool hasVideo = false;
    std::int64_t audioTrackCount = 0;

    bool operator==(const MediaInfo&) const = default;
};

} // namespace BrevitorKit
