#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// A question about a clip with every answer that counts as correct; one match among them is
// enough. `question` is for people: scoring does not read it.
struct MediaEvalQuestion {
    // Whether the answer can be seen in the clip or heard.
    enum class Kind { picture, sound };
    static constexpr std::array<Kind, 2> allKinds {Kind::picture, Kind::sound};

    Kind kind = Kind::picture;
    std::string question;
    std::vector<std::string> answers;

    bool operator==(const MediaEvalQuestion&) const = default;
};

// "picture" or "sound".
std::string_view rawValue(MediaEvalQuestion::Kind kind);
std::optional<MediaEvalQuestion::Kind> mediaEvalKind(std::string_view rawValue);

// One clip of a media evaluation. `path` is the media file as the manifest writes it (see
// MediaEvalManifest::clipFile); `category` and `source` travel with it unread.
struct MediaEvalClip {
    std::string id;
    std::string path;
    std::string category;
    std::optional<std::string> source = std::nullopt;
    std::vector<MediaEvalQuestion> questions = {};

    bool operator==(const MediaEvalClip&) const = default;
};

// The clips of a media evaluation, read from a JSON manifest ({"clips": [...]}). Not checked
// further: ids may repeat and a clip may have no questions.
struct MediaEvalManifest {
    std::vector<MediaEvalClip> clips;

    // The manifest in the file. Throws std::filesystem::filesystem_error when the file can't be
    // read and DecodingError, with its key path, when its bytes are no manifest.
    static MediaEvalManifest load(const std::filesystem::path& file);
    // The manifest in a file's bytes: all of load but the reading.
    static MediaEvalManifest decode(std::string_view bytes);

    // The clip's media file in the manifest's folder, or none for a path the folder does not
    // hold: empty, absolute, with "..", with a NUL, or leading out through a link (see
    // EvalPaths::resolve). A manifest may come from someone else, and its clips are summarised
    // and sent to a server. Opens nothing.
    static std::optional<std::filesystem::path> clipFile(
        const MediaEvalClip& clip, const std::filesystem::path& manifestFolder);

    bool operator==(const MediaEvalManifest&) const = default;
};

// Keys "kind", "question", "answers" (an array of strings); "id", "path", "category", "source"
// (left out when none; null reads as none), "questions"; "clips". Other keys are passed over.
// A failure throws DecodingError with its key path.
void to_json(nlohmann::json& json, MediaEvalQuestion::Kind kind);
void from_json(const nlohmann::json& json, MediaEvalQuestion::Kind& kind);
void to_json(nlohmann::json& json, const MediaEvalQuestion& question);
void from_json(const nlohmann::json& json, MediaEvalQuestion& question);
void to_json(nlohmann::json& json, const MediaEvalClip& clip);
void from_json(const nlohmann::json& json, MediaEvalClip& clip);
void to_json(nlohmann::json& json, const MediaEvalManifest& manifest);
void from_json(const nlohmann::json& json, MediaEvalManifest& manifest);

} // namespace BrevitorKit
