#pragma once

#include <string>
#include <vector>

namespace BrevitorKit {

// Translated transcript paragraphs of one part, the server's "paragraphs" in its order.
struct TranslatedParagraphs {
    std::vector<std::string> paragraphs;

    bool operator==(const TranslatedParagraphs&) const = default;
};

} // namespace BrevitorKit
