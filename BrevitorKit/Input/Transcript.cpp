/*
 * Groups timed speech segments into paragraphs, renders them as labelled text, and writes and
 * reads the transcript as JSON. Both text forms go through one helper, which takes the paragraphs
 * and speaker names and adds times on request. The JSON code is written as templates so that both
 * nlohmann flavours share it. Decoding checks each required key and its type, and throws before
 * the caller's object is touched.
 */
#include "BrevitorKit/Input/Transcript.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace BrevitorKit {

namespace {

// A 64-bit number needs at most 20 characters with its sign, so the buffer suffices. With
// `twoDigits`, 5 becomes "05" and 12 stays as it is.
void appendNumber(std::string& text, std::int64_t number, bool twoDigits)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    if (twoDigits && end - digits < 2) text += '0';
    text.append(digits, end);
}

std::string joinedTexts(const Transcript::Paragraph& paragraph)
{
    std::string joined;
    for (const auto& segment : paragraph) {
        // Recognises the first segment by its address, which works only while the loop variable is
        // a reference and not a copy.
        if (&segment != &paragraph.front()) joined += ' ';
        joined += segment.text;
    }
    return joined;
}

// The first segment speaks for the whole paragraph, since paragraphs() starts a new one at each
// change of speaker. With fewer than two speakers `names` is empty, and so is the label.
std::string labelFor(const Transcript::Paragraph& paragraph, const std::unordered_map<std::string, std::string>& names)
{
    if (paragraph.empty() || !paragraph.front().speaker) return {};
    const auto name = names.find(*paragraph.front().speaker);
    return name == names.end() ? std::string() : name->second + ": ";
}

std::string joinedParagraphs(const Transcript& transcript, bool withTimes)
{
    const auto names = transcript.speakerNames();
    std::string text;
    for (const auto& paragraph : transcript.paragraphs()) {
        // Every paragraph adds some text, because segments without text are left out, so this is
        // false only for the first one.
        if (!text.empty()) text += "\n\n";
        if (withTimes) text += "[" + Transcript::timestamp(paragraph.front().start) + "] ";
        text += labelFor(paragraph, names);
        text += joinedTexts(paragraph);
    }
    return text;
}

// ---- JSON

double storable(double number)
{
    // The library writes NaN and infinities as null, which requiredNumber would refuse when
    // reading back.
    if (std::isnan(number)) return 0;
    if (std::isinf(number))
        return number > 0 ? std::numeric_limits<double>::max() : std::numeric_limits<double>::lowest();
    return number;
}

template <class Json>
void encodeSegment(Json& json, const Transcript::Segment& segment)
{
    json = Json::object();
    json["start"] = storable(segment.start);
    json["end"] = storable(segment.end);
    json["text"] = segment.text;
    // The key is left out rather than written as null; decodeSegment accepts either.
    if (segment.speaker) json["speaker"] = *segment.speaker;
}

template <class Json>
void encodeTranscript(Json& json, const Transcript& transcript)
{
    json = Json::object();
    // This reference is used up before "language" and "duration" are added: ordered_json keeps its
    // members in a vector, so adding a key may move them and leave the reference dangling.
    auto& segments = json["segments"] = Json::array();
    for (const auto& segment : transcript.segments) {
        Json element;
        encodeSegment(element, segment);
        segments.push_back(std::move(element));
    }
    json["language"] = transcript.language;
    json["duration"] = storable(transcript.duration);
}

// A key holding null counts as present here and is then refused by the caller's type check. The
// reference returned points into `object`.
template <class Json>
const Json& requiredValue(const Json& object, const char* key, const std::string& where)
{
    const auto value = object.find(key);
    if (value == object.end()) throw TranscriptDecodingError(where + ": missing \"" + key + "\"");
    return *value;
}

template <class Json>
double requiredNumber(const Json& object, const char* key, const std::string& where)
{
    const auto& value = requiredValue(object, key, where);
    // Integers pass too and become doubles; a number in quotes does not.
    if (!value.is_number()) throw TranscriptDecodingError(where + ": \"" + key + "\" is not a number");
    return value.template get<double>();
}

template <class Json>
std::string requiredString(const Json& object, const char* key, const std::string& where)
{
    const auto& value = requiredValue(object, key, where);
    if (!value.is_string()) throw TranscriptDecodingError(where + ": \"" + key + "\" is not a string");
    return value.template get<std::string>();
}

template <class Json>
void requireObject(const Json& json, const std::string& where)
{
    if (!json.is_object()) throw TranscriptDecodingError(where + " is not an object");
}

template <class Json>
void decodeSegment(const Json& json, Transcript::Segment& segment, const std::string& where)
{
    requireObject(json, where);
    // Filled separately and moved over at the end, so a throw part-way leaves the caller's segment
    // as it was.
    Transcript::Segment decoded;
    decoded.start = requiredNumber(json, "start", where);
    decoded.end = requiredNumber(json, "end", where);
    decoded.text = requiredString(json, "text", where);
    if (const auto speaker = json.find("speaker"); speaker != json.end() && !speaker->is_null()) {
        if (!speaker->is_string()) throw TranscriptDecodingError(where + ": \"speaker\" is not a string");
        decoded.speaker = speaker->template get<std::string>();
    }
    segment = std::move(decoded);
}

