#include "BrevitorKit/Platform/Text/SearchFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <stdexcept>

namespace BrevitorKit::UnicodeText {

std::string searchFolded(std::string_view text)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const auto* decomposition = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalization unavailable");
    const auto decomposed = decomposition->normalize(unicode, status);
    if (U_FAILURE(status)) throw std::runtime_error("ICU normalization failed");
    icu::UnicodeString kept;
    kept.getBuffer(decomposed.length());
    kept.releaseBuffer(0);
    for (int32_t index = 0; index < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(index);
        if (u_charType(scalar) != U_NON_SPACING_MARK) kept.append(scalar);
        index += U16_LENGTH(scalar);
    }
    std::string result;
    kept.toUTF8String(result);
    return result;
}

bool containsFolded(std::string_view folded, std::string_view foldedQuery)
{
    return folded.find(foldedQuery) != std::string_view::npos;
}

} // namespace BrevitorKit::UnicodeText
