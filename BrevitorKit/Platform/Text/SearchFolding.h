#pragma once

#include <string>
#include <string_view>

namespace BrevitorKit::UnicodeText {

// The text as a case- and diacritic-insensitive search without locale compares it: full case
// folding, canonical decomposition, then every nonspacing mark removed. Ill-formed UTF-8 reads
// as U+FFFD.
std::string searchFolded(std::string_view text);

// Whether `folded` (a searchFolded text) contains `foldedQuery` (another); the empty query is
// found everywhere.
bool containsFolded(std::string_view folded, std::string_view foldedQuery);

} // namespace BrevitorKit::UnicodeText
