#pragma once

#include "BrevitorKit/Common/Image.h"

#include <stdexcept>
#include <stop_token>

namespace tesseract {
class TessBaseAPI;
}

namespace BrevitorKit {

// The recogniser could not run: its English data is missing or it refused the picture.
class TextRecognitionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Tesseract with its English data and LSTM engine, automatic page layout. Each thread that
// recognises gets an engine of its own on first use, kept for the thread's life (loading the
// model takes a good part of a second, and an engine must never serve two threads at once).
// Tesseract's own OpenMP threads are turned off for the process before the first engine runs:
// our callers already recognise one picture per worker.
namespace TesseractEngine {

// This thread's engine. Throws TextRecognitionError when the English data cannot be loaded.
tesseract::TessBaseAPI& forThisThread();

// Hands the picture to the engine (in grey, composited on white) and recognises it. Throws
// Cancelled once the token is stopped, TextRecognitionError when the engine fails. The
// engine holds the results until the caller clears it.
void recognize(tesseract::TessBaseAPI& engine, const Image& picture, std::stop_token token);

} // namespace TesseractEngine

} // namespace BrevitorKit
