#pragma once

#include "BrevitorKit/Summary/Chunk.h"
#include "BrevitorKit/Summary/SummaryStyle.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace BrevitorKit {

// Every instruction the summariser sends to a general-purpose model for one style.
struct SummaryPrompt {
    explicit SummaryPrompt(SummaryStyle style) : style(style) {}

    SummaryStyle style;

    // The rules sentence that ends every system prompt.
    static const std::string_view rules;

    // The single-call summary and the summary written from notes.
    std::string system() const;
    std::string user(std::string_view document) const;
    // Notes on one chunk.
    std::string mapSystem() const;
    std::string map(const Chunk& chunk, std::int64_t total) const;
    // Merging notes; `final` for the merge that writes the summary.
    std::string reduceSystem() const;
    std::string reduce(const std::vector<std::string>& notes, bool final) const;

    bool operator==(const SummaryPrompt&) const = default;
};

} // namespace BrevitorKit
