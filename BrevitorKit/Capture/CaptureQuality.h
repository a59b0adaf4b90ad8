#pragma once

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace BrevitorKit {

// What a live recording captures: sound only, or sound and pictures. Stored and exchanged as
// its raw text.
enum class CaptureQuality { soundOnly, standard };

inline constexpr std::array<CaptureQuality, 2> allCaptureQualities = {CaptureQuality::soundOnly,
                                                                      CaptureQuality::standard};

// "soundOnly" or "standard".
std::string_view rawValue(CaptureQuality quality);
// The quality of that exact raw text; none for any other text.
std::optional<CaptureQuality> captureQuality(std::string_view rawValue);

// "Sound only" or "Standard".
std::string_view title(CaptureQuality quality);
// Pictures per second: 0 for sound only, 1 for standard.
double framesPerSecond(CaptureQuality quality);

// Encoded as its raw text; decoding any other value throws nlohmann::json::exception.
void to_json(nlohmann::json& json, CaptureQuality quality);
void from_json(const nlohmann::json& json, CaptureQuality& quality);

} // namespace BrevitorKit
