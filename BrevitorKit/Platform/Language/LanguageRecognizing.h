#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Recognises the dominant language of a text. Usable from any thread.
class LanguageRecognizing {
public:
    virtual ~LanguageRecognizing() = default;

    // The language's code ("en", "de", "fr", ...), or none when no language is found.
    virtual std::optional<std::string> dominantLanguage(std::string_view text) const = 0;
};

} // namespace BrevitorKit
