// Text from documents people open (plain, Markdown, PDF pages): cleanup and heading promotion end
// in text for any bytes, and cleaning what was cleaned changes nothing more than cleaning did.
#include "FuzzInput.h"

#include "BrevitorKit/Input/HeadingDetector.h"
#include "BrevitorKit/Input/TextCleanup.h"

using namespace BrevitorKit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto plain = TextCleanup::cleanPlainText(text);
    const auto pdf = TextCleanup::cleanPDFText(text);
    (void)TextCleanup::isHardWrapped(text);
    (void)HeadingDetector::promoteHeadings(plain);
    (void)HeadingDetector::promoteHeadings(pdf);
    const auto normalized = TextCleanup::normalize(text);
    FUZZ_CHECK(TextCleanup::normalize(normalized) == normalized);
    if (const auto level = HeadingDetector::headingLevel(text.substr(0, text.find('\n')))) FUZZ_CHECK(*level >= 1 && *level <= 6);
    return 0;
}
