#include "BrevitorKit/Eval/MediaEvalManifest.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Eval/EvalCoding.h"
#include "BrevitorKit/Eval/EvalPaths.h"

namespace BrevitorKit {

using namespace JSONCoding;

namespace {

MediaEvalQuestion::Kind kind(const nlohmann::json& json, const std::string& where)
{
    const auto text = string(json, where);
    const auto found = mediaEvalKind(text);
    if (!found)
        throw DecodingError(
            DecodingError::Kind::dataCorrupted, where, "Cannot initialize Kind from invalid String value " + text);
    return *found;
}

template <class Read> auto list(const nlohmann::json& json, const std::string& where, Read read)
{
    requireArray(json, where);
    std::vector<decltype(read(json, where))> items;
    items.reserve(json.size());
    for (std::size_t index = 0; index < json.size(); ++index)
        items.push_back(read(json[index], path(where, index)));
    return items;
}

MediaEvalQuestion question(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    return MediaEvalQuestion {
        .kind = kind(required(json, "kind", where), path(where, "kind")),
        .question = requiredString(json, "question", where),
        .answers = list(required(json, "answers", where), path(where, "answers"), JSONCoding::string<nlohmann::json>),
    };
}

MediaEvalClip clip(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    return MediaEvalClip {
        .id = requiredString(json, "id", where),
        .path = requiredString(json, "path", where),
        .category = requiredString(json, "category", where),
        .source = optionalString(json, "source", where),
        .questions = list(required(json, "questions", where), path(where, "questions"), question),
    };
}

MediaEvalManifest manifest(const nlohmann::json& json)
{
    requireObject(json, "");
    return MediaEvalManifest {.clips = list(required(json, "clips", ""), "clips", clip)};
}

} // namespace

std::string_view rawValue(MediaEvalQuestion::Kind kind)
{
    switch (kind) {
    case MediaEvalQuestion::Kind::picture: return "picture";
    case MediaEvalQuestion::Kind::sound: return "sound";
    }
    return "picture";
}

std::optional<MediaEvalQuestion::Kind> mediaEvalKind(std::string_view text)
{
    for (const auto kind : MediaEvalQuestion::allKinds)
        if (rawValue(kind) == text) return kind;
    return std::nullopt;
}

void to_json(nlohmann::json& json, MediaEvalQuestion::Kind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, MediaEvalQuestion::Kind& value) { value = kind(json, ""); }

void to_json(nlohmann::json& json, const MediaEvalQuestion& question)
{
    json = nlohmann::json {{"kind", question.kind}, {"question", question.question}, {"answers", question.answers}};
}

void from_json(const nlohmann::json& json, MediaEvalQuestion& value) { value = question(json, ""); }

void to_json(nlohmann::json& json, const MediaEvalClip& clip)
{
    json = nlohmann::json {
        {"id", clip.id},
        {"path", clip.path},
        {"category", clip.category},
        {"questions", clip.questions},
    };
    if (clip.source) json["source"] = *clip.source;
}

void from_json(const nlohmann::json& json, MediaEvalClip& value) { value = clip(json, ""); }

void to_json(nlohmann::json& json, const MediaEvalManifest& manifest)
{
    json = nlohmann::json {{"clips", manifest.clips}};
}

void from_json(const nlohmann::json& json, MediaEvalManifest& value) { value = manifest(json); }

MediaEvalManifest MediaEvalManifest::load(const std::filesystem::path& file)
{
    return decode(EvalCoding::contents(file));
}

MediaEvalManifest MediaEvalManifest::decode(std::string_view bytes)
{
    return manifest(JSONCoding::parse<nlohmann::json>(bytes));
}

std::optional<std::filesystem::path> MediaEvalManifest::clipFile(
    const MediaEvalClip& clip, const std::filesystem::path& manifestFolder)
{
    return EvalPaths::resolve(manifestFolder, clip.path);
}

} // namespace BrevitorKit
