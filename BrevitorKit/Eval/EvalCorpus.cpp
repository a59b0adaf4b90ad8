#include "BrevitorKit/Eval/EvalCorpus.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Eval/EvalCoding.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalPaths.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <unordered_set>
#include <utility>

namespace BrevitorKit {

EvalCorpus::EvalCorpus(std::filesystem::path directory, std::vector<EvalDocument> documents)
    : directory(std::move(directory))
    , documents(std::move(documents))
{
}

EvalCorpus EvalCorpus::load(const std::filesystem::path& manifest)
{
    return decode(EvalCoding::contents(manifest), manifest.parent_path());
}

EvalCorpus EvalCorpus::decode(std::string_view manifest, std::filesystem::path directory)
{
    using namespace JSONCoding;
    std::vector<EvalDocument> documents;
    {
        const auto json = JSONCoding::parse<nlohmann::json>(manifest);
        requireObject(json, "");
        const auto& list = required(json, "documents", "");
        requireArray(list, "documents");
        documents.reserve(list.size());
        for (std::size_t index = 0; index < list.size(); ++index)
            documents.push_back(EvalCoding::document(list[index], path("documents", index)));
    }
    std::unordered_set<std::string_view> seen;
    for (const auto& document : documents)
        if (!seen.insert(document.id).second) throw EvalError::duplicateDocumentID(document.id);
    return EvalCorpus(std::move(directory), std::move(documents));
}

std::string EvalCorpus::text(const EvalDocument& document) const
{
    const auto file = EvalPaths::resolve(directory, document.path);
    if (!file) throw EvalError::unreadableDocument(document.path);
    std::string bytes;
    try {
        bytes = EvalCoding::contents(*file);
    } catch (const std::exception&) {
        throw EvalError::unreadableDocument(document.path);
    }
    if (!UnicodeText::isValidUTF8(bytes)) throw EvalError::unreadableDocument(document.path);
    return bytes;
}

} // namespace BrevitorKit
