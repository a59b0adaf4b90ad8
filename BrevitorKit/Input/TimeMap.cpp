/*
 * Translates times on the analyser's clock into recording times and turns recognised text into
 * transcript segments. Appended runs are the shared state, guarded by one mutex. segments() takes
 * that lock afresh for each lookup, and an index it has found stays valid because runs are never
 * removed.
 */
#include "BrevitorKit/Input/TimeMap.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>

namespace BrevitorKit {

void TimeMap::append(Run run)
{
    std::lock_guard lock(mutex_);
    runs_.push_back(run);
}

std::vector<TimeMap::Run> TimeMap::runs() const
{
    std::lock_guard lock(mutex_);
    return runs_;
}

// Searches from the newest run back. With runs starting at 0 and 10, time 9.9995 gives index 1 and
// 9.99 gives 0. A time before every run, or an empty map, also gives 0.
std::size_t TimeMap::runIndex(double analyzerTime) const
{
    std::lock_guard lock(mutex_);
    for (std::size_t index = runs_.size(); index-- > 0;)
        if (runs_[index].analyzer <= analyzerTime + seamTolerance) return index;
    return 0;
}

double TimeMap::realTime(std::size_t index, double analyzerTime) const
{
    std::lock_guard lock(mutex_);
    // With no runs yet, the analyser's time is passed through unchanged.
    if (index >= runs_.size()) return analyzerTime;
    const Run& run = runs_[index];
    // For a run {10, 25}, time 12 gives 27. Time 9.9995, let in by the tolerance, would give
    // 24.9995 and is held at 25.
    return std::max(run.real + (analyzerTime - run.analyzer), run.real);
}

// Neighbouring pieces whose starts fall in the same run merge into one group. A piece without its
// own time takes the range of the whole result. The group's end is mapped with the run of its
// start, even if it reaches past the next seam.
std::vector<Transcript::Segment> TimeMap::segments(const std::vector<SpeechTextRun>& text, SpeechTimeRange range) const
{
    struct Group {
        std::size_t index;
        double start;
        double end;
        std::string text;
    };
    std::vector<Group> groups;
    for (const SpeechTextRun& run : text) {
        const SpeechTimeRange heard = run.audioTimeRange ? *run.audioTimeRange : range;
        const std::size_t index = runIndex(heard.start);
        if (!groups.empty() && groups.back().index == index) {
            groups.back().end = std::max(groups.back().end, heard.end);
            groups.back().text += run.text;
        } else {
            groups.push_back({index, heard.start, heard.end, run.text});
        }
    }
    std::vector<Transcript::Segment> segments;
    for (const Group& group : groups) {
        const std::string_view trimmed = UnicodeText::trimmed(group.text);
        if (trimmed.empty()) continue;
        segments.push_back(
            {realTime(group.index, group.start), realTime(group.index, group.end), std::string(trimmed), std::nullopt});
    }
    return segments;
}

} // namespace BrevitorKit
