#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace BrevitorKit {

// A kept translation of an entry into one language: the summary, the transcript or both.
struct SavedTranslation {
    // The translation language's code.
    std::string language;
    std::optional<std::string> summary;
    std::optional<std::string> transcript;

    bool operator==(const SavedTranslation&) const = default;
};

// Key "language" always, "summary" and "transcript" when present.
void to_json(nlohmann::json& json, const SavedTranslation& translation);
void to_json(nlohmann::ordered_json& json, const SavedTranslation& translation);
void from_json(const nlohmann::json& json, SavedTranslation& translation);
void from_json(const nlohmann::ordered_json& json, SavedTranslation& translation);

} // namespace BrevitorKit
