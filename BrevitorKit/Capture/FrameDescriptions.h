#pragma once

#include "BrevitorKit/Capture/FrameDescribing.h"
#include "BrevitorKit/Capture/VisualTimeline.h"
#include "BrevitorKit/Concurrency/Sleep.h"
#include "BrevitorKit/Input/Transcript.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

// Describing a visual timeline's chosen moments in batches, with the transcript spoken around
// each batch.
namespace BrevitorKit::FrameDescriptions {

// Pictures per request.
inline constexpr std::size_t groupSize = 8;
// Seconds of transcript taken before a batch's first picture and after its last.
inline constexpr double contextSeconds = 20;
// Seconds waited before a failed batch's one retry.
inline constexpr double retryWait = 1;

// The descriptions of the timeline's `describe` moments, sorted by time (equal times in the
// order their batches finished). Moments without a readable JPEG are left out; a batch's
// files are read only when it starts (and again for its retry), so a file gone by then is
// left out of that call. At most max(1, concurrency) batches are in flight, each
// on a thread of its own; a failed batch is retried once after `retryWait` through `sleep`,
// and a batch that fails twice yields nothing. Never fails. Once the token stops no batch
// starts or retries, and the call returns what has been collected.
std::vector<FrameDescription> describe(const VisualTimeline& timeline, const std::optional<Transcript>& transcript,
    FrameDescribing& describer, int concurrency, const Sleep& sleep, std::stop_token token);

// The transcript lines whose start or end lies within contextSeconds of the batch's first and
// last picture, each "[m:ss] " with the speaker's label, joined by "\n"; empty without a
// transcript, without frames or without such lines.
std::string context(const std::vector<FrameToDescribe>& batch, const std::optional<Transcript>& transcript);

} // namespace BrevitorKit::FrameDescriptions
