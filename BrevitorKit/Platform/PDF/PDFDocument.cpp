/*
 * Opens a PDF through poppler and hands out its lock state, title and pages. Opening runs in a
 * fixed order: the file kind and its measured shape are checked first, and only a file that passes
 * is given to poppler. Each page handed out shares ownership of the poppler document.
 */
#include "BrevitorKit/Platform/PDF/PDFDocument.h"

#include "BrevitorKit/Platform/PDF/PDFShape.h"
#include "BrevitorKit/Platform/PDF/PopplerText.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <system_error>

namespace BrevitorKit {

PDFDocument::PDFDocument(std::shared_ptr<poppler::document> document) : document_(std::move(document)) {}

PDFDocument::~PDFDocument() = default;

std::unique_ptr<PDFDocument> PDFDocument::open(const std::filesystem::path& path)
{
    // Only a regular file: a FIFO or a device would block or never end.
    std::error_code error;
    // The error_code overload returns false instead of throwing when the path cannot be examined.
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    const auto shape = PDFShape::measure(path);
    if (!shape || !shape->withinProportion()) return nullptr;
    silencePoppler();
    std::shared_ptr<poppler::document> document(poppler::document::load_from_file(path.string()));
    if (!document) return nullptr;
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<PDFDocument>(new PDFDocument(std::move(document)));
}

bool PDFDocument::isLocked() const { return document_->is_locked(); }

bool PDFDocument::unlock(const std::string& password)
{
    // Poppler answers whether the document is still locked.
    return !document_->unlock(password, password);
}

std::optional<std::string> PDFDocument::title() const
{
    std::string title = utf8(document_->info_key("Title"));
    if (title.empty()) return std::nullopt;
    return title;
}

int PDFDocument::pageCount() const { return document_->pages(); }

std::unique_ptr<PDFPage> PDFDocument::page(int index) const
{
    if (index < 0 || index >= document_->pages()) return nullptr;
    std::unique_ptr<poppler::page> page(document_->create_page(index));
    if (!page) return nullptr;
    // The page takes its own share of the document, which keeps it alive even when this
    // PDFDocument is gone.
    return std::make_unique<PDFPage>(document_, std::move(page));
}

} // namespace BrevitorKit
