#pragma once

#include "BrevitorKit/Summary/MapReduceBrevitor.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace BrevitorKit {

// Turns the progress values of a summary run into a completed fraction and an estimate of
// the seconds left, for display while the run goes on. A plain value: the caller records
// values in arrival order.
struct ProgressEstimator {
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::int64_t notesPerReduceCall = 5;
    static constexpr std::int64_t minimumCallsForEstimate = 2;
    // Runs expected to take no longer than this, in seconds, show no time estimate.
    static constexpr double showEstimateAbove = 15;

    explicit ProgressEstimator(Date startedAt) : startedAt(startedAt) {}

    void record(const SummaryProgress& progress, Date at);

    // Between 0 and 0.99; none until the chunk count is known.
    std::optional<double> fraction() const;
    std::optional<double> secondsRemaining() const;

    // Model calls reported as done.
    std::int64_t completedCalls = 0;
    // Calls the run is expected to make; known once the chunk count arrives.
    std::optional<std::int64_t> expectedCalls;
    Date startedAt;
    // When the last call finished.
    std::optional<Date> lastEventAt;

    bool operator==(const ProgressEstimator&) const = default;
};

} // namespace BrevitorKit
