#pragma once

#include "BrevitorKit/Platform/PDF/PDFPage.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace poppler {
class document;
}

namespace BrevitorKit {

// A PDF file opened with poppler. Poppler's own error printing goes nowhere. Not for two
// threads at once; separate documents may be used on separate threads.
class PDFDocument {
public:
    // None when the file cannot be read, is not a PDF, or is out of all proportion for poppler
    // (PDFShape): such a file is refused before poppler reads it.
    static std::unique_ptr<PDFDocument> open(const std::filesystem::path& path);
    ~PDFDocument();
    PDFDocument(const PDFDocument&) = delete;
    PDFDocument& operator=(const PDFDocument&) = delete;

    // Whether a password is needed before the pages can be read.
    bool isLocked() const;
    // Tries the password as user and as owner password; true when the document is then open.
    bool unlock(const std::string& password);

    // The "Title" entry of the document information, as UTF-8; none when it is missing or empty.
    std::optional<std::string> title() const;
    int pageCount() const;
    // The page at a 0-based index; none when the document gives none there.
    std::unique_ptr<PDFPage> page(int index) const;

private:
    explicit PDFDocument(std::shared_ptr<poppler::document> document);

    std::shared_ptr<poppler::document> document_;
};

} // namespace BrevitorKit
