// The corpus manifest over any bytes: it decodes, or fails with a DecodingError at a key path
// of the manifest or with a repeated id, never otherwise; a corpus's ids are distinct, and its documents written back
// as a manifest decode to the same documents.
#include "FuzzInput.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Eval/EvalCorpus.h"
#include "BrevitorKit/Eval/EvalError.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    try {
        const auto corpus = EvalCorpus::decode(bytes, "corpus");
        FUZZ_CHECK(corpus.directory == "corpus");
        std::set<std::string> ids;
        for (const auto& document : corpus.documents)
            FUZZ_CHECK(ids.insert(document.id).second);

        const nlohmann::json manifest = {{"documents", corpus.documents}};
        const auto again = EvalCorpus::decode(manifest.dump(), "corpus");
        FUZZ_CHECK(again.documents == corpus.documents);
    } catch (const DecodingError& error) {
        FUZZ_CHECK(error.codingPath().empty() || error.codingPath().starts_with("documents"));
    } catch (const EvalError& error) {
        FUZZ_CHECK(error.kind() == EvalError::Kind::duplicateDocumentID);
    }
    return 0;
}
