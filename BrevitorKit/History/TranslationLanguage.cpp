/*
 * Holds the fixed table of translation languages and looks entries up by code. The table is sorted
 * by English name, not by code, so a new language belongs at its name's place.
 */
#include "BrevitorKit/History/TranslationLanguage.h"

namespace BrevitorKit {

const std::vector<TranslationLanguage>& TranslationLanguage::all()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid until
    // the program ends.
    static const std::vector<TranslationLanguage> languages = {
        {"ar", "Arabic"},
        {"bn", "Bengali"},
        {"zh-Hans", "Chinese (Simplified)"},
        {"zh-Hant", "Chinese (Traditional)"},
        {"nl", "Dutch"},
        {"en", "English"},
        {"fil", "Filipino"},
        {"fr", "French"},
        {"de", "German"},
        {"el", "Greek"},
        {"gu", "Gujarati"},
        {"he", "Hebrew"},
        {"hi", "Hindi"},
        {"id", "Indonesian"},
        {"it", "Italian"},
        {"ja", "Japanese"},
        {"kn", "Kannada"},
        {"ko", "Korean"},
        {"ms", "Malay"},
        {"ml", "Malayalam"},
        {"mr", "Marathi"},
        {"fa", "Persian"},
        {"pl", "Polish"},
        {"pt", "Portuguese"},
        {"pa", "Punjabi"},
        {"ru", "Russian"},
        {"es", "Spanish"},
        {"sv", "Swedish"},
        {"ta", "Tamil"},
        {"te", "Telugu"},
        {"th", "Thai"},
        {"tr", "Turkish"},
        {"uk", "Ukrainian"},
        {"ur", "Urdu"},
        {"vi", "Vietnamese"},
    };
    return languages;
}

std::optional<TranslationLanguage> TranslationLanguage::named(std::string_view code)
{
    // Returns a copy of the entry. The comparison is exact, with no fallback to a related code:
    // "zh-Hans" is found, while "zh" and "EN" give none.
    for (const auto& language : all())
        if (language.code == code) return language;
    return std::nullopt;
}

} // namespace BrevitorKit
