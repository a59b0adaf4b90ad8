#pragma once

#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Platform/Media/MediaAsset.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

// Pictures of a media file's video track at chosen times, upright as the track's display
// matrix asks, as opaque BGRA images. Times asked for in increasing order are served by
// decoding forward; the decoder seeks only when the next time lies past the next key frame
// (or before the picture last served). Used by one thread at a time.
class VideoImageGenerator {
public:
    struct Options {
        // The largest side of the pictures (aspect kept, never enlarged); none or below 1:
        // the track's own size.
        std::optional<std::int64_t> maxDimension;
        // How far from the asked time a picture may be when none is on screen then.
        double toleranceBefore = 0.2;
        double toleranceAfter = 0.2;
    };

    struct Result {
        double requestedTime = 0;
        // None when no picture could be made for that time.
        std::optional<Image> image;
        // Seconds on the file's clock of the picture served.
        double actualTime = 0;
    };

    // Throws MediaError when the file can't be opened or has no video track that can be
    // decoded.
    VideoImageGenerator(const std::filesystem::path& url, Options options);
    // Takes over the file the asset has open, with the packets its inspection read.
    VideoImageGenerator(MediaAsset& asset, Options options);
    ~VideoImageGenerator();
    VideoImageGenerator(const VideoImageGenerator&) = delete;
    VideoImageGenerator& operator=(const VideoImageGenerator&) = delete;

    // The picture on screen at `time` seconds of the file's clock, or the nearest one within
    // the tolerances when none is; a failure once the token stops.
    Result image(double time, std::stop_token token = {});

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace BrevitorKit
