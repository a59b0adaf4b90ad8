#pragma once

#include "BrevitorKit/Common/UUID.h"
#include "BrevitorKit/History/HistoryEntry.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace BrevitorKit {

// Where the history of entries is kept. Every operation blocks, may be called from any thread,
// and throws Cancelled when its token is stopped before it starts.
class HistoryStore {
public:
    virtual ~HistoryStore() = default;

    // Throws HistoryError::duplicateID when an entry with that id is stored; nothing changes then.
    virtual void insert(const HistoryEntry& entry, std::stop_token token) = 0;
    // The entries whose title or summary contains the search text, trimmed of white space and
    // newlines (every entry for an absent or blank text), newest first, equal times by id text
    // ascending; at most `limit` of them (none for a limit below 1).
    virtual std::vector<HistoryEntry> list(const std::optional<std::string>& matching,
                                           std::optional<std::int64_t> limit, std::stop_token token) = 0;
    virtual std::optional<HistoryEntry> entry(const UUID& id, std::stop_token token) = 0;
    // Writes back the stored entry with the same id; an id not stored is no error.
    virtual void update(const HistoryEntry& entry, std::stop_token token) = 0;
    // Removes the entry; an id not stored is no error. (`delete` is a keyword here.)
    virtual void deleteEntry(const UUID& id, std::stop_token token) = 0;
    virtual void deleteAll(std::stop_token token) = 0;

    // Every entry in list order.
    std::vector<HistoryEntry> list(std::stop_token token = {}) { return list(std::nullopt, std::nullopt, std::move(token)); }
};

} // namespace BrevitorKit
