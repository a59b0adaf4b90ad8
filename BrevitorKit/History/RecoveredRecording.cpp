/*
 * Turns an interrupted recording into a history entry and converts it to and from JSON. One
 * template pair serves both JSON types. Writing and reading both build a complete value aside and
 * assign it at the end, so a throw leaves the caller's object untouched. Errors carry the path of
 * the field at fault, down to the segment's index.
 */
#include "BrevitorKit/History/RecoveredRecording.h"

#include "BrevitorKit/Common/JSONCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

HistoryEntry RecoveredRecording::historyEntry() const
{
    HistoryEntry entry;
    entry.id = UUID::random();
    entry.source = HistorySource::recording(sourceName);
    entry.title = sourceName + " (recovered, no summary)";
    // The entry is dated by the start of the recording, not by its recovery, so it takes its place
    // in the newest-first list by that time.
    entry.createdAt = startedAt;
    entry.style = SummaryStyle::chapters;
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = seconds;
    // A temporary transcript, made only to have timestampedText() format the segments.
    Transcript transcript;
    transcript.segments = segments;
    entry.transcript = transcript.timestampedText();
    return entry;
}

namespace {

template <class Json>
void encodeRecording(Json& json, const RecoveredRecording& recording)
{
    // Built aside: a failure part-way must leave nothing half-made in `json`.
    Json result = Json::object();
    result["startedAt"] = encodedDate(recording.startedAt, "startedAt");
    result["sourceName"] = recording.sourceName;
    result["seconds"] = finite(recording.seconds, "seconds");
    auto segments = Json::array();
    for (std::size_t index = 0; index < recording.segments.size(); ++index) {
        // The segment's own form would write such a time as a finite one.
        const auto& segment = recording.segments[index];
        // Called for the check alone; the returned number is not used. The path names the segment,
        // so a bad start in the third one is reported under index 2.
        finite(segment.start, path(path("segments", index), "start"));
        finite(segment.end, path(path("segments", index), "end"));
        // Segments are written in their ordered form only, so their keys keep the file's order.
        segments.push_back(Json(nlohmann::ordered_json(segment)));
    }
    result["segments"] = std::move(segments);
    json = std::move(result);
}

template <class Json>
RecoveredRecording decodeRecording(const Json& json)
{
    // An empty path stands for the root object, so the fields are reported by their bare names.
    const std::string where;
    requireObject(json, where);
    RecoveredRecording recording;
    recording.startedAt = date(required(json, "startedAt", where), "startedAt");
    recording.sourceName = requiredString(json, "sourceName", where);
    recording.seconds = requiredNumber(json, "seconds", where);
    const auto& segments = required(json, "segments", where);
    // The type is checked before size() and indexing, which rely on an array.
    requireArray(segments, "segments");
    recording.segments.reserve(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        try {
            recording.segments.push_back(segments[index].template get<Transcript::Segment>());
        } catch (const TranscriptDecodingError& error) {
            // Segments throw their own error type. It is turned into a DecodingError here, so
            // callers have one type to catch and learn which segment failed.
            throw DecodingError(DecodingError::Kind::typeMismatch, path("segments", index), error.what());
        }
    }
    return recording;
}

} // namespace

void to_json(nlohmann::json& json, const RecoveredRecording& recording) { encodeRecording(json, recording); }
void to_json(nlohmann::ordered_json& json, const RecoveredRecording& recording) { encodeRecording(json, recording); }
void from_json(const nlohmann::json& json, RecoveredRecording& recording) { recording = decodeRecording(json); }
void from_json(const nlohmann::ordered_json& json, RecoveredRecording& recording) { recording = decodeRecording(json); }

} // namespace BrevitorKit
