#pragma once

#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/Input/Transcript.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace BrevitorKit {

// The transcript so far of a recording that was interrupted, as the recovery journal keeps it.
struct RecoveredRecording {
    Date startedAt;
    // The recorded window or display.
    std::string sourceName;
    double seconds = 0;
    std::vector<Transcript::Segment> segments;

    bool operator==(const RecoveredRecording&) const = default;

    // The entry that stands for the interrupted recording: a new id each call, the title
    // "<source> (recovered, no summary)", no summary, the segments' timestamped transcript.
    HistoryEntry historyEntry() const;
};

// Keys "startedAt", "sourceName", "seconds" and "segments", all required. A number that is not
// finite, segment times included, fails writing with EncodingError; reading fails with
// DecodingError.
void to_json(nlohmann::json& json, const RecoveredRecording& recording);
void to_json(nlohmann::ordered_json& json, const RecoveredRecording& recording);
void from_json(const nlohmann::json& json, RecoveredRecording& recording);
void from_json(const nlohmann::ordered_json& json, RecoveredRecording& recording);

} // namespace BrevitorKit
