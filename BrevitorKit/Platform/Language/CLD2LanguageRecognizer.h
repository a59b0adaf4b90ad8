#pragma once

#include "BrevitorKit/Platform/Language/LanguageRecognizing.h"

namespace BrevitorKit {

// The dominant language through CLD2. Any bytes are accepted: ill-formed UTF-8 and control
// characters are replaced before CLD2 sees the text, which it requires. Codes are current
// BCP 47 ones ("he", "nb", "jv"), never CLD2's legacy "iw", "no", "jw".
class CLD2LanguageRecognizer : public LanguageRecognizing {
public:
    std::optional<std::string> dominantLanguage(std::string_view text) const override;
};

} // namespace BrevitorKit
