#pragma once

#include "BrevitorKit/Capture/CaptureContent.h"
#include "BrevitorKit/Capture/CaptureQueue.h"
#include "BrevitorKit/Capture/CaptureSettings.h"
#include "BrevitorKit/Capture/CaptureStream.h"
#include "BrevitorKit/Capture/CaptureTimeline.h"
#include "BrevitorKit/Capture/FrameScaler.h"
#include "BrevitorKit/Capture/RecordingCapture.h"
#include "BrevitorKit/Capture/VideoAreaFinder.h"
#include "BrevitorKit/Concurrency/Sleep.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace BrevitorKit {

// Records one window or display through one capture stream: pictures at the settings' rate,
// the content's sound and optionally the microphone, as events on the pause-free clock. When
// asked it captures at full size and scales itself, keeps the newest full frames, and crops
// the frames to the video that plays inside the content.
//
// Every delivery, pause, video-area switch and stop report runs on its one capture queue, so
// events leave in the order they happened; the consumer reads them on its own thread.
class CaptureSession final : public RecordingCapture, private CaptureStreamOutput, private CaptureStreamDelegate {
public:
    static constexpr const char* queueLabel = "BrevitorKit.CaptureSession";
    static constexpr std::size_t keptEvents = 512;       // unread events kept; older ones are dropped
    static constexpr std::int64_t thumbnailSide = 192;   // longest side of the finder's thumbnail

    // Over the X server and the sound server of this machine. Throws CaptureError when the
    // stream or one of its outputs cannot be made.
    CaptureSession(CaptureContent content, CaptureSettings settings);
    // Over the stream that factory makes.
    CaptureSession(CaptureContent content, CaptureSettings settings, const CaptureStreamFactory& makeStream);
    ~CaptureSession() override;
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    Channel<CaptureEvent>& events() override { return events_; }
    const CaptureSettings& settings() const { return settings_; }
    PixelSize frameSize() const override { return frameSize_; }
    PixelSize captureSize() const { return captureSize_; }
    std::shared_ptr<FullFrames> fullFrames() const override { return fullFrames_; }
    CaptureStream& stream() { return *stream_; }

    // Throws the stream's CaptureError as it stands.
    void start(std::stop_token token) override;
    // Stops the stream, then has the capture queue yield `stopped` after everything already
    // queued there, then ends the events. Called on the capture queue itself, it queues that
    // last step instead of waiting for it.
    void stop() override;
    void setPaused(bool paused) override;
    void setUsesVideoArea(bool uses) override;

    // One picture of the content, at most maxDimension pixels on its longer side: the first
    // complete frame within timeout seconds of the start, or none. Throws what building or
    // starting the capture throws; leaves no capture running.
    static std::optional<Image> snapshot(const CaptureContent& content, std::int64_t maxDimension, double timeout,
                                         std::stop_token token = {});
    static std::optional<Image> snapshot(const CaptureContent& content, std::int64_t maxDimension, double timeout,
                                         std::stop_token token, const CaptureStreamFactory& makeStream,
                                         const Sleep& sleep);

    // The stream over this machine's X server and sound server.
    static CaptureStreamFactory systemStreams();

private:
    void didOutput(CaptureSample sample, CaptureOutputType type) override;
    void didStop(std::string reason) override;
    void handlePicture(CaptureSample& sample);
    void yield(CaptureEvent event) { events_.send(std::move(event)); }

    Channel<CaptureEvent> events_{keptEvents, Channel<CaptureEvent>::WhenFull::dropOldest};
    const CaptureSettings settings_;
    PixelSize frameSize_;
    PixelSize captureSize_;
    std::shared_ptr<FullFrames> fullFrames_;
    std::unique_ptr<CaptureStream> stream_;
    CaptureQueue queue_{queueLabel};

    // Touched only on the capture queue.
    CaptureTimeline timeline_;
    std::optional<FrameScaler> scaler_;
    std::optional<VideoAreaFinder> finder_;
    bool usesArea_ = true;
    std::optional<Rect> area_;
    bool scalesInStream_ = true; // what the stream was last told of its shrunk pictures
    std::optional<Rect> reportedArea_;
};

} // namespace BrevitorKit
