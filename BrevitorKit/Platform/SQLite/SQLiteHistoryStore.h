#pragma once

#include "BrevitorKit/History/HistoryStore.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace BrevitorKit {

// The history kept in one SQLite file: one table of HistoryRecord rows, write-ahead log, full
// sync, one transaction per operation, every value bound. One connection, owned by one worker
// thread that runs the operations one at a time.
//
// Search is the locale's containment at primary strength; equal times order by the id text
// under the locale's standard comparison with numeric ordering. An update rewrites the title,
// summary, document, questions, translations, speaker names and minutes only; the source,
// time, style, backend, route, length, transcript and pictures stay as inserted.
//
// A record that does not read is left out of lists (and does not count towards the limit) and
// reported to the damaged-record handler with its id and the reason, never its content;
// entry(id:) of it fails with the decoder's error, and it can still be deleted.
class SQLiteHistoryStore : public HistoryStore {
public:
    // The id is none when the id column itself is damaged.
    using DamagedRecordHandler = std::function<void(const std::optional<UUID>& id, const std::string& reason)>;

    // Opens the history file, creating a missing one (owner-only) but not its folder. A file that
    // is not SQLite, damaged, read-only, of another schema version or lacking a column fails with
    // SQLiteError and is left as it was.
    static std::unique_ptr<SQLiteHistoryStore> onDisk(const std::filesystem::path& file, const std::string& locale);
    static std::unique_ptr<SQLiteHistoryStore> onDisk(const std::filesystem::path& file);
    // The same store kept in memory only.
    static std::unique_ptr<SQLiteHistoryStore> inMemory(const std::string& locale);
    static std::unique_ptr<SQLiteHistoryStore> inMemory();

    ~SQLiteHistoryStore() override;
    SQLiteHistoryStore(const SQLiteHistoryStore&) = delete;
    SQLiteHistoryStore& operator=(const SQLiteHistoryStore&) = delete;

    // Called on the store's worker thread; set it before the store is shared.
    void setDamagedRecordHandler(DamagedRecordHandler handler);

    using HistoryStore::list;
    void insert(const HistoryEntry& entry, std::stop_token token) override;
    // The token is checked between rows.
    std::vector<HistoryEntry> list(const std::optional<std::string>& matching, std::optional<std::int64_t> limit,
                                   std::stop_token token) override;
    std::optional<HistoryEntry> entry(const UUID& id, std::stop_token token) override;
    void update(const HistoryEntry& entry, std::stop_token token) override;
    void deleteEntry(const UUID& id, std::stop_token token) override;
    void deleteAll(std::stop_token token) override;

    // The schema version the file is marked with.
    static constexpr int schemaVersion = 1;
    // The statement that lists, with ?1 the search text when `searching`.
    static std::string listSQL(bool searching);

    struct Connection;

private:
    explicit SQLiteHistoryStore(std::unique_ptr<Connection> connection);

    // Runs the work on the worker thread and hands back its result or failure.
    template <class Work>
    auto run(const std::stop_token& token, Work work) -> decltype(work());

    std::unique_ptr<Connection> connection_;
    DamagedRecordHandler damaged_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread worker_;
};

} // namespace BrevitorKit
