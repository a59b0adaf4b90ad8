#pragma once

#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Platform/Speech/SpeechEngine.h"

#include <mutex>
#include <vector>

namespace BrevitorKit {

// Where each stretch of sound fed to the live recogniser lies on the recording's real
// timeline: a run starts at an analyser time from which sound was fed contiguously,
// starting at a recording time. Written by the live transcriber, read by its collector.
class TimeMap {
public:
    struct Run {
        double analyzer = 0;
        double real = 0;

        bool operator==(const Run&) const = default;
    };

    // Runs are only appended, both coordinates growing.
    void append(Run run);
    std::vector<Run> runs() const;

    // One segment per stretch of contiguous fed sound the result covers, in recording time;
    // groups of nothing but white space give none.
    std::vector<Transcript::Segment> segments(const std::vector<SpeechTextRun>& text, SpeechTimeRange range) const;

    // A word that starts this close before a seam belongs to the run after it.
    static constexpr double seamTolerance = 0.001;

private:
    // Each takes the lock afresh.
    std::size_t runIndex(double analyzerTime) const;
    double realTime(std::size_t index, double analyzerTime) const;

    mutable std::mutex mutex_;
    std::vector<Run> runs_;
};

} // namespace BrevitorKit
