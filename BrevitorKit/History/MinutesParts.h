#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Cuts a long text into the parts that minutes are made from, one after another.
namespace BrevitorKit::MinutesParts {

// Estimated tokens per part.
inline constexpr std::int64_t maxTokens = 55000;
// The most parts minutes are made from; the caller checks the count.
inline constexpr std::int64_t maxParts = 9;

// The text's lines that hold more than spaces and tabs, packed in order into parts of at most
// maxTokens (a part's lines joined with "\n"); a line above that alone is a part of its own.
// No parts for a blank text.
std::vector<std::string> split(std::string_view text);
// The number of parts split() gives, without building them.
std::size_t count(std::string_view text);

} // namespace BrevitorKit::MinutesParts
