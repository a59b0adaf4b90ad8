#pragma once

#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Capture/CaptureSample.h"
#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMBuffer.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace BrevitorKit {

// Turns the presentation times of a capture's deliveries into one recording clock that starts
// at 0 with the first delivery and leaves out the time spent paused, and numbers each sound
// source's samples without gaps. A plain value, touched only on its capture's one thread.
class CaptureTimeline {
public:
    enum class Source { screen, audio, microphone };
    using ImageMaker = std::function<std::optional<Image>(const Image&)>;

    std::optional<MediaTime> firstPresentation; // the first delivery that was timed
    std::optional<double> lastEnd;              // latest end, in presentation seconds, of any timed delivery
    double pausedSeconds = 0;                   // total time left out of the clock
    bool resumeGapPending = false;              // the next timed delivery measures the pause
    std::map<Source, std::int64_t> audioFrames; // samples counted since the source's current origin
    std::map<Source, std::int64_t> audioOrigin; // sample number at which the source's current run began

    // Resuming arms the measuring of the pause; pausing or resuming twice changes nothing else.
    void setPaused(bool paused);
    bool isPaused() const { return paused_; }

    // The recording time in seconds of a delivery at that presentation time lasting that long
    // (a duration that is negative or not finite counts as 0). Throws std::invalid_argument
    // for a presentation time without a positive timescale.
    double time(MediaTime at, double lasting);

    // The start frame, on the source's continuous count, of a sound buffer of that many
    // samples at that recording time and rate. Throws std::invalid_argument for a time or rate
    // that is not finite, a rate of 0 or below, a negative count, or counts beyond 64 bits.
    std::int64_t audioStart(std::int64_t frames, double at, double rate, Source source);

    // The event of one delivery, or none (invalid, paused, an incomplete picture, sound that
    // does not read as PCM, a time that cannot be placed); a delivery that gives none leaves
    // the timeline untouched.
    std::optional<CaptureEvent> event(const CaptureSample& sample, Source source, const ImageMaker& makeImage);

    // The picture of a delivered pixel buffer: the pixels are immutable, so the buffer itself.
    static std::optional<Image> image(const Image& pixelBuffer);
    // Whether a delivery reports a complete picture (complete or started).
    static bool isCompleteFrame(const CaptureSample& sample);
    // The delivery's sound as a PCM buffer; none without sound, without samples, with samples
    // that do not match the format, or with a format that cannot hold sound.
    static std::optional<PCMBuffer> pcm(const CaptureSample& sample);

private:
    bool paused_ = false;
};

} // namespace BrevitorKit