template <class Json>
void decodeTranscript(const Json& json, Transcript& transcript)
{
    const std::string where = "transcript";
    requireObject(json, where);
    const auto& segments = requiredValue(json, "segments", where);
    if (!segments.is_array()) throw TranscriptDecodingError(where + ": \"segments\" is not an array");
    Transcript decoded;
    decoded.segments.reserve(segments.size());
    for (std::size_t index = 0; index < segments.size(); ++index) {
        // The index, counted from 0, goes into the error text, as in: segment 3: missing "text".
        decodeSegment(segments[index], decoded.segments.emplace_back(), "segment " + std::to_string(index));
    }
    decoded.language = requiredString(json, "language", where);
    decoded.duration = requiredNumber(json, "duration", where);
    transcript = std::move(decoded);
}

} // namespace

// Walks the segments once, closing the current paragraph before a segment that may not join it.
// After an end at 4.0, a start at 5.5 opens a new paragraph and one at 5.4 does not; overlapping
// segments give a negative pause and stay together. A paragraph of 140 words still takes a segment
// of 30, and the next segment then opens a new one.
std::vector<Transcript::Paragraph> Transcript::paragraphs() const
{
    std::vector<Paragraph> result;
    Paragraph current;
    std::int64_t words = 0;
    for (const auto& segment : segments) {
        // Skipped segments do not become `last`, so the pause is measured between the segments
        // with text on either side.
        if (segment.text.empty()) continue;
        if (!current.empty()) {
            const auto& last = current.back();
            // The word limit is checked before this segment counts, so it may carry a
            // paragraph past the limit.
            if (segment.start - last.end >= paragraphPause || words >= maxParagraphWords
                || segment.speaker != last.speaker) {
                result.push_back(std::move(current));
                // A moved-from vector has no guaranteed content, so it is emptied explicitly
                // before reuse.
                current.clear();
                words = 0;
            }
        }
        current.push_back(segment);
        words += static_cast<std::int64_t>(UnicodeText::wordCount(segment.text));
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

std::unordered_map<std::string, std::string> Transcript::speakerNames() const
{
    // Numbered in the order of first appearance.
    std::unordered_map<std::string, std::string> names;
    for (const auto& segment : segments) {
        if (segment.speaker && !names.contains(*segment.speaker))
            names.emplace(*segment.speaker, "Speaker " + std::to_string(names.size() + 1));
    }
    // A lone speaker needs no telling apart, so the text then carries no labels.
    if (names.size() < 2) names.clear();
    return names;
}

// Builds the name table from all segments on each call, so labelling many paragraphs in a loop
// costs a full pass for each. A speaker not found in this transcript gives the empty text.
std::string Transcript::label(const Paragraph& paragraph) const
{
    return labelFor(paragraph, speakerNames());
}

std::string Transcript::text() const
{
    return joinedParagraphs(*this, false);
}

std::string Transcript::timestampedText() const
{
    return joinedParagraphs(*this, true);
}

// 75.9 gives "1:15" and 3725 gives "1:02:05"; only the leading field goes unpadded. NaN fails both
// comparisons below and so keeps the initial 0.
std::string Transcript::timestamp(double seconds)
{
    std::int64_t whole = 0;
    // Has to be tested before the cast, because converting a double outside the integer's range is
    // undefined.
    if (seconds >= 9223372036854775808.0) // 2^63, the first double past the range
        whole = std::numeric_limits<std::int64_t>::max();
    else if (seconds >= 0)
        whole = static_cast<std::int64_t>(std::floor(seconds));
    std::string text;
    if (whole < 3600) {
        appendNumber(text, whole / 60, false);
    } else {
        appendNumber(text, whole / 3600, false);
        text += ':';
        appendNumber(text, whole / 60 % 60, true);
    }
    text += ':';
    appendNumber(text, whole % 60, true);
    return text;
}

// nlohmann finds these functions by name through the namespace of their argument, so they must
// keep their names and stay in BrevitorKit, outside the unnamed namespace.
void to_json(nlohmann::ordered_json& json, const Transcript::Segment& segment) { encodeSegment(json, segment); }
void from_json(const nlohmann::json& json, Transcript::Segment& segment) { decodeSegment(json, segment, "segment"); }
void from_json(const nlohmann::ordered_json& json, Transcript::Segment& segment)
{
    decodeSegment(json, segment, "segment");
}
void to_json(nlohmann::ordered_json& json, const Transcript& transcript) { encodeTranscript(json, transcript); }
void from_json(const nlohmann::json& json, Transcript& transcript) { decodeTranscript(json, transcript); }
void from_json(const nlohmann::ordered_json& json, Transcript& transcript) { decodeTranscript(json, transcript); }

} // namespace BrevitorKit
