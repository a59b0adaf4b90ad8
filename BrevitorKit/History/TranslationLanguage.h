#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// A language a summary or transcript can be translated into: the code sent to the server and
// kept with the translation, and the English name shown.
struct TranslationLanguage {
    std::string code;
    std::string name;

    const std::string& id() const { return code; }

    // The 35 languages offered, in display order.
    static const std::vector<TranslationLanguage>& all();
    // The language whose code is exactly this one (letter case counts).
    static std::optional<TranslationLanguage> named(std::string_view code);

    bool operator==(const TranslationLanguage&) const = default;
};

} // namespace BrevitorKit
