#include "BrevitorKit/Input/PDFInput.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/Platform/PDF/PDFDocument.h"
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
    const std::string name = fileName(url.string());
    const auto document = PDFDocument::open(url);
    if (!document) throw InputError::unreadablePDF(name);
    if (document->isLocked() && !document->unlock("")) throw InputError::encryptedPDF(name);

    PDFText result;
    if (const auto title = document->title()) {
        const std::string_view trimmed = UnicodeText::trimmed(*title);
        if (!trimmed.empty()) result.title = std::string(trimmed);
    }
    result.pageCount = document->pageCount();

    bool anyText = false;
    bool first = true;
    for (int number = 1; number <= result.pageCount; ++number) {
        throwIfCancelled(token);
        // The page goes at the end of each turn: only its text stays.
        const auto page = document->page(number - 1);
        if (!page) continue;
        std::string text = page->text();
        if (!hasVisibleScalars(text, minimumTextLayerCharacters)) {
            if (const auto image = render(*page)) {
                text = ocr.recognize(*image, token);
                result.ocrPages.push_back(number);
            }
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
