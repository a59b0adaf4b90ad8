#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// JSON text written again without white space, for embedding one document in another.
namespace BrevitorKit::CompactJSON {

// The text as compact JSON: the same values in the same order (numbers as they were written,
// duplicate keys kept), or none when the text is not one JSON value (a NUL byte anywhere makes
// it none) or nests arrays and objects
// deeper than `maxDepth`. Reads and writes in one pass without recursion, so any nesting is
// safe to offer.
std::optional<std::string> rewrite(std::string_view text, std::size_t maxDepth);

} // namespace BrevitorKit::CompactJSON
