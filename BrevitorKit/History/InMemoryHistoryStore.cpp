/*
 * Keeps history entries in a hash map keyed by id, guarded by one mutex. Each operation checks its
 * stop token first, then takes the lock for its work on the map, so a stop that comes later does
 * not interrupt it. The map has no useful order, so list() filters and sorts afresh on each call.
 * Results are copies and stay valid after the lock is released.
 */
#include "BrevitorKit/History/InMemoryHistoryStore.h"

#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/HistoryError.h"
#include "BrevitorKit/Platform/Text/SearchFolding.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>

namespace BrevitorKit {

InMemoryHistoryStore::InMemoryHistoryStore(const std::vector<HistoryEntry>& entries)
{
    for (const auto& entry : entries) entries_.insert_or_assign(entry.id, entry);
}

void InMemoryHistoryStore::insert(const HistoryEntry& entry, std::stop_token token)
{
    throwIfCancelled(token);
    // The list's order needs comparable times, and the disk store refuses the same.
    JSONCoding::finite(entry.createdAt.timeIntervalSinceReferenceDate, "createdAt");
    std::lock_guard lock(mutex_);
    // The lookup and the emplace share one lock; otherwise two threads inserting the same id could
    // both pass the check.
    if (entries_.contains(entry.id)) throw HistoryError::duplicateID(entry.id);
    entries_.emplace(entry.id, entry);
}

std::vector<HistoryEntry> InMemoryHistoryStore::list(const std::optional<std::string>& matching,
                                                     std::optional<std::int64_t> limit, std::stop_token token)
{
    throwIfCancelled(token);
    // The query is folded once, before the lock is taken. An absent or blank text folds to an
    // empty query, which skips the filter below.
    const auto query = UnicodeText::searchFolded(UnicodeText::trimmed(matching.value_or("")));
    // The id text is made once per entry, not at each comparison of the sort. The pointer refers
    // into entries_ and holds only while the mutex is held.
    struct Selected {
        std::string idText;
        const HistoryEntry* entry;
    };
    std::vector<HistoryEntry> result;
    std::lock_guard lock(mutex_);
    std::vector<Selected> selected;
    for (const auto& [id, entry] : entries_) {
        if (!query.empty() && !UnicodeText::containsFolded(UnicodeText::searchFolded(entry.title), query)
            && !UnicodeText::containsFolded(UnicodeText::searchFolded(entry.summary), query))
            continue;
        selected.push_back({id.uuidString(), &entry});
    }
    // Newest first; the id text breaks ties, so equal times do not come out in the map's arbitrary
    // order.
    std::sort(selected.begin(), selected.end(), [](const Selected& a, const Selected& b) {
        if (a.entry->createdAt != b.entry->createdAt) return a.entry->createdAt > b.entry->createdAt;
        return a.idText < b.idText;
    });
    auto count = selected.size();
    // Negative limits are raised to 0 before the cast, which would otherwise turn them into huge
    // counts. With 4 entries selected, a limit of 10 gives 4 and a limit of -3 gives 0.
    if (limit) count = std::min<std::size_t>(count, static_cast<std::size_t>(std::max<std::int64_t>(*limit, 0)));
    result.reserve(count);
    for (std::size_t index = 0; index < count; ++index) result.push_back(*selected[index].entry);
    return result;
}

std::optional<HistoryEntry> InMemoryHistoryStore::entry(const UUID& id, std::stop_token token)
{
    throwIfCancelled(token);
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(id);
    if (found == entries_.end()) return std::nullopt;
    return found->second;
}

void InMemoryHistoryStore::update(const HistoryEntry& entry, std::stop_token token)
{
    throwIfCancelled(token);
    // Checked before the lookup, so a time that is not finite throws even when the id is not
    // stored.
    JSONCoding::finite(entry.createdAt.timeIntervalSinceReferenceDate, "createdAt");
    std::lock_guard lock(mutex_);
    const auto found = entries_.find(entry.id);
    // Assigns only to an entry that was found; operator[] would add the missing one.
    if (found != entries_.end()) found->second = entry;
}

void InMemoryHistoryStore::deleteEntry(const UUID& id, std::stop_token token)
{
    throwIfCancelled(token);
    std::lock_guard lock(mutex_);
    entries_.erase(id);
}

void InMemoryHistoryStore::deleteAll(std::stop_token token)
{
    throwIfCancelled(token);
    std::lock_guard lock(mutex_);
    entries_.clear();
}

} // namespace BrevitorKit
