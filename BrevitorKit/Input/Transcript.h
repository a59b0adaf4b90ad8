#pragma once

#include "BrevitorKit/Input/TranscriptDecodingError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace BrevitorKit {

// The timed speech text of one recording or media file. A plain value: every view below is
// computed from the current fields on each call.
struct Transcript {
    // One timed piece, on the timeline of the recording or file.
    struct Segment {
        double start = 0;
        double end = 0;
        std::string text;
        // An opaque identifier the server assigns; the on-device transcribers never set it.
        std::optional<std::string> speaker;

        bool operator==(const Segment&) const = default;
    };
    using Paragraph = std::vector<Segment>;

    // A pause of at least this many seconds between two segments opens a paragraph.
    static constexpr double paragraphPause = 1.5;
    // A paragraph that has reached this many words takes no further segment.
    static constexpr std::int64_t maxParagraphWords = 150;

    // In the order the producer delivered them; never sorted here.
    std::vector<Segment> segments;
    // A locale identifier, the server's language code, or "und".
    std::string language;
    // Seconds of audio the transcript covers.
    double duration = 0;

    bool operator==(const Transcript&) const = default;

    // The segments with text, grouped by pause, length and speaker. Never an empty paragraph.
    std::vector<Paragraph> paragraphs() const;
    // "Speaker 1", "Speaker 2", ... by first appearance; empty unless two or more speakers.
    // Linear in the segments; text() and timestampedText() build it once per call.
    std::unordered_map<std::string, std::string> speakerNames() const;
    // The speaker's name and ": ", or the empty text.
    std::string label(const Paragraph& paragraph) const;
    // The paragraphs, each with its label, joined by a blank line.
    std::string text() const;
    // As text(), each paragraph led by its start time in brackets.
    std::string timestampedText() const;

    // The one clock-time form of the system: "m:ss" below an hour, "h:mm:ss" from one on.
    // Fractions are dropped, negative and NaN times read 0, times past the 64-bit range of
    // whole seconds read as its end.
    static std::string timestamp(double seconds);
};

// The stored JSON form. It is written only as nlohmann::ordered_json, so the keys come out in
// their file order ("start", "end", "text", "speaker"; "segments", "language", "duration");
// readers take either flavour, any order, and ignore other keys. A missing or wrongly typed
// value throws TranscriptDecodingError. JSON has no NaN or infinity, so such a number is
// written as 0 or as the largest finite number of its sign: the file always reads back.
void to_json(nlohmann::ordered_json& json, const Transcript::Segment& segment);
void from_json(const nlohmann::json& json, Transcript::Segment& segment);
void from_json(const nlohmann::ordered_json& json, Transcript::Segment& segment);
void to_json(nlohmann::ordered_json& json, const Transcript& transcript);
void from_json(const nlohmann::json& json, Transcript& transcript);
void from_json(const nlohmann::ordered_json& json, Transcript& transcript);

} // namespace BrevitorKit
