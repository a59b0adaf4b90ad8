#pragma once

#include "BrevitorKit/Summary/Chunk.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace BrevitorKit {

class LLMBackend;

// Cuts a long text into numbered chunks that each fit a token budget, at the coarsest
// natural boundary that works, about equally large, each after the first carrying a short
// overlap of whole sentences from the chunk before.
class Chunker {
public:
    enum class Mode { strict, packed };
    // The cut levels, coarse to fine.
    enum class Boundary { heading, paragraph, sentence, character };

    static constexpr std::array<Mode, 2> allModes = {Mode::strict, Mode::packed};
    static constexpr std::array<Boundary, 4> allBoundaries = {
        Boundary::heading, Boundary::paragraph, Boundary::sentence, Boundary::character};
    static constexpr std::int64_t defaultMaxChunkTokens = 90000;
    static constexpr std::int64_t defaultReservedTokens = 1024;

    // The next finer level; none after `character`.
    static std::optional<Boundary> finer(Boundary boundary);

    // Throws std::invalid_argument unless overlapTokens >= 0 and budgetTokens - overlapTokens >= 64.
    Chunker(std::int64_t budgetTokens, std::int64_t overlapTokens, Mode mode);
    // budgetTokens = min(maxChunkTokens, the backend's contextTokens - reservedTokens); refused like above.
    Chunker(const LLMBackend& backend, std::int64_t reservedTokens, std::int64_t maxChunkTokens,
        std::int64_t overlapTokens, Mode mode);

    std::int64_t budgetTokens() const { return budgetTokens_; }
    std::int64_t overlapTokens() const { return overlapTokens_; }
    Mode mode() const { return mode_; }
    std::int64_t bodyBudget() const { return budgetTokens_ - overlapTokens_; }

    // The chunks of the text, in text order; none for a text that is empty after cutting.
    std::vector<Chunk> chunks(std::string_view text) const;

    bool operator==(const Chunker&) const = default;

private:
    std::int64_t budgetTokens_;
    std::int64_t overlapTokens_;
    Mode mode_;
};

} // namespace BrevitorKit
