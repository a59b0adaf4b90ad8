// A summary's chapter lines and its "In short:" line: no title, detail or overview holds a line
// break or begins or ends with white space.
#include "FuzzInput.h"

#include "Brevitor/Controller/Chapters.h"
#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cmath>

using namespace BrevitorKit;

namespace {

// The last scalar of the text; 0 for the empty text.
char32_t lastScalar(std::string_view text)
{
    char32_t last = 0;
    for (std::size_t position = 0; position < text.size();)
        last = UnicodeText::nextScalar(text, position);
    return last;
}

bool isClean(std::string_view text)
{
    for (std::size_t position = 0; position < text.size();)
        if (UnicodeText::isNewline(UnicodeText::nextScalar(text, position))) return false;
    return !TextLines::isHorizontalWhiteSpace(TextLines::firstScalar(text))
        && !TextLines::isHorizontalWhiteSpace(lastScalar(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const auto& chapter : Brevitor::Chapters::parse(text)) {
        FUZZ_CHECK(std::isfinite(chapter.time) && chapter.time >= 0);
        FUZZ_CHECK(isClean(chapter.title));
        FUZZ_CHECK(isClean(chapter.detail));
        FUZZ_CHECK(chapter.title.size() + chapter.detail.size() <= size);
    }
    if (const auto overview = Brevitor::Chapters::overview(text)) {
        FUZZ_CHECK(!overview->empty());
        FUZZ_CHECK(isClean(*overview));
    }
    return 0;
}
