#include "BrevitorKit/Summary/ProgressEstimator.h"

#include <algorithm>

namespace BrevitorKit {

void ProgressEstimator::record(const SummaryProgress& progress, Date at)
{
    if (const auto* chunked = std::get_if<SummaryProgress::Chunked>(&progress.value())) {
        // One call per chunk and one per five notes, and always at least one after the chunks.
        const auto n = chunked->total;
        expectedCalls = n == 0 ? 1 : n + (n + notesPerReduceCall - 1) / notesPerReduceCall;
        return;
    }
    completedCalls += 1;
    lastEventAt = at;
    // The run is always expected to need one more call than it has made, so the estimate
    // never claims completion.
    if (expectedCalls && completedCalls >= *expectedCalls) expectedCalls = completedCalls + 1;
}

std::optional<double> ProgressEstimator::fraction() const
{
    if (!expectedCalls) return std::nullopt;
    return std::min(static_cast<double>(completedCalls) / static_cast<double>(*expectedCalls), 0.99);
}

std::optional<double> ProgressEstimator::secondsRemaining() const
{
    if (!expectedCalls || completedCalls < minimumCallsForEstimate || !lastEventAt) return std::nullopt;
    const double elapsed = std::chrono::duration<double>(*lastEventAt - startedAt).count();
    const double remaining = std::max(
        elapsed / static_cast<double>(completedCalls) * static_cast<double>(*expectedCalls - completedCalls), 0.0);
    if (elapsed + remaining > showEstimateAbove) return remaining;
    return std::nullopt;
}

} // namespace BrevitorKit
