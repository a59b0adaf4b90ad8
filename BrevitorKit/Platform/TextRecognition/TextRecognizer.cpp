/*
 * Turns a picture into lines of text by running this thread's Tesseract engine and walking its
 * results word by word. An entry opens at the first word of each text line, and the confidences of
 * the words are summed on it until the next one opens. A second pass turns the sums into means
 * from 0 to 1.
 */
#include "BrevitorKit/Platform/TextRecognition/TextRecognizer.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>

namespace BrevitorKit::TextRecognizer {

namespace {

struct Line {
    TextObservation observation;
    double confidenceSum = 0;
    int words = 0;
};

// Clears the engine's results however the reading ends.
struct Cleared {
    tesseract::TessBaseAPI& api;
    ~Cleared() { api.Clear(); }
};

} // namespace

std::vector<TextObservation> recognize(const Image& picture, std::stop_token token)
{
    auto& api = TesseractEngine::forThisThread();
    TesseractEngine::recognize(api, picture, token);
    // Made once recognition has succeeded, since a failed one clears the engine itself. Declared
    // before the iterator, so the iterator is destroyed before the results it walks are cleared.
    const Cleared cleared{api};

    const double width = picture.width(), height = picture.height();
    std::vector<Line> lines;
    const std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_WORD)) {
        do {
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                Line line;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                    line.observation.boundingBox = {left / width, top / height, (right - left) / width,
                                                    (bottom - top) / height};
                // Tesseract returns a new[] array that the caller must delete, hence the char[]
                // pointer.
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (text) {
                    const auto trimmed = UnicodeText::trimmed(text.get());
                    // A line of nothing but white space stays an observation, with its box but no
                    // candidate.
                    if (!trimmed.empty()) line.observation.candidate = TextCandidate{std::string(trimmed), 0};
                }
                lines.push_back(std::move(line));
            }
            const std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
            if (word && word[0] != 0) {
                lines.back().confidenceSum += it->Confidence(tesseract::RIL_WORD);
                ++lines.back().words;
            }
        } while (it->Next(tesseract::RIL_WORD));
    }

    std::vector<TextObservation> result;
    result.reserve(lines.size());
    for (auto& line : lines) {
        // Tesseract's confidences run from 0 to 100: words at 90 and 80 give 170 / 2 / 100 = 0.85.
        if (line.observation.candidate && line.words > 0)
            line.observation.candidate->confidence = std::clamp(line.confidenceSum / line.words / 100.0, 0.0, 1.0);
        result.push_back(std::move(line.observation));
    }
    return result;
}

} // namespace BrevitorKit::TextRecognizer
