/*
 * Turns a history entry into its JSON record and back, and holds the entry's lookups and edits for
 * translations and speaker names. encodeEntry writes nested records through their own to_json,
 * while decodeEntry reads them through the HistoryCoding readers and hands each a longer key path,
 * so that an error names the element. Both work on a local value and hand it over at the end, so a
 * throw leaves the target unchanged.
 */
#include "BrevitorKit/History/HistoryEntry.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"
#include "BrevitorKit/History/SpeakerNames.h"

#include <algorithm>

namespace BrevitorKit {

using namespace JSONCoding;

// Returns a new string; the entry's stored texts are not rewritten.
std::string HistoryEntry::named(std::string_view text) const
{
    return SpeakerNames::apply(speakerNames, text);
}

std::optional<SavedTranslation> HistoryEntry::translation(std::string_view language) const
{
    // Languages are compared as exact strings, so "en" does not find "en-US".
    const auto found = std::find_if(translations.begin(), translations.end(),
                                    [&](const SavedTranslation& saved) { return saved.language == language; });
    if (found == translations.end()) return std::nullopt;
    return *found;
}

void HistoryEntry::save(const std::string& language, std::optional<std::string> summary,
                        std::optional<std::string> transcript)
{
    // A copy, taken before the old element is erased, so its texts are still there to merge.
    const auto existing = translation(language);
    // With a summary and a transcript saved, passing only a new summary yields the new summary and
    // the old transcript. An empty string counts as given and replaces the old text; only nullopt
    // keeps it.
    SavedTranslation merged{language, summary ? std::move(summary) : (existing ? existing->summary : std::nullopt),
                            transcript ? std::move(transcript) : (existing ? existing->transcript : std::nullopt)};
    // Removes each element with this language, so exactly one remains after the push below.
    std::erase_if(translations, [&](const SavedTranslation& saved) { return saved.language == language; });
    translations.push_back(std::move(merged));
}

namespace {

template <class Json, class Value>
Json encodedList(const std::vector<Value>& values)
{
    // Starts as an array, so an empty list is written as [] and not as null, and decodeEntry can
    // require an array.
    auto list = Json::array();
    for (std::size_t index = 0; index < values.size(); ++index) {
        // This conversion picks the to_json overload of the element's type, which lets one
        // template serve questions, translations and pictures.
        Json element = values[index];
        list.push_back(std::move(element));
    }
    return list;
}

template <class Json>
void encodeEntry(Json& json, const HistoryEntry& entry)
{
    // Built aside: a failure part-way must leave nothing half-made in `json`.
    Json result = Json::object();
    // An ordered_json keeps keys in the order they are set here, so moving these lines changes
    // that record's layout; nlohmann::json sorts them by name.
    result["id"] = entry.id.uuidString();
    result["source"] = entry.source;
    result["title"] = entry.title;
    result["createdAt"] = encodedDate(entry.createdAt, "createdAt");
    result["style"] = std::string(rawValue(entry.style));
    result["summary"] = entry.summary;
    result["backend"] = entry.backend;
    if (entry.route) result["route"] = *entry.route;
    // JSON has no form for infinity or NaN, and the library would write null, which reads back as
    // an absent length; finite stops that by failing.
    if (entry.seconds) result["seconds"] = finite(*entry.seconds, "seconds");
    if (entry.transcript) result["transcript"] = *entry.transcript;
    if (entry.document) result["document"] = *entry.document;
    result["questions"] = encodedList<Json>(entry.questions);
    result["translations"] = encodedList<Json>(entry.translations);
    // Written even when there are no names, because decodeEntry requires the key.
    auto names = Json::object();
    for (const auto& [label, name] : entry.speakerNames) names[label] = name;
    result["speakerNames"] = std::move(names);
    if (entry.minutes) result["minutes"] = *entry.minutes;
    result["pictures"] = encodedList<Json>(entry.pictures);
    json = std::move(result);
}

} // namespace

namespace HistoryCoding {

template <class Json>
HistoryEntry decodeEntry(const Json& json, const std::string& where)
{
    requireObject(json, where);
    HistoryEntry entry;
    entry.id = uuid(required(json, "id", where), path(where, "id"));
    entry.source = decodeSource(required(json, "source", where), path(where, "source"));
    entry.title = requiredString(json, "title", where);
    entry.createdAt = date(required(json, "createdAt", where), path(where, "createdAt"));
    const auto styleName = requiredString(json, "style", where);
    const auto style = summaryStyle(styleName);
    // An unknown style fails the whole entry; it does not fall back to the struct's default of
    // bullets.
    if (!style)
        throw DecodingError(DecodingError::Kind::dataCorrupted, path(where, "style"),
                            "Cannot initialize SummaryStyle from an unknown name.");
    entry.style = *style;
    entry.summary = requiredString(json, "summary", where);
    entry.backend = requiredString(json, "backend", where);
    entry.route = optionalString(json, "route", where);
    entry.seconds = optionalNumber(json, "seconds", where);
    entry.transcript = optionalString(json, "transcript", where);
    entry.document = optionalString(json, "document", where);

    const auto questionsWhere = path(where, "questions");
    const auto& questions = required(json, "questions", where);
    requireArray(questions, questionsWhere);
    // The index goes into the path, so a fault in the third question is reported at index 2. One
    // bad element fails the whole entry, here and in the lists below.
    for (std::size_t index = 0; index < questions.size(); ++index)
        entry.questions.push_back(decodeQuestion(questions[index], path(questionsWhere, index)));

    const auto translationsWhere = path(where, "translations");
    const auto& translations = required(json, "translations", where);
    requireArray(translations, translationsWhere);
    for (std::size_t index = 0; index < translations.size(); ++index)
        entry.translations.push_back(decodeTranslation(translations[index], path(translationsWhere, index)));

    const auto namesWhere = path(where, "speakerNames");
    const auto& names = required(json, "speakerNames", where);
    requireObject(names, namesWhere);
    for (auto item = names.begin(); item != names.end(); ++item)
        entry.speakerNames[item.key()] = string(item.value(), path(namesWhere, item.key()));

    entry.minutes = optionalString(json, "minutes", where);

    // Unlike the two lists above, this key may be missing, although encodeEntry always writes it.
    if (const auto* pictures = present(json, "pictures")) {
        const auto picturesWhere = path(where, "pictures");
        requireArray(*pictures, picturesWhere);
        for (std::size_t index = 0; index < pictures->size(); ++index)
            entry.pictures.push_back(decodePicture((*pictures)[index], path(picturesWhere, index)));
    }
    return entry;
}

// The template's body is visible only in this source file, so both JSON types are instantiated
// here for callers elsewhere.
template HistoryEntry decodeEntry(const nlohmann::json&, const std::string&);
template HistoryEntry decodeEntry(const nlohmann::ordered_json&, const std::string&);

} // namespace HistoryCoding

void to_json(nlohmann::json& json, const HistoryEntry& entry) { encodeEntry(json, entry); }
void to_json(nlohmann::ordered_json& json, const HistoryEntry& entry) { encodeEntry(json, entry); }
// The empty path makes the entry the root, so key paths in errors start at its own keys.
void from_json(const nlohmann::json& json, HistoryEntry& entry) { entry = HistoryCoding::decodeEntry(json, ""); }
void from_json(const nlohmann::ordered_json& json, HistoryEntry& entry) { entry = HistoryCoding::decodeEntry(json, ""); }

} // namespace BrevitorKit
