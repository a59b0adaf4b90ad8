#pragma once

#include "BrevitorKit/Server/EnvironmentLookup.h"

#include <string>

// The locale services the speech preparation needs.
namespace BrevitorKit::SpeechLocale {

// The identifier of the user's current locale: the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty, without its codeset and modifier ("en_GB.UTF-8" gives
// "en_GB"). "C", "POSIX" or nothing read as "en-US": such machines speak the default.
std::string current(const EnvironmentLookup& environment = processEnvironment);

// The identifier's name in the other locale ("de" in "en_GB" is "German"), or the
// identifier itself when there is no name for it.
std::string displayName(const std::string& identifier, const std::string& inLocale);

// Whether the identifier's language is English ("en", "en-US", "en_GB").
bool isEnglish(const std::string& identifier);

} // namespace BrevitorKit::SpeechLocale
