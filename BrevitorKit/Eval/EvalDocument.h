#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace BrevitorKit {

// One document of an evaluation corpus. `path` is where its text lies, relative to the
// manifest's folder; `title`, `source` and `license` travel with it unread.
struct EvalDocument {
    std::string id;
    std::string kind;
    std::string title;
    std::string path;
    std::string source;
    std::string license;

    bool operator==(const EvalDocument&) const = default;
};

// Keys "id", "kind", "title", "path", "source", "license", all required strings; other keys are
// passed over. A failure throws DecodingError with its key path.
void to_json(nlohmann::json& json, const EvalDocument& document);
void from_json(const nlohmann::json& json, EvalDocument& document);

namespace EvalCoding {

// The document of `json`, naming `where` (as "documents[2]") in a DecodingError.
EvalDocument document(const nlohmann::json& json, const std::string& where);

} // namespace EvalCoding

} // namespace BrevitorKit
