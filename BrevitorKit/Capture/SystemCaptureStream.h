#pragma once

#include "BrevitorKit/Capture/CaptureStream.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace BrevitorKit {

class X11PictureSource;
class PulseAudioSource;

// The capture stream of this machine: pictures from the X server (X11PictureSource), the
// content's sound and the microphone from the sound server (PulseAudioSource).
class SystemCaptureStream final : public CaptureStream {
public:
    struct Options {
        std::string xDisplay;                       // empty: $DISPLAY
        std::string soundServer;                    // empty: the default server
        std::string systemSound = "@DEFAULT_MONITOR@"; // what the speakers play
        std::string microphone = "@DEFAULT_SOURCE@";
    };

    SystemCaptureStream(CaptureContent content, CaptureStreamConfiguration configuration,
                        CaptureStreamDelegate& delegate);
    SystemCaptureStream(CaptureContent content, CaptureStreamConfiguration configuration,
                        CaptureStreamDelegate& delegate, Options options);
    ~SystemCaptureStream() override;

    void addOutput(CaptureOutputType type, CaptureStreamOutput& output, CaptureQueue& queue) override;
    void startCapture(std::stop_token token) override;
    void stopCapture() override;
    void setWantsScaled(bool wanted) override;

private:
    void reportStop(const std::string& reason);

    const CaptureContent content_;
    const CaptureStreamConfiguration configuration_;
    CaptureStreamDelegate& delegate_;
    const Options options_;
    std::mutex mutex_; // guards starting and stopping
    std::unique_ptr<X11PictureSource> pictures_;
    std::unique_ptr<PulseAudioSource> sound_;
    std::shared_ptr<std::atomic<std::int64_t>> waiting_ = std::make_shared<std::atomic<std::int64_t>>(0);
    std::atomic<bool> reported_{false};
    bool stopped_ = false;
};

} // namespace BrevitorKit
