/*
 * Turns a capture quality into its stored text, its display title and its picture rate, and reads
 * the stored text back, from JSON too. Reading compares against rawValue, so both directions share
 * one spelling.
 */
#include "BrevitorKit/Capture/CaptureQuality.h"

#include <nlohmann/json.hpp>

#include <string>

namespace BrevitorKit {

std::string_view rawValue(CaptureQuality quality)
{
    switch (quality) {
    case CaptureQuality::soundOnly: return "soundOnly";
    case CaptureQuality::standard: return "standard";
    }
    return {};
}

std::optional<CaptureQuality> captureQuality(std::string_view name)
{
    for (auto quality : allCaptureQualities)
        if (rawValue(quality) == name) return quality;
    return std::nullopt;
}

std::string_view title(CaptureQuality quality)
{
    switch (quality) {
    case CaptureQuality::soundOnly: return "Sound only";
    case CaptureQuality::standard: return "Standard";
    }
    return {};
}

double framesPerSecond(CaptureQuality quality)
{
    return quality == CaptureQuality::standard ? 1 : 0;
}

void to_json(nlohmann::json& json, CaptureQuality quality)
{
    json = std::string(rawValue(quality));
}

void from_json(const nlohmann::json& json, CaptureQuality& quality)
{
    // A JSON value that is not a string already throws in get, before the look-up. In both
    // failures quality keeps its old value.
    const auto found = captureQuality(json.get<std::string>());
    if (!found) throw nlohmann::json::other_error::create(501, "not a capture quality", &json);
    quality = *found;
}

} // namespace BrevitorKit
