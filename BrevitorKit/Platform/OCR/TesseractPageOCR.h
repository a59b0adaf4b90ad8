#pragma once

#include "BrevitorKit/Input/PageOCR.h"

#include <stdexcept>

namespace BrevitorKit {

// The recogniser could not run: its English data is missing or it refused the picture.
class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Page recognition with Tesseract and its English data: the page in grey, automatic page
// layout, the paragraphs in order, each trimmed, empty ones dropped, joined by a blank line.
// Holds no state: each thread that recognises gets its own engine, kept for the thread's
// life, so any number of threads may share one TesseractPageOCR. Tesseract's own threads
// are turned off for the process.
class TesseractPageOCR : public PageOCR {
public:
    std::string recognize(const Image& image, std::stop_token token) override;
};

} // namespace BrevitorKit
