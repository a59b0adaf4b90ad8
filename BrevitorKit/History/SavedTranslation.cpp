/*
 * Converts a translation record to JSON and back, leaving out the texts it doesn't have. Both JSON
 * types share one encoder and one decoder, and the overloads at the end connect them to nlohmann's
 * conversions.
 */
#include "BrevitorKit/History/SavedTranslation.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

namespace {

template <class Json>
void encodeTranslation(Json& json, const SavedTranslation& translation)
{
    // Starting from an empty object drops whatever the value held, so no stale "summary" or
    // "transcript" key can remain.
    json = Json::object();
    json["language"] = translation.language;
    // The test is for presence, not content: an empty summary still gets its key, while a missing
    // one writes no key and no null.
    if (translation.summary) json["summary"] = *translation.summary;
    if (translation.transcript) json["transcript"] = *translation.transcript;
}

} // namespace

namespace HistoryCoding {

template <class Json>
SavedTranslation decodeTranslation(const Json& json, const std::string& where)
{
    requireObject(json, where);
    SavedTranslation translation;
    translation.language = requiredString(json, "language", where);
    translation.summary = optionalString(json, "summary", where);
    translation.transcript = optionalString(json, "transcript", where);
    return translation;
}

template SavedTranslation decodeTranslation(const nlohmann::json&, const std::string&);
template SavedTranslation decodeTranslation(const nlohmann::ordered_json&, const std::string&);

} // namespace HistoryCoding

void to_json(nlohmann::json& json, const SavedTranslation& translation) { encodeTranslation(json, translation); }
void to_json(nlohmann::ordered_json& json, const SavedTranslation& translation) { encodeTranslation(json, translation); }
// The whole struct is replaced, so a text it held before doesn't outlive a JSON object without
// that key.
void from_json(const nlohmann::json& json, SavedTranslation& translation)
{
    translation = HistoryCoding::decodeTranslation(json, "translation");
}
void from_json(const nlohmann::ordered_json& json, SavedTranslation& translation)
{
    translation = HistoryCoding::decodeTranslation(json, "translation");
}

} // namespace BrevitorKit
