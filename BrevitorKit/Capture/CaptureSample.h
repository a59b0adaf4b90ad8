#pragma once

#include "BrevitorKit/Capture/LumaThumbnail.h"
#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMFormat.h"

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace BrevitorKit {

// One delivery of a capture source, as the X11 and sound layers hand it over: a picture or
// a block of sound with its presentation time on CLOCK_MONOTONIC.
struct CaptureSample {
    // How complete a delivered picture is; the codes are those the capture layers report.
    enum class FrameStatus : std::int32_t { complete = 0, idle = 1, blank = 2, suspended = 3, started = 4, stopped = 5 };

    // Interleaved samples of the sound's format (float32 or int16), channels × frames of them.
    using Samples = std::variant<std::vector<float>, std::vector<std::int16_t>>;
    struct Sound {
        PCMFormat format;
        Samples samples;
    };

    bool isValid = false;
    MediaTime presentationTime;
    std::optional<FrameStatus> frameStatus; // pictures only
    std::optional<Image> image;             // the picture's pixels
    // The grey thumbnail of image at the configuration's thumbnailSide, when the stream made
    // it while copying the picture; the receiver makes it otherwise.
    std::optional<LumaThumbnail> thumbnail;
    // The picture shrunk to the configuration's scaledWidth × scaledHeight, when the stream made
    // it while copying the picture.
    std::optional<Image> scaled;
    std::optional<Sound> sound;             // the sound's format and samples
};

} // namespace BrevitorKit
