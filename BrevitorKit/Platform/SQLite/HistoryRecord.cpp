#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;
using Json = nlohmann::ordered_json;

const std::array<const char*, 17> HistoryRecord::columns = {
    "id", "idString", "sourceJSON", "title", "createdAt", "style", "summary", "backend", "route", "seconds",
    "transcript", "document", "questionsJSON", "translationsJSON", "speakerNamesJSON", "minutes", "picturesJSON"};

namespace {

template <class Value>
std::optional<std::string> listBlob(const std::vector<Value>& values)
{
    if (values.empty()) return std::nullopt;
    Json list = Json::array();
    for (const auto& value : values) list.push_back(Json(value));
    return serialized(list);
}

std::optional<std::string> namesBlob(const std::map<std::string, std::string>& names)
{
    if (names.empty()) return std::nullopt;
    Json object = Json::object();
    for (const auto& [label, name] : names) object[label] = name;
    return serialized(object);
}

template <class Value, class Decode>
std::vector<Value> decodedList(const std::optional<std::string>& blob, const std::string& where, Decode decode)
{
    std::vector<Value> values;
    if (!blob) return values;
    const auto json = parse(*blob, where);
    requireArray(json, where);
    values.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index) values.push_back(decode(json[index], path(where, index)));
    return values;
}

} // namespace

HistoryRecord::HistoryRecord(const HistoryEntry& entry)
    : id(entry.id), idString(entry.id.uuidString()), sourceJSON(serialized(Json(entry.source))), title(entry.title),
      createdAt(Date(finite(entry.createdAt.timeIntervalSinceReferenceDate, "createdAt"))),
      style(rawValue(entry.style)), summary(entry.summary), backend(entry.backend), route(entry.route),
      seconds(entry.seconds ? std::optional(finite(*entry.seconds, "seconds")) : std::nullopt),
      transcript(entry.transcript), picturesJSON(listBlob(entry.pictures))
{
    fill(entry);
}

void HistoryRecord::fill(const HistoryEntry& entry)
{
    auto questions = listBlob(entry.questions);
    auto translations = listBlob(entry.translations);
    auto names = namesBlob(entry.speakerNames);
    title = entry.title;
    summary = entry.summary;
    document = entry.document;
    questionsJSON = std::move(questions);
    translationsJSON = std::move(translations);
    speakerNamesJSON = std::move(names);
    minutes = entry.minutes;
}

HistoryEntry HistoryRecord::entry() const
{
    HistoryEntry result;
    result.id = id;
    result.source = HistoryCoding::decodeSource(parse(sourceJSON, "sourceJSON"), "sourceJSON");
    result.title = title;
    result.createdAt = createdAt;
    result.style = summaryStyle(style).value_or(SummaryStyle::bullets);
    result.summary = summary;
    result.backend = backend;
    result.route = route;
    result.seconds = seconds;
    result.transcript = transcript;
    result.document = document;
    result.questions = decodedList<AskedQuestion>(questionsJSON, "questionsJSON", [](const Json& json, const std::string& where) {
        return HistoryCoding::decodeQuestion(json, where);
    });
    result.translations = decodedList<SavedTranslation>(
        translationsJSON, "translationsJSON",
        [](const Json& json, const std::string& where) { return HistoryCoding::decodeTranslation(json, where); });
    if (speakerNamesJSON) {
        const auto json = parse(*speakerNamesJSON, "speakerNamesJSON");
        requireObject(json, "speakerNamesJSON");
        for (auto item = json.begin(); item != json.end(); ++item)
            result.speakerNames[item.key()] = string(item.value(), path("speakerNamesJSON", item.key()));
    }
    result.minutes = minutes;
    result.pictures = decodedList<SavedPicture>(picturesJSON, "picturesJSON", [](const Json& json, const std::string& where) {
        return HistoryCoding::decodePicture(json, where);
    });
    return result;
}

} // namespace BrevitorKit
