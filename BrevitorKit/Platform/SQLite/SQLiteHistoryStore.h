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
#include <string_view>
#include <thread>

namespace BrevitorKit {

// The history kept in one SQLite file: one table of HistoryRecord rows, write-ahead log, full
// sync, one transaction per operation, every value bound. One connection, owned by one worker
// thread that runs the operations one at a time.
//
// Search is the locale's containment at primary strength; equal times order by the id text
// under the locale's standard comparison with numeric ordering. Each entry also has the search
// forms of its title and summary (title_folded, summary_folded, LocaleSearchFolding), in a
// table of their own with a trigram index over them, both written in the same transaction as
// the texts. A search first picks the rows whose forms hold the search text's form (the index
// names the entries holding the form's trigrams, their forms are then checked whole; a form of
// fewer than three characters is looked for in every form), then keeps those the locale's
// containment accepts, so it finds exactly what a search of every row would. A search text whose
// form is empty (only what the search ignores), or a locale whose forms cannot be used, searches
// every row. An update rewrites the title,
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
    //
    // A file of an earlier version is brought to this one in place, in one BEGIN IMMEDIATE
    // transaction that also sets its user_version, so a kill at any point leaves it whole at its
    // old version or at this one. Forms made under another locale or other collation data are
    // made again the same way, and the trigram index with them. Both go in batches that check the
    // token; a stop rolls back and throws Cancelled.
    static std::unique_ptr<SQLiteHistoryStore> onDisk(const std::filesystem::path& file, const std::string& locale,
                                                      std::stop_token token = {});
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

    // The schema version the file is marked with. 1: the entry's columns. 2: the search forms of
    // title and summary as text, numbered (HistorySearch), their trigram index
    // (HistorySearchIndex), and the table that names what they were made under
    // (HistorySearchFolding).
    //
    // A later version adds its step to the upgrade list in the source: the statements that take a
    // file from the version before to its own (columns added and filled in batches that check the
    // token), then raises this number and the columns and tables the opening checks. The steps
    // from the file's version on run in order in the one transaction; a step that changes the
    // forms' tables leaves them empty, and they are made again after the last step.
    static constexpr int schemaVersion = 2;

    // What a list selects by: every row; the rows the index picks whose search forms hold the
    // search text's form, then the locale's containment; the same with every row's forms read;
    // or the locale's containment of every row.
    enum class Matching { everything, indexed, candidates, everyRow };
    // The statement that lists, with ?1 the search text, ?2 its search form (indexed and
    // candidates) and ?3 the index's query (indexed).
    static std::string listSQL(Matching matching);
    // The index's query for a search form: every entry whose forms hold it holds the query's
    // trigrams. Empty for a form of fewer than three characters, which has none.
    static std::string indexQuery(std::string_view form);

    struct Connection;

private:
    explicit SQLiteHistoryStore(std::unique_ptr<Connection> connection);

    // Runs the work on the worker thread and hands back its result or failure.
    template <class Work>
    auto run(const std::stop_token& token, Work work) -> decltype(work());
    // Writes the entry's search forms, inside the caller's transaction.
    void writeForms(const UUID& id, const std::string& title, const std::string& summary);

    std::unique_ptr<Connection> connection_;
    DamagedRecordHandler damaged_;

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void()>> jobs_;
    std::jthread worker_;
};

} // namespace BrevitorKit
