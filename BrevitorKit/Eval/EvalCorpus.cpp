/*
 * Turns a JSON manifest into a checked list of documents and later reads a document's text on
 * request. load reads the manifest and hands its bytes to decode, which validates the structure,
 * then the ids, before a corpus exists. Text files are not touched until text is called, so a
 * missing or badly encoded one shows up only then. That call puts path, read and encoding failures
 * into one error kind.
 */
#include "BrevitorKit/Eval/EvalCorpus.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/EvalPaths.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <unordered_set>
#include <utility>

namespace BrevitorKit {

namespace {

std::filesystem::filesystem_error failure(const std::filesystem::path& path, int code)
{
    return std::filesystem::filesystem_error("cannot read", path, std::error_code(code, std::generic_category()));
}

// The whole file; throws filesystem_error with the path and the system's cause.
std::string contents(const std::filesystem::path& path)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) throw failure(path, errno);
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer {descriptor};

    // One byte more than the file's size, so that the end is seen without growing.
    struct stat status { };
    const bool sized = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0;
    std::string bytes(sized ? std::size_t(status.st_size) + 1 : std::size_t(65536), '\0');
    std::size_t length = 0;
    for (;;) {
        // Growing when full keeps the next read's count above zero; a zero-byte read returns 0 and
        // would pass for end of file.
        if (length == bytes.size()) bytes.resize(bytes.size() * 2);
        const auto got = ::read(descriptor, bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            if (errno == EINTR) continue;
            // errno is copied into the exception before closer runs close, which could change it.
            throw failure(path, errno);
        }
        if (got == 0) break;
        length += std::size_t(got);
    }
    bytes.resize(length);
    return bytes;
}

} // namespace

EvalCorpus::EvalCorpus(std::filesystem::path directory, std::vector<EvalDocument> documents)
    : directory(std::move(directory))
    , documents(std::move(documents))
{
}

EvalCorpus EvalCorpus::load(const std::filesystem::path& manifest)
{
    // A manifest given as a bare file name has an empty parent path, which EvalPaths::resolve
    // takes as the working folder.
    return decode(contents(manifest), manifest.parent_path());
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
    // The views point into the strings of documents, so that vector must not change while the set
    // is in use.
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
        bytes = contents(*file);
    } catch (const std::exception&) {
        // Whatever goes wrong while reading, even running out of memory, ends up as this one
        // error.
        throw EvalError::unreadableDocument(document.path);
    }
    if (!UnicodeText::isValidUTF8(bytes)) throw EvalError::unreadableDocument(document.path);
    return bytes;
}

} // namespace BrevitorKit
