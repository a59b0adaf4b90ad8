#include "BrevitorKit/History/MinutesParts.h"

#include "BrevitorKit/History/MinutesText.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

namespace BrevitorKit::MinutesParts {

std::vector<std::string> split(std::string_view text)
{
    std::vector<std::string> parts;
    std::string current;
    bool holdsLines = false;
    std::int64_t running = 0;
    for (const auto line : MinutesText::lines(text)) {
        if (MinutesText::trimmedSpacesAndTabs(line).empty()) continue;
        const auto tokens = TokenEstimate::tokens(line);
        if (holdsLines && running + tokens > maxTokens) {
            parts.push_back(std::move(current));
            current.clear();
            holdsLines = false;
            running = 0;
        }
        if (holdsLines) current += '\n';
        current.append(line);
        holdsLines = true;
        running += tokens;
    }
    if (holdsLines) parts.push_back(std::move(current));
    return parts;
}

} // namespace BrevitorKit::MinutesParts
