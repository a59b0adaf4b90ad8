#pragma once

#include "BrevitorKit/History/HistoryStore.h"

#include <mutex>
#include <unordered_map>

namespace BrevitorKit {

// A history kept in memory only: the fallback when the history file cannot be opened, and the
// store wherever none with a file is wanted. Entries are copied in and out under one mutex.
// Search is case- and diacritic-insensitive without locale; equal times order by the id text
// scalar by scalar. Never fails but for a duplicate id, and for an entry whose time is not a
// finite number (EncodingError), which could not be put in order.
class InMemoryHistoryStore : public HistoryStore {
public:
    // Of two entries with one id the later wins.
    explicit InMemoryHistoryStore(const std::vector<HistoryEntry>& entries = {});

    using HistoryStore::list;
    void insert(const HistoryEntry& entry, std::stop_token token) override;
    std::vector<HistoryEntry> list(const std::optional<std::string>& matching, std::optional<std::int64_t> limit,
                                   std::stop_token token) override;
    std::optional<HistoryEntry> entry(const UUID& id, std::stop_token token) override;
    void update(const HistoryEntry& entry, std::stop_token token) override;
    void deleteEntry(const UUID& id, std::stop_token token) override;
    void deleteAll(std::stop_token token) override;

private:
    std::mutex mutex_;
    std::unordered_map<UUID, HistoryEntry> entries_;
};

} // namespace BrevitorKit
