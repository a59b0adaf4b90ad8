#include "BrevitorKit/Platform/OCR/TesseractPageOCR.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <mutex>
#include <vector>

namespace BrevitorKit {

namespace {

// One engine per thread: loading the English model takes a good part of a second, and an
// engine must never serve two threads at once.
tesseract::TessBaseAPI& engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    if (!api) {
        static std::once_flag once;
        // Tesseract's parallel loops would each start a team of threads; our callers
        // already run one page per worker.
        std::call_once(once, [] { omp_set_max_active_levels(0); });
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        made->SetVariable("debug_file", "/dev/null");
        if (made->Init(nullptr, "eng") != 0) throw TextRecognitionError("Tesseract's English data could not be loaded");
        made->SetPageSegMode(tesseract::PSM_AUTO);
        api = std::move(made);
    }
    return *api;
}

// The picture in grey, composited on white (its pixels carry premultiplied alpha).
std::vector<unsigned char> grey(const Image& image)
{
    const auto width = static_cast<std::size_t>(image.width());
    std::vector<unsigned char> result(width * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* row = image.row(y);
        unsigned char* out = result.data() + width * static_cast<std::size_t>(y);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = row + 4 * x;
            const unsigned white = 255u - pixel[3];
            const unsigned blue = pixel[0] + white;
            const unsigned green = pixel[1] + white;
            const unsigned red = pixel[2] + white;
            out[x] = static_cast<unsigned char>(std::min(255u, (red * 299 + green * 587 + blue * 114 + 500) / 1000));
        }
    }
    return result;
}

struct StopCheck {
    std::stop_token token;
    static bool cancel(void* self, int) { return static_cast<StopCheck*>(self)->token.stop_requested(); }
};

} // namespace

std::string TesseractPageOCR::recognize(const Image& image, std::stop_token token)
{
    throwIfCancelled(token);
    auto& api = engine();
    const auto pixels = grey(image);
    api.SetImage(pixels.data(), image.width(), image.height(), 1, image.width());

    StopCheck check{token};
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &StopCheck::cancel;
    monitor.cancel_this = &check;
    const int status = api.Recognize(&monitor);
    // Whatever the engine says once stopped, the work was cancelled.
    if (token.stop_requested()) {
        api.Clear();
        throw Cancelled();
    }
    if (status != 0) {
        api.Clear();
        throw TextRecognitionError("Tesseract could not read the page");
    }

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
