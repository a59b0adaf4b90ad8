#include "BrevitorKit/Capture/CaptureStream.h"
#include "BrevitorKit/Capture/CaptureSettings.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit {

CaptureStreamConfiguration CaptureSettings::streamConfiguration(PixelSize size) const
{
    CaptureStreamConfiguration configuration;
    const bool frames = capturesFrames();
    configuration.width = frames ? size.width : 2;
    configuration.height = frames ? size.height : 2;
    configuration.scalesToFit = true;
    // 1 / rate seconds on a timescale of 600; a rate so low that the interval would not fit
    // waits a day, and one so high that it rounds to 0 is held at the stream's own bound.
    const double seconds = frames ? 1.0 / framesPerSecond : 10.0;
    const double ticks = std::round(std::min(seconds, 86400.0) * 600);
    configuration.minimumFrameInterval = {static_cast<std::int64_t>(ticks), 600};
    configuration.pixelFormat = CaptureStreamConfiguration::PixelFormat::bgra;
    configuration.showsCursor = false;
    configuration.queueDepth = 5;
    configuration.capturesAudio = capturesAudio;
    configuration.sampleRate = audioSampleRate;
    configuration.channelCount = 1;
    configuration.excludesCurrentProcessAudio = true;
    configuration.capturesMicrophone = capturesMicrophone;
    return configuration;
}

} // namespace BrevitorKit
