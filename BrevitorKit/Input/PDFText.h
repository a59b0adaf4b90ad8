#pragma once

#include <optional>
#include <string>
#include <vector>

namespace BrevitorKit {

// The raw text of a PDF, before cleanup.
struct PDFText {
    // The pages' texts joined with "\n", untrimmed.
    std::string text;
    // The title entry, trimmed; none when missing or empty.
    std::optional<std::string> title;
    int pageCount = 0;
    // The 1-based numbers of the pages read by the recogniser, ascending.
    std::vector<int> ocrPages;

    bool operator==(const PDFText&) const = default;
};

} // namespace BrevitorKit
