#pragma once

#include <string>

namespace BrevitorKit {

// One translated or generated text: a translated summary, the notes on one minutes part or
// the final minutes; the reply field of whichever request made it, unchanged.
struct TranslatedText {
    std::string text;

    bool operator==(const TranslatedText&) const = default;
};

} // namespace BrevitorKit
