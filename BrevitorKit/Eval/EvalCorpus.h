#pragma once

#include "BrevitorKit/Eval/EvalDocument.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// The documents an evaluation runs over, listed in a JSON manifest ({"documents": [...]}) whose
// folder holds their text files. Reads synchronously on the caller's thread; keeps no state.
struct EvalCorpus {
    const std::filesystem::path directory;
    std::vector<EvalDocument> documents;

    EvalCorpus(std::filesystem::path directory, std::vector<EvalDocument> documents);

    // The corpus of the manifest file. Throws std::filesystem::filesystem_error when the file
    // can't be read, DecodingError when its bytes are no manifest, and EvalError
    // duplicateDocumentID for the first id that comes back (ids compare exactly).
    static EvalCorpus load(const std::filesystem::path& manifest);

    // The corpus of a manifest's bytes, whose folder is `directory`: all of load but the reading.
    static EvalCorpus decode(std::string_view manifest, std::filesystem::path directory);

    // The whole text of the document's file, as it is, from its `path` in `directory`. Throws
    // EvalError unreadableDocument with the path as written when the file can't be read or is
    // not UTF-8, and, before opening anything, when the path leads outside the folder
    // (see EvalPaths::resolve).
    std::string text(const EvalDocument& document) const;
};

} // namespace BrevitorKit
