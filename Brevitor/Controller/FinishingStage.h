#pragma once

#include <optional>

namespace Brevitor {

// The stages a finishing goes through, in order; the finishing view shows the current one.
// Ordered by raw value.
enum class FinishingStage : int {
    listening = 0, // the transcript is completed
    looking = 1, // chosen moments are described
    writing = 2, // the summary is written
};

// The stage of that raw value; none for anything but 0, 1 and 2.
constexpr std::optional<FinishingStage> finishingStage(int rawValue)
{
    if (rawValue < 0 || rawValue > 2) return std::nullopt;
    return static_cast<FinishingStage>(rawValue);
}

} // namespace Brevitor
