/*
 * Converts a HistorySource to and from JSON in which one key names the case and an object under it
 * holds that case's values. Both JSON types go through the same templates: encodeSource visits the
 * variant to write, and decodeSource finds the one known key and builds the source from what is
 * under it. A web address must also pass isAbsoluteURL when it is read. The key strings stand in
 * caseNames, encodeSource and decodeSource, and have to agree in all three.
 */
#include "BrevitorKit/History/HistorySource.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"

#include <curl/curl.h>

#include <array>
#include <memory>

namespace BrevitorKit {

using namespace JSONCoding;

bool isAbsoluteURL(const std::string& text)
{
    // The parser takes C strings: a NUL inside would cut the address short.
    if (text.find('\0') != std::string::npos) return false;
    // The handle is a C object, so the deleter frees it on each return below. curl_url gives null
    // when memory runs out, which counts as not absolute.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    if (!url) return false;
    // No flag lets curl guess or default a scheme, so "example.com/a" is refused.
    // CURLU_NON_SUPPORT_SCHEME accepts schemes that curl itself cannot transfer.
    return curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

namespace {

// Only these keys are counted when reading. A name added here without its own branch in
// decodeSource would be read as a recording.
constexpr std::array<const char*, 5> caseNames = {"file", "web", "selection", "pasted", "recording"};

template <class Json>
void encodeSource(Json& json, const HistorySource& source)
{
    json = Json::object();
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            auto inner = Json::object();
            if constexpr (std::is_same_v<Case, HistorySource::File>) {
                inner["name"] = value.name;
                inner["path"] = value.path;
                json["file"] = std::move(inner);
            } else if constexpr (std::is_same_v<Case, HistorySource::Web>) {
                inner["_0"] = value.url;
                json["web"] = std::move(inner);
            } else if constexpr (std::is_same_v<Case, HistorySource::Selection>) {
                // An unknown name leaves the key out rather than writing null.
                if (value.appName) inner["appName"] = *value.appName;
                json["selection"] = std::move(inner);
            } else if constexpr (std::is_same_v<Case, HistorySource::Pasted>) {
                json["pasted"] = std::move(inner);
            } else {
                inner["source"] = value.source;
                json["recording"] = std::move(inner);
            }
        },
        source.value);
}

} // namespace

namespace HistoryCoding {

template <class Json>
HistorySource decodeSource(const Json& json, const std::string& where)
{
    requireObject(json, where);
    const char* found = nullptr;
    int count = 0;
    for (const char* name : caseNames) {
        if (json.contains(name)) {
            found = name;
            ++count;
        }
    }
    // Other keys are ignored: {"pasted": {}, "note": 1} counts 1 and is read, while {} counts 0
    // and {"file": {}, "web": {}} counts 2, and both fail. The throw also keeps the null `found`
    // of a zero count away from the string below.
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Invalid number of keys found, expected one.");
    const std::string name = found;
    const auto innerWhere = path(where, name);
    const auto& inner = json.at(name);
    requireObject(inner, innerWhere);
    if (name == "file")
        return HistorySource::file(requiredString(inner, "name", innerWhere), requiredString(inner, "path", innerWhere));
    if (name == "web") {
        auto url = requiredString(inner, "_0", innerWhere);
        if (!isAbsoluteURL(url))
            throw DecodingError(DecodingError::Kind::dataCorrupted, path(innerWhere, "_0"), "Invalid URL string.");
        return HistorySource::web(std::move(url));
    }
    if (name == "selection") return HistorySource::selection(optionalString(inner, "appName", innerWhere));
    if (name == "pasted") return HistorySource::pasted();
    // The count check leaves "recording" as the one name not yet handled.
    return HistorySource::recording(requiredString(inner, "source", innerWhere));
}

// The template's body is in this source file, so other files can link only against the JSON types
// instantiated here.
template HistorySource decodeSource(const nlohmann::json&, const std::string&);
template HistorySource decodeSource(const nlohmann::ordered_json&, const std::string&);

} // namespace HistoryCoding

void to_json(nlohmann::json& json, const HistorySource& source) { encodeSource(json, source); }
void to_json(nlohmann::ordered_json& json, const HistorySource& source) { encodeSource(json, source); }
// The assignment runs after decoding has succeeded, so a throw leaves the caller's source as it
// was.
void from_json(const nlohmann::json& json, HistorySource& source) { source = HistoryCoding::decodeSource(json, "source"); }
void from_json(const nlohmann::ordered_json& json, HistorySource& source)
{
    source = HistoryCoding::decodeSource(json, "source");
}

} // namespace BrevitorKit
