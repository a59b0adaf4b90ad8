/*
 * Writes a description as a two-key JSON object and reads it back, with each field checked for
 * presence and type on the way in.
 */
#include "BrevitorKit/Capture/FrameDescription.h"

#include "BrevitorKit/Common/JSONCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

FrameDescription decodeFrameDescription(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    FrameDescription description;
    description.time = requiredNumber(json, "time", where);
    description.text = requiredString(json, "text", where);
    return description;
}

void to_json(nlohmann::json& json, const FrameDescription& description)
{
    // Built aside and moved over last, so a time that finite refuses leaves the caller's json as
    // it was.
    nlohmann::json result = nlohmann::json::object();
    result["time"] = finite(description.time, "time");
    result["text"] = description.text;
    json = std::move(result);
}

void from_json(const nlohmann::json& json, FrameDescription& description)
{
    description = decodeFrameDescription(json, "");
}

} // namespace BrevitorKit
