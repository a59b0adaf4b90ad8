#pragma once

#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Capture/FullFrames.h"
#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Concurrency/Channel.h"

#include <memory>
#include <stop_token>

namespace BrevitorKit {

// The capture seam: what the recording controller drives. Built by an injected factory so
// that tests and other sources can stand in for the screen capture.
class RecordingCapture {
public:
    virtual ~RecordingCapture() = default;

    // The one stream of events, for a single consumer; it ends after `stopped`.
    virtual Channel<CaptureEvent>& events() = 0;
    // The pixel size of the frames handed out while no video area is in use.
    virtual PixelSize frameSize() const = 0;
    // The newest full-resolution frames, when this capture keeps them.
    virtual std::shared_ptr<FullFrames> fullFrames() const { return nullptr; }

    // Begins delivery of events; throws when the capture cannot start.
    virtual void start(std::stop_token token) = 0;
    // Ends the capture; the stream then ends with `stopped` without a reason, unless it has
    // ended already.
    virtual void stop() = 0;
    // While paused nothing is delivered and the paused time is left out of the clock.
    virtual void setPaused(bool paused) = 0;
    // Turns the use of the video area on or off; a capture without one ignores it.
    virtual void setUsesVideoArea(bool) {}
};

} // namespace BrevitorKit
