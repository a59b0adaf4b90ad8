#pragma once

#include <cstdint>
#include <string_view>

namespace BrevitorKit::TokenEstimate {

// The estimated language-model tokens of a text: one per scalar of the dense scripts
// (CJK, Hangul, Thai, Indic, ...), one per four Latin scalars, one per two of all others.
// One pass, no allocation.
std::int64_t tokens(std::string_view text) noexcept;

} // namespace BrevitorKit::TokenEstimate
