// The bytes of a PDF file as read before poppler sees it: any bytes are measured to the end,
// and the measure does not depend on how the file is cut into blocks.
#include "FuzzInput.h"

#include "BrevitorKit/Platform/PDF/PDFShape.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PDFShape whole;
    whole.feed(bytes);
    PDFShape pieces;
    const std::size_t block = size == 0 ? 1 : 1 + data[0] % 7;
    for (std::size_t at = 0; at < bytes.size(); at += block) pieces.feed(bytes.substr(at, block));
    FUZZ_CHECK(whole.longestString() == pieces.longestString());
    FUZZ_CHECK(whole.entries() == pieces.entries());
    FUZZ_CHECK(whole.longestString() <= size);
    FUZZ_CHECK(whole.withinProportion() == pieces.withinProportion());
    return 0;
}
