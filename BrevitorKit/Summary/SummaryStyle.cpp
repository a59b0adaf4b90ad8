#include "BrevitorKit/Summary/SummaryStyle.h"

namespace BrevitorKit {

std::string_view rawValue(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::brief: return "brief";
    case SummaryStyle::bullets: return "bullets";
    case SummaryStyle::detailed: return "detailed";
    case SummaryStyle::chapters: return "chapters";
    case SummaryStyle::meeting: return "meeting";
    }
    return {};
}

std::optional<SummaryStyle> summaryStyle(std::string_view name)
{
    for (auto style : allSummaryStyles)
        if (rawValue(style) == name) return style;
    return std::nullopt;
}

} // namespace BrevitorKit
