#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace BrevitorKit {

// A screen picture kept with a history entry: its time on the recording's pause-free clock,
// whether it shows text, and its file name inside the entry's picture folder.
struct SavedPicture {
    double time = 0;
    bool isText = false;
    std::string file;

    bool operator==(const SavedPicture&) const = default;
};

// Keys "time", "isText", "file", all required. A time that is not finite fails writing.
void to_json(nlohmann::json& json, const SavedPicture& picture);
void to_json(nlohmann::ordered_json& json, const SavedPicture& picture);
void from_json(const nlohmann::json& json, SavedPicture& picture);
void from_json(const nlohmann::ordered_json& json, SavedPicture& picture);

} // namespace BrevitorKit

template <>
struct std::hash<BrevitorKit::SavedPicture> {
    std::size_t operator()(const BrevitorKit::SavedPicture& picture) const noexcept
    {
        auto hash = std::hash<double>()(picture.time);
        hash = hash * 31 + (picture.isText ? 1 : 0);
        return hash * 31 + std::hash<std::string>()(picture.file);
    }
};
