/*
 * Converts a picture record to a JSON object and back, for nlohmann's sorted and insertion-ordered
 * JSON types alike. One template does each direction, and the overloads at the end, which nlohmann
 * finds by argument type, only forward to them with "picture" as the starting path.
 */
#include "BrevitorKit/History/SavedPicture.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

namespace {

template <class Json>
void encodePicture(Json& json, const SavedPicture& picture, const std::string& where)
{
    // Built aside: a failure part-way must leave nothing half-made in `json`.
    Json result = Json::object();
    // The finite check runs while only the local object exists, so a failing time leaves the
    // caller's JSON as it was.
    result["time"] = finite(picture.time, path(where, "time"));
    result["isText"] = picture.isText;
    result["file"] = picture.file;
    json = std::move(result);
}

} // namespace

namespace HistoryCoding {

template <class Json>
SavedPicture decodePicture(const Json& json, const std::string& where)
{
    requireObject(json, where);
    SavedPicture picture;
    picture.time = requiredNumber(json, "time", where);
    picture.isText = boolean(required(json, "isText", where), path(where, "isText"));
    picture.file = requiredString(json, "file", where);
    return picture;
}

// The template body is visible only here, so callers elsewhere link against these two
// instantiations.
template SavedPicture decodePicture(const nlohmann::json&, const std::string&);
template SavedPicture decodePicture(const nlohmann::ordered_json&, const std::string&);

} // namespace HistoryCoding

void to_json(nlohmann::json& json, const SavedPicture& picture) { encodePicture(json, picture, "picture"); }
void to_json(nlohmann::ordered_json& json, const SavedPicture& picture) { encodePicture(json, picture, "picture"); }
// The picture is assigned after decoding has returned, so a failed read doesn't change it.
void from_json(const nlohmann::json& json, SavedPicture& picture) { picture = HistoryCoding::decodePicture(json, "picture"); }
void from_json(const nlohmann::ordered_json& json, SavedPicture& picture)
{
    picture = HistoryCoding::decodePicture(json, "picture");
}

} // namespace BrevitorKit
