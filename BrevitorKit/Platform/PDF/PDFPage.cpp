/*
 * Reads text, box and rotation from one poppler page and renders it into an Image. The page is
 * held together with a share of its document, so it stays usable after the object that opened it
 * is gone. Rendering rejects unusable sizes first, checks poppler's picture against the request,
 * then copies it row by row.
 */
#include "BrevitorKit/Platform/PDF/PDFPage.h"

#include "BrevitorKit/Platform/PDF/PopplerText.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <bit>
#include <cmath>
#include <cstring>

namespace BrevitorKit {

PDFPage::PDFPage(std::shared_ptr<poppler::document> document, std::unique_ptr<poppler::page> page)
    : document_(std::move(document))
    , page_(std::move(page))
{
}

PDFPage::~PDFPage() = default;

std::string PDFPage::text() const
{
    std::string text = utf8(page_->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout));
    // Poppler closes each page with a form feed; it belongs to no page's text.
    if (text.ends_with('\f')) text.pop_back();
    return text;
}

PDFBox PDFPage::mediaBox() const
{
    const poppler::rectf box = page_->page_rect(poppler::media_box);
    return {box.x(), box.y(), box.width(), box.height()};
}

int PDFPage::rotation() const
{
    switch (page_->orientation()) {
    case poppler::page::portrait: return 0;
    case poppler::page::landscape: return 90;
    case poppler::page::upside_down: return 180;
    case poppler::page::seascape: return 270;
    }
    // Reached only if poppler returns a value outside the four cases, which then counts as
    // unturned.
    return 0;
}

std::optional<Image> PDFPage::render(double scale, int pixelWidth, int pixelHeight) const
{
    if (pixelWidth < 1 || pixelHeight < 1 || pixelWidth > largestSide || pixelHeight > largestSide) return std::nullopt;
    if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    // Opaque white paper: where the page draws nothing, the picture is white instead of clear.
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_render_hint(poppler::page_renderer::antialiasing);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing);
    // The pixel size is asked for exactly: poppler's own rounding of the page may differ by one.
    const double resolution = 72 * scale;
    const poppler::image picture
        = renderer.render_page(page_.get(), resolution, resolution, 0, 0, pixelWidth, pixelHeight);
    // The copy below reads pixelWidth * 4 bytes from each of pixelHeight rows, so a picture of
    // another size or format must not get that far.
    if (!picture.is_valid() || picture.format() != poppler::image::format_argb32 || picture.width() != pixelWidth
        || picture.height() != pixelHeight || picture.bytes_per_row() < pixelWidth * 4)
        return std::nullopt;

    // Poppler's ARGB words lie in memory as B, G, R, A on a little-endian machine.
    static_assert(std::endian::native == std::endian::little);
    const auto rowBytes = static_cast<std::size_t>(pixelWidth) * 4;
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(rowBytes * static_cast<std::size_t>(pixelHeight));
    const char* source = picture.const_data();
    // Rows are copied one at a time because poppler's may be longer than rowBytes; the Image gets
    // them without padding.
    for (int y = 0; y < pixelHeight; ++y)
        std::memcpy(pixels->data() + rowBytes * static_cast<std::size_t>(y),
            source + static_cast<std::size_t>(picture.bytes_per_row()) * static_cast<std::size_t>(y), rowBytes);
    return Image(pixelWidth, pixelHeight, rowBytes, std::move(pixels));
}

} // namespace BrevitorKit
