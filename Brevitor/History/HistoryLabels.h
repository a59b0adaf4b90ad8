#pragma once

#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/HistorySource.h"

#include <string>
#include <string_view>

// The symbol, the kind in words and the meta line that stand beside an entry wherever the
// history shows it: the list, the detail view and the exports. Qt-free and stateless.
namespace Brevitor::HistoryLabels {

// The name of the symbol of the kind of source.
std::string symbol(const BrevitorKit::HistorySource& source);
// The kind of source in words: "File", "Web page", "Screen", ...
std::string kind(const BrevitorKit::HistorySource& source);
// The kind, the length when there is one, and the date text the caller formatted, joined by
// " · ". A length that is absent, not positive or not finite is left out.
std::string meta(const BrevitorKit::HistoryEntry& entry, std::string_view date);

} // namespace Brevitor::HistoryLabels
