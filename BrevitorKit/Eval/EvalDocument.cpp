/*
 * Converts a document to and from JSON; both reading routes go through EvalCoding::document, so
 * they apply the same checks and differ only in the key path they start from.
 */
#include "BrevitorKit/Eval/EvalDocument.h"

#include "BrevitorKit/Common/JSONCoding.h"

namespace BrevitorKit {

using namespace JSONCoding;

void to_json(nlohmann::json& json, const EvalDocument& document)
{
    json = nlohmann::json {
        {"id", document.id},
        {"kind", document.kind},
        {"title", document.title},
        {"path", document.path},
        {"source", document.source},
        {"license", document.license},
    };
}

void from_json(const nlohmann::json& json, EvalDocument& document) { document = EvalCoding::document(json, ""); }

EvalDocument EvalCoding::document(const nlohmann::json& json, const std::string& where)
{
    requireObject(json, where);
    // Braced initializers run in the order written, so when several keys are bad, the first in
    // this list is the one reported.
    return EvalDocument {
        .id = requiredString(json, "id", where),
        .kind = requiredString(json, "kind", where),
        .title = requiredString(json, "title", where),
        .path = requiredString(json, "path", where),
        .source = requiredString(json, "source", where),
        .license = requiredString(json, "license", where),
    };
}

} // namespace BrevitorKit
