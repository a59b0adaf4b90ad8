#pragma once

#include "BrevitorKit/Common/Geometry.h"
#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace BrevitorKit {

// The best reading of one line of text.
struct TextCandidate {
    std::string string;
    double confidence = 0; // 0 … 1: the mean of its words' confidences
};

// One line the recogniser found: where it sits and, when it read anything, what it says.
struct TextObservation {
    Rect boundingBox; // in unit coordinates of the picture, from its top-left corner
    std::optional<TextCandidate> candidate;
};

// Text recognition of screen pictures over Tesseract (see TesseractEngine): every text line
// is one observation, in reading order. Safe from any thread; each thread uses its own engine.
namespace TextRecognizer {

// Throws TextRecognitionError when the engine cannot run, Cancelled once the token is stopped.
std::vector<TextObservation> recognize(const Image& picture, std::stop_token token = {});

} // namespace TextRecognizer

} // namespace BrevitorKit
