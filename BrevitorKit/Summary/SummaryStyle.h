#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace BrevitorKit {

// The five kinds of summary; stored and exchanged as their names.
enum class SummaryStyle { brief, bullets, detailed, chapters, meeting };

inline constexpr std::array<SummaryStyle, 5> allSummaryStyles = {
    SummaryStyle::brief, SummaryStyle::bullets, SummaryStyle::detailed, SummaryStyle::chapters, SummaryStyle::meeting};

// "brief", "bullets", "detailed", "chapters" or "meeting".
std::string_view rawValue(SummaryStyle style);

// The style of that exact name; none for any other text (letter case counts).
std::optional<SummaryStyle> summaryStyle(std::string_view rawValue);

} // namespace BrevitorKit
