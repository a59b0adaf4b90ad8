#pragma once

#include "BrevitorKit/Common/Image.h"
#include "BrevitorKit/Input/PDFText.h"
#include "BrevitorKit/Input/PageOCR.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace BrevitorKit {

class PDFPage;

// Takes the text out of a PDF page by page: a page's text layer when it holds enough,
// otherwise what the recogniser reads on a picture of the page.
namespace PDFInput {

// A text layer with fewer characters than this (white space aside) is recognised instead.
inline constexpr int minimumTextLayerCharacters = 30;

// Reads every page in order; `progress` gets (page number, page count) after each page that
// was read, on the caller's thread, where the recogniser also runs. Throws InputError
// (unreadablePDF, also for a file out of all proportion; encryptedPDF, noReadableText), the
// recogniser's failure, or Cancelled as soon as the token is stopped, wherever poppler is:
// poppler's work runs on a PDFWorker and what was left running ends by itself.
PDFText extract(const std::filesystem::path& url, PageOCR& ocr, const std::function<void(int, int)>& progress,
                std::stop_token token);

// The page, as shown, at 200 dots per inch, or smaller so that the longer side stays within
// 3000 pixels; none when the page has no drawable size.
std::optional<Image> render(const PDFPage& page);

} // namespace PDFInput

} // namespace BrevitorKit
