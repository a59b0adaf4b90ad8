#pragma once

#include <cstdint>
#include <string_view>

namespace BrevitorKit::TokenEstimate {

// The three scalar classes an estimate counts. The counts of consecutive slices cut between
// scalars add up to the counts of the whole, so an estimate can grow one slice at a time.
struct ScalarCounts {
    std::int64_t dense = 0;
    std::int64_t latin = 0;
    std::int64_t other = 0;

    std::int64_t tokens() const noexcept { return dense + (other + 1) / 2 + (latin + 3) / 4; }
    ScalarCounts& operator+=(const ScalarCounts& more) noexcept
    {
        dense += more.dense;
        latin += more.latin;
        other += more.other;
        return *this;
    }
    // Takes away the counts of a slice of the text these counts were taken of.
    ScalarCounts& operator-=(const ScalarCounts& part) noexcept
    {
        dense -= part.dense;
        latin -= part.latin;
        other -= part.other;
        return *this;
    }
    bool operator==(const ScalarCounts&) const = default;
};

// Ill-formed UTF-8 reads as one U+FFFD ("other") per maximal ill-formed subsequence, as ICU
// and the text services read it. One pass, no allocation.
ScalarCounts counts(std::string_view text) noexcept;

// The estimated language-model tokens of a text: one per scalar of the dense scripts
// (CJK, Hangul, Thai, Indic, ...), one per four Latin scalars, one per two of all others.
inline std::int64_t tokens(std::string_view text) noexcept { return counts(text).tokens(); }

} // namespace BrevitorKit::TokenEstimate
