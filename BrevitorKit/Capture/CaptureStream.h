#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/CaptureSample.h"
#include "BrevitorKit/Input/MediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

namespace BrevitorKit {

class CaptureQueue;

// The kinds of delivery a capture stream makes.
enum class CaptureOutputType { screen, audio, microphone };

// What a capture stream is asked for.
struct CaptureStreamConfiguration {
    enum class PixelFormat : std::uint32_t { bgra = 0x42475241 }; // 'BGRA'

    std::int64_t width = 2;        // pictures are delivered at this size
    std::int64_t height = 2;
    bool scalesToFit = true;       // content of another size is scaled in, aspect kept, centred
    MediaTime minimumFrameInterval{6000, 600};
    PixelFormat pixelFormat = PixelFormat::bgra;
    bool showsCursor = false;
    std::int64_t queueDepth = 5;   // pictures waiting for the receiver at most; further grabs are dropped
    bool capturesAudio = false;
    std::int64_t sampleRate = 16000;
    std::int64_t channelCount = 1;
    bool excludesCurrentProcessAudio = true;
    bool capturesMicrophone = false;
    // Longest side of a grey thumbnail that the stream may make of each picture as it copies
    // it (CaptureSample::thumbnail); 0 asks for none.
    std::int64_t thumbnailSide = 0;
    // A smaller size to which the stream may shrink each picture as it copies it
    // (CaptureSample::scaled); 0 asks for none.
    std::int64_t scaledWidth = 0;
    std::int64_t scaledHeight = 0;

    bool operator==(const CaptureStreamConfiguration&) const = default;
};

// Receives the deliveries of one output, on the queue that output was added with.
class CaptureStreamOutput {
public:
    virtual ~CaptureStreamOutput() = default;
    virtual void didOutput(CaptureSample sample, CaptureOutputType type) = 0;
};

// Told when the system ends a stream that its owner did not stop; may be called on any thread.
class CaptureStreamDelegate {
public:
    virtual ~CaptureStreamDelegate() = default;
    virtual void didStop(std::string reason) = 0;
};

// What stands in for the system's capture stream: one content, pictures and sound on one
// clock (CLOCK_MONOTONIC), each output's deliveries queued on the queue it was added with.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;

    // Throws CaptureError when the output cannot be added.
    virtual void addOutput(CaptureOutputType type, CaptureStreamOutput& output, CaptureQueue& queue) = 0;
    // Begins delivery; throws CaptureError when it cannot.
    virtual void startCapture(std::stop_token token) = 0;
    // Ends delivery: once it returns, nothing more is queued and no thread of the stream runs.
    // Safe to call more than once, before start, and from the output queue.
    virtual void stopCapture() = 0;
    // Whether the receiver wants the shrunk pictures the configuration asks for from now on
    // (at first it does); a stream may always leave them out. Safe from any thread.
    virtual void setWantsScaled(bool) {}
};

using CaptureStreamFactory = std::function<std::unique_ptr<CaptureStream>(
    const CaptureContent& content, const CaptureStreamConfiguration& configuration, CaptureStreamDelegate& delegate)>;

} // namespace BrevitorKit
