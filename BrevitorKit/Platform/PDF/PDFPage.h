#pragma once

#include "BrevitorKit/Common/Image.h"

#include <memory>
#include <optional>
#include <string>

namespace poppler {
class document;
class page;
} // namespace poppler

namespace BrevitorKit {

// A page's box in points: origin, width and height as the file gives them.
struct PDFBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const PDFBox&) const = default;
};

// One page of an open PDF. It keeps its document open, so it may outlive the PDFDocument
// it came from. Not for two threads at once.
class PDFPage {
public:
    PDFPage(std::shared_ptr<poppler::document> document, std::unique_ptr<poppler::page> page);
    ~PDFPage();
    PDFPage(const PDFPage&) = delete;
    PDFPage& operator=(const PDFPage&) = delete;

    // The text layer in reading order (the order pdftotext gives by default), lines ending
    // in "\n"; the empty text when there is none.
    std::string text() const;
    PDFBox mediaBox() const;
    // 0, 90, 180 or 270 degrees, clockwise.
    int rotation() const;

    // The page, rotated as it is shown, drawn on opaque white at `scale` pixels per point,
    // antialiased, into exactly pixelWidth × pixelHeight pixels. None when a side is below 1
    // or above 3000 pixels, or when the page cannot be drawn.
    std::optional<Image> render(double scale, int pixelWidth, int pixelHeight) const;

    static constexpr int largestSide = 3000;

private:
    std::shared_ptr<poppler::document> document_;
    std::unique_ptr<poppler::page> page_;
};

} // namespace BrevitorKit
