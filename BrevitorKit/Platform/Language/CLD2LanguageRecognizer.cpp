#include "BrevitorKit/Platform/Language/CLD2LanguageRecognizer.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <cld2/public/compact_lang_det.h>

#include <unicode/utf8.h>

#include <climits>

namespace BrevitorKit {

namespace {

// CLD2 takes only interchange-valid UTF-8 (well-formed, without controls or noncharacters),
// and reads ill-formed bytes unchecked.
std::string interchangeValid(std::string_view text)
{
    std::string valid;
    valid.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        char32_t scalar = UnicodeText::nextScalar(text, position);
        const bool control = (scalar < 0x20 && scalar != '\t' && scalar != '\n' && scalar != '\r')
            || (scalar >= 0x7f && scalar < 0xa0);
        const bool noncharacter = (scalar >= 0xfdd0 && scalar <= 0xfdef) || (scalar & 0xfffe) == 0xfffe;
        if (control || noncharacter) scalar = ' ';
        char bytes[U8_MAX_LENGTH];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, static_cast<UChar32>(scalar));
        valid.append(bytes, static_cast<std::size_t>(length));
    }
    return valid;
}

// CLD2 still names a few languages by codes BCP 47 has since replaced.
std::string currentCode(std::string_view code)
{
    if (code == "iw") return "he"; // Hebrew
    if (code == "no") return "nb"; // Norwegian Bokmål, which is what CLD2 detects
    if (code == "jw") return "jv"; // Javanese
    return std::string(code);
}

} // namespace

std::optional<std::string> CLD2LanguageRecognizer::dominantLanguage(std::string_view text) const
{
    const std::string valid = interchangeValid(text.substr(0, INT_MAX / 4));
    CLD2::Language languages[3];
    int percents[3] = {};
    int letterBytes = 0;
    bool reliable = false;
    const CLD2::Language language = CLD2::DetectLanguageSummary(
        valid.data(), static_cast<int>(valid.size()), true, languages, percents, &letterBytes, &reliable);
    // With no letters to score, CLD2 still names its default language.
    if (letterBytes == 0) return std::nullopt;
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;
    return currentCode(CLD2::LanguageCode(language));
}

} // namespace BrevitorKit
