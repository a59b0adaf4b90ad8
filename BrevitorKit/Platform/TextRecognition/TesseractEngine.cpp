#include "BrevitorKit/Platform/TextRecognition/TesseractEngine.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace BrevitorKit::TesseractEngine {

namespace {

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

tesseract::TessBaseAPI& forThisThread()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI> api;
    if (!api) {
        // OpenMP reads its environment when the library loads, so only a call holds here. The
        // limit belongs to the calling thread's own settings: with no active levels every
        // parallel loop this thread starts runs on it alone.
        omp_set_max_active_levels(0);
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        made->SetVariable("debug_file", "/dev/null");
        if (made->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
            throw TextRecognitionError("The English text recognition data could not be loaded (install tesseract-ocr-eng)");
        made->SetPageSegMode(tesseract::PSM_AUTO);
        api = std::move(made);
    }
    return *api;
}

void recognize(tesseract::TessBaseAPI& api, const Image& picture, std::stop_token token)
{
    throwIfCancelled(token);
    const auto pixels = grey(picture);
    api.SetImage(pixels.data(), picture.width(), picture.height(), 1, picture.width());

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
        throw TextRecognitionError("Tesseract could not read the picture");
    }
}

} // namespace BrevitorKit::TesseractEngine
