#pragma once

#include "BrevitorKit/Capture/CapturedFrame.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Input/AudioChunk.h"

#include <optional>
#include <string>
#include <variant>

namespace BrevitorKit {

// What a capture hands out, in the order it happened.
struct CaptureEvent {
    // One picture.
    struct Frame {
        CapturedFrame frame;
    };
    // The part of the captured content in which a video plays, in the unit square; none when
    // no area is in use any more.
    struct VideoArea {
        std::optional<Rect> area;
    };
    // A buffer of the content's sound; its start frame counts this source's samples without gaps.
    struct Audio {
        AudioChunk chunk;
    };
    // The same for the microphone.
    struct Microphone {
        AudioChunk chunk;
    };
    // The capture has ended: with the failure's description when the system ended it, none
    // when its owner stopped it. Always the last event.
    struct Stopped {
        std::optional<std::string> reason;
    };

    std::variant<Frame, VideoArea, Audio, Microphone, Stopped> value;

    template <typename Case>
    const Case* as() const
    {
        return std::get_if<Case>(&value);
    }
};

} // namespace BrevitorKit
