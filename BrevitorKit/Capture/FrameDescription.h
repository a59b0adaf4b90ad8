#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace BrevitorKit {

// The server's description of one moment.
struct FrameDescription {
    double time = 0;  // as the server returned it
    std::string text;

    bool operator==(const FrameDescription&) const = default;
};

// Keys "time" and "text", both required: decoding throws DecodingError for a missing key, a
// null or a value of the wrong type; a time that is not finite fails writing with EncodingError.
void to_json(nlohmann::json& json, const FrameDescription& description);
void from_json(const nlohmann::json& json, FrameDescription& description);

// Reads one description at `where` (a key path for the error).
FrameDescription decodeFrameDescription(const nlohmann::json& json, const std::string& where);

} // namespace BrevitorKit
