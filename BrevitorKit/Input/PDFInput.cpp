#include "BrevitorKit/Input/PDFInput.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/PDF/PDFDocument.h"
#include "BrevitorKit/Platform/PDF/PDFWorker.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace BrevitorKit::PDFInput {

namespace {

// Whether the text holds at least `enough` scalars that are not white space; stops counting there.
bool hasVisibleScalars(std::string_view text, std::size_t enough)
{
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size() && count < enough;) {
        const auto byte = static_cast<unsigned char>(text[position]);
        if (byte < 0x80) {
            ++position;
            if (byte != ' ' && (byte < '\t' || byte > '\r')) ++count;
        } else if (!UnicodeText::isWhiteSpaceOrNewline(UnicodeText::nextScalar(text, position))) {
            ++count;
        }
    }
    return count >= enough;
}

} // namespace

PDFText extract(const std::filesystem::path& url, PageOCR& ocr, const std::function<void(int, int)>& progress,
                std::stop_token token)
{
    throwIfCancelled(token);
    const std::string name = fileName(url.string());
    // Every poppler call runs on the worker, and each job owns what it uses, so that a stop
    // ends the reading at once even while poppler is opening the file or reading a page.
    PDFWorker worker;
    struct Opened {
        std::shared_ptr<PDFDocument> document;
        bool encrypted = false;
        std::optional<std::string> title;
        int pageCount = 0;
    };
    const Opened opened = worker.run(
        [path = url] {
            Opened opened;
            opened.document = PDFDocument::open(path);
            if (!opened.document) return opened;
            if (opened.document->isLocked() && !opened.document->unlock("")) {
                opened.encrypted = true;
                return opened;
            }
            opened.title = opened.document->title();
            opened.pageCount = opened.document->pageCount();
            return opened;
        },
        token);
    if (!opened.document) throw InputError::unreadablePDF(name);
    if (opened.encrypted) throw InputError::encryptedPDF(name);

    PDFText result;
    if (opened.title) {
        const std::string_view trimmed = UnicodeText::trimmed(*opened.title);
        if (!trimmed.empty()) result.title = std::string(trimmed);
    }
    result.pageCount = opened.pageCount;

    struct PageRead {
        bool exists = false;
        std::string text;
        // The page drawn for the recogniser, when its text layer is too short and it can be drawn.
        std::optional<Image> picture;
    };
    bool anyText = false;
    bool first = true;
    for (int number = 1; number <= result.pageCount; ++number) {
        throwIfCancelled(token);
        PageRead read = worker.run(
            [document = opened.document, index = number - 1] {
                PageRead read;
                // The page goes at the end of the job: only its text and picture stay.
                const auto page = document->page(index);
                if (!page) return read;
                read.exists = true;
                read.text = page->text();
                if (!hasVisibleScalars(read.text, minimumTextLayerCharacters)) read.picture = render(*page);
                return read;
            },
            token);
        if (!read.exists) continue;
        std::string text = std::move(read.text);
        if (read.picture) {
            text = ocr.recognize(*read.picture, token);
            result.ocrPages.push_back(number);
        }
        if (!first) result.text += '\n';
        result.text += text;
        first = false;
        anyText = anyText || !UnicodeText::trimmed(text).empty();
        if (progress) progress(number, result.pageCount);
    }
    if (!anyText) throw InputError::noReadableText();
    return result;
}

std::optional<Image> render(const PDFPage& page)
{
    const PDFBox box = page.mediaBox();
    double width = box.width;
    double height = box.height;
    if (page.rotation() % 180 != 0) std::swap(width, height);
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return std::nullopt;

    const double scale = std::min(PDFPage::largestSide / std::max(width, height), 200.0 / 72.0);
    const double pixelWidth = std::round(width * scale);
    const double pixelHeight = std::round(height * scale);
    // A sliver of a page rounds to nothing; nothing beyond the largest side is ever asked for.
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > PDFPage::largestSide || pixelHeight > PDFPage::largestSide)
        return std::nullopt;
    return page.render(scale, static_cast<int>(pixelWidth), static_cast<int>(pixelHeight));
}

} // namespace BrevitorKit::PDFInput
