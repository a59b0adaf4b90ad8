#pragma once

#include "BrevitorKit/Input/PageOCR.h"
#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"

namespace BrevitorKit {

// Page recognition with Tesseract and its English data: the page in grey, automatic page
// layout, the paragraphs in order, each trimmed, empty ones dropped, joined by a blank line.
// Holds no state: each thread that recognises gets its own engine, kept for the thread's
// life, so any number of threads may share one TesseractPageOCR (see TesseractEngine).
class TesseractPageOCR : public PageOCR {
public:
    std::string recognize(const Image& image, std::stop_token token) override;
};

} // namespace BrevitorKit
