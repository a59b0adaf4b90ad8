#include "BrevitorKit/Eval/JudgePrompt.h"

namespace BrevitorKit::JudgePrompt {

std::string user(std::string_view document, std::string_view summary)
{
    constexpr std::string_view opening = "<document>\n";
    constexpr std::string_view middle = "\n</document>\n\n<summary>\n";
    constexpr std::string_view closing = "\n</summary>";
    std::string text;
    text.reserve(opening.size() + document.size() + middle.size() + summary.size() + closing.size());
    text.append(opening).append(document).append(middle).append(summary).append(closing);
    return text;
}

} // namespace BrevitorKit::JudgePrompt
