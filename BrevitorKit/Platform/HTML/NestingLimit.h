#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace BrevitorKit {

// Gumbo walks its whole stack of open elements for many tags, so a page nested a few
// hundred thousand deep takes it hours. This pass over the markup finds start tags that
// would open an element deeper than `limit` and leaves them and their end tags out, text
// kept; none when the page needs no change. Only elements that stay open count: void
// elements, the ones closed implicitly by a sibling (p, li, td, ...) and self-closed foreign
// elements do not. Linear in the page, whatever its nesting.
std::optional<std::string> limitNesting(std::string_view html, std::size_t limit);

} // namespace BrevitorKit
