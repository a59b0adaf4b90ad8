/*
 * Converts a history entry to a row of plain column values and back. On the way in, the
 * constructor encodes the nested values as JSON text and lets fill set the updatable fields; an
 * update calls fill alone, on an empty record. On the way out, both forms of entry share entryOf,
 * which tries the quick reader on each blob and falls back to the general JSON decoder when that
 * gives none.
 */
#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"
#include "BrevitorKit/Platform/SQLite/RecordBlobReader.h"

namespace BrevitorKit {

using namespace JSONCoding;
using Json = nlohmann::ordered_json;

// The positions are a contract: the store builds its SELECT and INSERT from this list, but reads
// and binds by fixed numbers. createdAt, at index 4, is read as result column 4 and bound as
// parameter 5, so moving a name here means moving both numbers too.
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

// Each element is decoded with a path that carries its index, so an error can name the element and
// not just the column. An absent blob gives an empty list, the counterpart of listBlob.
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

// A blob in the plain form is read directly; any other goes through the general decoder,
// which reads what it can and names what is wrong.
template <class Value, class Fast, class General>
Value readBlob(std::string_view bytes, Fast fast, General general)
{
    // general runs only when fast gives none, so its cost and its exceptions are met just for
    // blobs outside the plain form. For a blob that both accept, the two must give the same value.
    if (auto value = fast(bytes)) return std::move(*value);
    return general();
}

} // namespace

namespace {

// A web address the reader would refuse is refused here, before anything is written: stored,
// it could never be read back.
const HistorySource& writable(const HistorySource& source)
{
    if (const auto* web = std::get_if<HistorySource::Web>(&source.value); web && !isAbsoluteURL(web->url))
        throw EncodingError("source.web._0", "Unable to encode an address that is not an absolute URL.");
    return source;
}

} // namespace

// An EncodingError from any initialiser means that no record comes to be. Values such as the
// source, route and pictures must be set here, as fill doesn't touch them; document, questions,
// translations, speaker names and minutes come from fill.
HistoryRecord::HistoryRecord(const HistoryEntry& entry)
    : id(entry.id), idString(entry.id.uuidString()), sourceJSON(serialized(Json(writable(entry.source)))), title(entry.title),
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

// One body serves both overloads: Record is deduced as a const reference for a kept record and as
// a plain HistoryRecord for an expiring one, and forwarding it makes each member access an lvalue
// or an rvalue to match.
template <class Record>
HistoryEntry HistoryRecord::entryOf(Record&& record)
{
    // Moves the texts when the record is an rvalue, copies them otherwise.
    const auto take = [](auto&& member) -> decltype(auto) { return std::forward<decltype(member)>(member); };
    HistoryEntry result;
    result.id = record.id;
    result.source = readBlob<HistorySource>(record.sourceJSON, RecordBlobReader::source, [&] {
        return HistoryCoding::decodeSource(parse(record.sourceJSON, "sourceJSON"), "sourceJSON");
    });
    result.style = summaryStyle(record.style).value_or(SummaryStyle::bullets);
    // A null column leaves the member empty, which is how listBlob stored an empty list.
    if (record.questionsJSON)
        result.questions = readBlob<std::vector<AskedQuestion>>(*record.questionsJSON, RecordBlobReader::questions, [&] {
            return decodedList<AskedQuestion>(record.questionsJSON, "questionsJSON", [](const Json& json, const std::string& where) {
                return HistoryCoding::decodeQuestion(json, where);
            });
        });
    if (record.translationsJSON)
        result.translations = readBlob<std::vector<SavedTranslation>>(*record.translationsJSON, RecordBlobReader::translations, [&] {
            return decodedList<SavedTranslation>(record.translationsJSON, "translationsJSON", [](const Json& json, const std::string& where) {
                return HistoryCoding::decodeTranslation(json, where);
            });
        });
    if (record.speakerNamesJSON)
        result.speakerNames = readBlob<std::map<std::string, std::string>>(*record.speakerNamesJSON, RecordBlobReader::speakerNames, [&] {
            std::map<std::string, std::string> names;
            const auto json = parse(*record.speakerNamesJSON, "speakerNamesJSON");
            requireObject(json, "speakerNamesJSON");
            for (auto item = json.begin(); item != json.end(); ++item)
                names[item.key()] = string(item.value(), path("speakerNamesJSON", item.key()));
            return names;
        });
    if (record.picturesJSON)
        result.pictures = readBlob<std::vector<SavedPicture>>(*record.picturesJSON, RecordBlobReader::pictures, [&] {
            return decodedList<SavedPicture>(record.picturesJSON, "picturesJSON", [](const Json& json, const std::string& where) {
                return HistoryCoding::decodePicture(json, where);
            });
        });
    // Every blob has read: only now are the texts handed over.
    result.title = take(std::forward<Record>(record).title);
    result.createdAt = record.createdAt;
    result.summary = take(std::forward<Record>(record).summary);
    result.backend = take(std::forward<Record>(record).backend);
    result.route = take(std::forward<Record>(record).route);
    result.seconds = record.seconds;
    result.transcript = take(std::forward<Record>(record).transcript);
    result.document = take(std::forward<Record>(record).document);
    result.minutes = take(std::forward<Record>(record).minutes);
    return result;
}

HistoryEntry HistoryRecord::entry() const&
{
    return entryOf(*this);
}

HistoryEntry HistoryRecord::entry() &&
{
    // The title, summary and other texts are moved from afterwards, so the record must not be read
    // again; the store's list calls this on the temporary that recordOf returns.
    return entryOf(std::move(*this));
}

} // namespace BrevitorKit
