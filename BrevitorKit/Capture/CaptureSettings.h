#pragma once

#include "BrevitorKit/Capture/CaptureQuality.h"
#include "BrevitorKit/Common/Geometry.h"

#include <cstdint>

namespace BrevitorKit {

struct CaptureStreamConfiguration;

// What a live capture records and at what size.
struct CaptureSettings {
    double framesPerSecond = 0;        // pictures per second; 0 means no picture at all
    std::int64_t maxFrameDimension = 0; // largest side, in pixels, of the frames handed out
    bool capturesAudio = false;         // the sound that the captured content plays
    bool capturesMicrophone = false;    // the default microphone as a second sound source
    std::int64_t audioSampleRate = 0;   // asked of the capture, in Hz
    bool keepsFullFrames = false;       // keep the newest frames at full resolution too
    bool usesVideoArea = false;         // hand out only the area in which a video plays

    CaptureSettings(double framesPerSecond, std::int64_t maxFrameDimension, bool capturesAudio,
                    bool capturesMicrophone, std::int64_t audioSampleRate, bool keepsFullFrames, bool usesVideoArea);

    // A live recording of that quality: 1024 pixels at most, the content's sound at 16 kHz;
    // full frames and the video area only with pictures.
    CaptureSettings(CaptureQuality quality, bool capturesMicrophone, bool keepsFullFrames, bool usesVideoArea);

    bool capturesFrames() const { return framesPerSecond > 0; }

    // The pixel size of the frames handed out for a content of that size and pixels per
    // point: fitted inside maxFrameDimension, never enlarged, both sides even and at least 2.
    PixelSize frameSize(Size content, double scale) const;

    // The size asked of the system: the content's whole pixel size made even when full frames
    // or the video area are used, otherwise the frame size.
    PixelSize captureSize(Size content, double scale) const;

    // The frame-size rule for a picture of w × h pixels and a largest side.
    static PixelSize fitted(double w, double h, std::int64_t maxDimension);

    // What the capture stream is asked for at that capture size (defined with the stream).
    CaptureStreamConfiguration streamConfiguration(PixelSize size) const;

    bool operator==(const CaptureSettings&) const = default;
};

} // namespace BrevitorKit
