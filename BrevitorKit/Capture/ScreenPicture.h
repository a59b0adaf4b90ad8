#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// A full-quality picture of a screen that stayed visible.
struct ScreenPicture {
    double time = 0;            // of the retained change that showed this screen
    double seconds = 0;         // how long the screen stayed
    bool isText = false;        // the screen shows text
    std::filesystem::path url;  // the JPEG file in the pictures folder

    bool operator==(const ScreenPicture&) const = default;
};

// A "file://" address of an absolute path, with every byte but the unreserved ones and "/"
// percent-encoded.
std::string fileURL(const std::filesystem::path& path);
// The absolute path of a "file://" address (an empty host or "localhost"); none for any other text.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view address);

// {"time", "seconds", "isText", "url"}, the url as a file address; decoding requires all four
// and throws nlohmann::json::exception otherwise.
void to_json(nlohmann::json& json, const ScreenPicture& picture);
void from_json(const nlohmann::json& json, ScreenPicture& picture);

} // namespace BrevitorKit
