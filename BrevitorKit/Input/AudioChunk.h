#pragma once

#include "BrevitorKit/Input/MediaTime.h"
#include "BrevitorKit/Input/PCMBuffer.h"

#include <cstdint>
#include <utility>

namespace BrevitorKit {

// One block of sound and where it sits: the index of its first frame, counted at the
// buffer's own sample rate from the start of the source (a file or a recording).
struct AudioChunk {
    PCMBuffer buffer;
    std::int64_t startFrame = 0;

    AudioChunk(PCMBuffer buffer, std::int64_t startFrame) : buffer(std::move(buffer)), startFrame(startFrame) {}

    double startTime() const { return static_cast<double>(startFrame) / buffer.format().sampleRate; }
    double duration() const { return static_cast<double>(buffer.frameLength()) / buffer.format().sampleRate; }
    // startFrame on a timescale of the sample rate truncated to a whole number.
    MediaTime startCMTime() const { return {startFrame, static_cast<std::int32_t>(buffer.format().sampleRate)}; }
};

} // namespace BrevitorKit
