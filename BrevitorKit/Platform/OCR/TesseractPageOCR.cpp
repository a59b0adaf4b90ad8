#include "BrevitorKit/Platform/OCR/TesseractPageOCR.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

namespace BrevitorKit {

std::string TesseractPageOCR::recognize(const Image& image, std::stop_token token)
{
    auto& api = TesseractEngine::forThisThread();
    TesseractEngine::recognize(api, image, token);

    std::string text;
    std::unique_ptr<tesseract::ResultIterator> paragraphs(api.GetIterator());
    if (paragraphs) {
        do {
            const std::unique_ptr<char[]> paragraph(paragraphs->GetUTF8Text(tesseract::RIL_PARA));
            if (!paragraph) continue;
            const std::string_view trimmed = UnicodeText::trimmed(paragraph.get());
            if (trimmed.empty()) continue;
            if (!text.empty()) text += "\n\n";
            text += trimmed;
        } while (paragraphs->Next(tesseract::RIL_PARA));
    }
    api.Clear();
    return text;
}

} // namespace BrevitorKit
