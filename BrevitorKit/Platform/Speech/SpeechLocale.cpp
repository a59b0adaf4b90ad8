/*
 * Works out the user's locale from environment variables, asks ICU for a locale's display name and
 * tests identifiers for English. Identifiers may be written with hyphens or underscores; the
 * environment's own spelling is handed on unchanged.
 */
#include "BrevitorKit/Platform/Speech/SpeechLocale.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace BrevitorKit::SpeechLocale {

namespace {

std::string icuIdentifier(std::string identifier)
{
    std::ranges::replace(identifier, '-', '_');
    return identifier;
}

} // namespace

std::string current(const EnvironmentLookup& environment)
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        // An empty lookup function reads as an environment with nothing set.
        const auto value = environment ? environment(name) : std::nullopt;
        if (!value || value->empty()) continue;
        // "de_DE@euro" gives "de_DE"; with neither mark, find_first_of returns npos and the whole
        // value stays.
        std::string identifier = value->substr(0, value->find_first_of(".@"));
        if (identifier.empty() || identifier == "C" || identifier == "POSIX") return "en-US";
        return identifier;
    }
    return "en-US";
}

std::string displayName(const std::string& identifier, const std::string& inLocale)
{
    const icu::Locale locale(icuIdentifier(identifier).c_str());
    const icu::Locale display(icuIdentifier(inLocale).c_str());
    if (locale.isBogus()) return identifier;
    icu::UnicodeString name;
    locale.getDisplayName(display, name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() ? identifier : text;
}

bool isEnglish(const std::string& identifier)
{
    // The whole language subtag is compared, so "enm" is not taken for English.
    const std::string language = identifier.substr(0, identifier.find_first_of("-_"));
    return language.size() == 2 && (language[0] == 'e' || language[0] == 'E') && (language[1] == 'n' || language[1] == 'N');
}

} // namespace BrevitorKit::SpeechLocale
