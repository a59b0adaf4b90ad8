#pragma once

#include <cstdint>
#include <string>

namespace BrevitorKit {

// The judge's grade of one summary. A verdict the judge gives always has a score from 1 to 5;
// `notes` is the model's note exactly as it came (not trimmed, maybe empty).
struct JudgeVerdict {
    std::int64_t score = 0;
    std::string notes;

    bool operator==(const JudgeVerdict&) const = default;
};

} // namespace BrevitorKit
