#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "BrevitorKit/Concurrency/ThreadName.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/HistoryError.h"
#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"
#include "BrevitorKit/Platform/SQLite/SQLiteError.h"
#include "BrevitorKit/Platform/SQLite/SQLiteICU.h"
#include "BrevitorKit/Platform/Text/SearchFolding.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <future>
#include <map>
#include <set>

namespace BrevitorKit {

namespace {

// The table as version 1 made it; what later versions add is made by the upgrade steps, for a
// new file as for an old one, so that every file has the same tables.
constexpr const char* createTable =
    "CREATE TABLE HistoryRecord ("
    "id BLOB NOT NULL UNIQUE, idString TEXT NOT NULL, sourceJSON BLOB NOT NULL, title TEXT NOT NULL, "
    "createdAt REAL NOT NULL, style TEXT NOT NULL, summary TEXT NOT NULL, backend TEXT NOT NULL, route TEXT, "
    "seconds REAL, transcript TEXT, document TEXT, questionsJSON BLOB, translationsJSON BLOB, "
    "speakerNamesJSON BLOB, minutes TEXT, picturesJSON BLOB)";
// Lets a list walk the newest entries without sorting the whole table first.
constexpr const char* createIndex = "CREATE INDEX HistoryRecordByTime ON HistoryRecord (createdAt DESC)";

// The search forms, one row for each entry's row, joined by the id. They are a table of their own
// because a search reads them: at the end of the entry's row, behind transcript and document, a
// search would walk each row's whole chain of overflow pages to reach them. The entry number is
// the key of the forms' index; declared, it stays as it is through a VACUUM.
constexpr const char* createForms = "CREATE TABLE HistorySearch (entry INTEGER PRIMARY KEY, id BLOB NOT NULL UNIQUE, "
                                    "title_folded TEXT, summary_folded TEXT)";
constexpr std::array<const char*, 4> formColumns = {"entry", "id", "title_folded", "summary_folded"};
// Every three characters of the forms in a row, and the entries that hold them: a search whose
// form is three characters or more reads the entries that hold all of its trigrams, not every
// form. It keeps no positions (detail=none), which makes it a third of the size; the forms of the
// entries it picks are checked whole afterwards.
constexpr const char* createFormsIndex
    = "CREATE VIRTUAL TABLE HistorySearchIndex USING fts5(title_folded, summary_folded, content='HistorySearch', "
      "content_rowid='entry', tokenize='trigram case_sensitive 1', detail=none)";
// Rows whose forms are made between two checks of the token.
constexpr int formBatch = 256;
// The trigrams of a search that the index is asked for: any of them picks out every entry that
// holds the whole form, and a few rule out nearly all the others.
constexpr std::size_t indexedTrigrams = 16;

std::string columnList()
{
    std::string list;
    for (const char* column : HistoryRecord::columns) {
        if (!list.empty()) list += ", ";
        list += column;
    }
    return list;
}

const std::string& selectColumns()
{
    static const std::string text = "SELECT " + columnList() + " FROM HistoryRecord";
    return text;
}

const std::string& insertSQL()
{
    static const std::string text = [] {
        std::string values;
        for (std::size_t index = 1; index <= HistoryRecord::columns.size(); ++index)
            values += (index > 1 ? ", ?" : "?") + std::to_string(index);
        return "INSERT INTO HistoryRecord (" + columnList() + ") VALUES (" + values + ")";
    }();
    return text;
}

constexpr const char* updateSQL =
    "UPDATE HistoryRecord SET title = ?1, summary = ?2, document = ?3, questionsJSON = ?4, translationsJSON = ?5, "
    "speakerNamesJSON = ?6, minutes = ?7 WHERE id = ?8";

int primary(int code)
{
    return code & 0xFF;
}

void check(int result)
{
    if (result != SQLITE_OK) throw SQLiteError(primary(result));
}

// A prepared statement kept for the connection's life; each use binds afresh and resets after.
class Statement {
public:
    Statement(sqlite3* connection, const std::string& sql)
    {
        check(sqlite3_prepare_v3(connection, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                 &statement_, nullptr));
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return statement_; }

    void bind(int index, std::string_view text)
    {
        check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    }
    void bindBlob(int index, std::string_view bytes)
    {
        check(sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    void bind(int index, const UUID& id) { check(sqlite3_bind_blob(statement_, index, id.bytes().data(), 16, SQLITE_TRANSIENT)); }
    void bind(int index, double number) { check(sqlite3_bind_double(statement_, index, number)); }
    void bind(int index, const std::optional<std::string>& text)
    {
        if (text)
            bind(index, std::string_view(*text));
        else
            check(sqlite3_bind_null(statement_, index));
    }
    void bindBlob(int index, const std::optional<std::string>& bytes)
    {
        if (bytes)
            bindBlob(index, std::string_view(*bytes));
        else
            check(sqlite3_bind_null(statement_, index));
    }
    void bind(int index, const std::optional<double>& number)
    {
        if (number)
            bind(index, *number);
        else
            check(sqlite3_bind_null(statement_, index));
    }

    // True for a row, false when done.
    bool step()
    {
        const int result = sqlite3_step(statement_);
        if (result == SQLITE_ROW) return true;
        if (result == SQLITE_DONE) return false;
        throw SQLiteError(primary(result));
    }

    void reset()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }

private:
    sqlite3_stmt* statement_ = nullptr;
};

// Resets a statement however its use ends.
class InUse {
public:
    explicit InUse(Statement& statement) : statement_(statement) {}
    ~InUse() { statement_.reset(); }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    Statement& statement_;
};

void execute(sqlite3* connection, const char* sql)
{
    char* message = nullptr;
    const int result = sqlite3_exec(connection, sql, nullptr, nullptr, &message);
    sqlite3_free(message);
    check(result);
}

std::int64_t integerOf(sqlite3* connection, const char* sql)
{
    Statement statement(connection, sql);
    if (!statement.step()) throw SQLiteError(SQLITE_ERROR);
    return sqlite3_column_int64(statement.get(), 0);
}

// Writes the search forms and keeps the index in step with them, inside the caller's
// transaction. The index is told what it held for an entry before that is changed or removed.
class FormsWriter {
public:
    explicit FormsWriter(sqlite3* database)
        : database_(database)
        , find_(database, "SELECT entry, title_folded, summary_folded FROM HistorySearch WHERE id = ?1")
        , add_(database,
              "INSERT INTO HistorySearch (id, title_folded, summary_folded) "
              "SELECT id, ?2, ?3 FROM HistoryRecord WHERE id = ?1")
        , change_(database, "UPDATE HistorySearch SET title_folded = ?2, summary_folded = ?3 WHERE entry = ?1")
        , remove_(database, "DELETE FROM HistorySearch WHERE entry = ?1")
        , index_(database, "INSERT INTO HistorySearchIndex (rowid, title_folded, summary_folded) VALUES (?1, ?2, ?3)")
        , unindex_(database,
              "INSERT INTO HistorySearchIndex (HistorySearchIndex, rowid, title_folded, summary_folded) "
              "VALUES ('delete', ?1, ?2, ?3)")
    {
    }

    // The forms of the entry with this id, when its row is there; none are made for an absent one.
    void write(std::string_view id, const std::optional<std::string>& title, const std::optional<std::string>& summary)
    {
        if (const auto entry = unindexed(id)) {
            InUse using_(change_);
            check(sqlite3_bind_int64(change_.get(), 1, *entry));
            change_.bind(2, title);
            change_.bind(3, summary);
            change_.step();
            indexed(*entry, title, summary);
            return;
        }
        InUse using_(add_);
        add_.bindBlob(1, id);
        add_.bind(2, title);
        add_.bind(3, summary);
        add_.step();
        if (sqlite3_changes(database_) > 0) indexed(sqlite3_last_insert_rowid(database_), title, summary);
    }

    void remove(std::string_view id)
    {
        const auto entry = unindexed(id);
        if (!entry) return;
        InUse using_(remove_);
        check(sqlite3_bind_int64(remove_.get(), 1, *entry));
        remove_.step();
    }

    // Every entry's forms and the whole index.
    static void clear(sqlite3* database)
    {
        execute(database, "INSERT INTO HistorySearchIndex (HistorySearchIndex) VALUES ('delete-all')");
        execute(database, "DELETE FROM HistorySearch");
    }

private:
    // Takes the entry's forms out of the index, as they are stored; the entry's number, if it has forms.
    std::optional<sqlite3_int64> unindexed(std::string_view id)
    {
        InUse finding(find_);
        find_.bindBlob(1, id);
        if (!find_.step()) return std::nullopt;
        const auto entry = sqlite3_column_int64(find_.get(), 0);
        InUse using_(unindex_);
        check(sqlite3_bind_int64(unindex_.get(), 1, entry));
        check(sqlite3_bind_value(unindex_.get(), 2, sqlite3_column_value(find_.get(), 1)));
        check(sqlite3_bind_value(unindex_.get(), 3, sqlite3_column_value(find_.get(), 2)));
        unindex_.step();
        return entry;
    }

    void indexed(
        sqlite3_int64 entry, const std::optional<std::string>& title, const std::optional<std::string>& summary)
    {
        InUse using_(index_);
        check(sqlite3_bind_int64(index_.get(), 1, entry));
        index_.bind(2, title);
        index_.bind(3, summary);
        index_.step();
    }

    sqlite3* database_;
    Statement find_, add_, change_, remove_, index_, unindex_;
};

// ---- reading a row, refusing wrong storage classes

[[noreturn]] void damaged(const char* column, const char* expected)
{
    throw DecodingError(DecodingError::Kind::typeMismatch, column, std::string("Expected ") + expected + " in the column.");
}

std::string textColumn(sqlite3_stmt* statement, int index)
{
    const char* column = HistoryRecord::columns[static_cast<std::size_t>(index)];
    if (sqlite3_column_type(statement, index) != SQLITE_TEXT) damaged(column, "text");
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::optional<std::string> optionalTextColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
    return textColumn(statement, index);
}

std::string bytesColumn(sqlite3_stmt* statement, int index)
{
    const int type = sqlite3_column_type(statement, index);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) damaged(HistoryRecord::columns[static_cast<std::size_t>(index)], "JSON data");
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, index));
    return std::string(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::optional<std::string> optionalBytesColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
    return bytesColumn(statement, index);
}

double numberColumn(sqlite3_stmt* statement, int index)
{
    const int type = sqlite3_column_type(statement, index);
    if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) damaged(HistoryRecord::columns[static_cast<std::size_t>(index)], "a number");
    return sqlite3_column_double(statement, index);
}

std::optional<double> optionalNumberColumn(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
    return numberColumn(statement, index);
}

std::optional<UUID> idColumn(sqlite3_stmt* statement)
{
    if (sqlite3_column_type(statement, 0) != SQLITE_BLOB || sqlite3_column_bytes(statement, 0) != 16) return std::nullopt;
    UUID::Bytes bytes;
    std::memcpy(bytes.data(), sqlite3_column_blob(statement, 0), bytes.size());
    return UUID(bytes);
}

HistoryRecord recordOf(sqlite3_stmt* statement)
{
    HistoryRecord record;
    const auto id = idColumn(statement);
    if (!id) damaged("id", "a 16-byte identifier");
    record.id = *id;
    record.idString = textColumn(statement, 1);
    record.sourceJSON = bytesColumn(statement, 2);
    record.title = textColumn(statement, 3);
    record.createdAt = Date(numberColumn(statement, 4));
    record.style = textColumn(statement, 5);
    record.summary = textColumn(statement, 6);
    record.backend = textColumn(statement, 7);
    record.route = optionalTextColumn(statement, 8);
    record.seconds = optionalNumberColumn(statement, 9);
    record.transcript = optionalTextColumn(statement, 10);
    record.document = optionalTextColumn(statement, 11);
    record.questionsJSON = optionalBytesColumn(statement, 12);
    record.translationsJSON = optionalBytesColumn(statement, 13);
    record.speakerNamesJSON = optionalBytesColumn(statement, 14);
    record.minutes = optionalTextColumn(statement, 15);
    record.picturesJSON = optionalBytesColumn(statement, 16);
    return record;
}

// The column and what is wrong with it. The key path within a blob stays out: a speaker
// names map's keys are stored labels, and the report carries no content.
std::string damageReason(const DecodingError& error)
{
    const auto& path = error.codingPath();
    return path.substr(0, path.find_first_of(".[")) + ": " + error.debugDescription();
}

} // namespace

// ---- the connection, owned by the worker

struct SQLiteHistoryStore::Connection {
    sqlite3* database = nullptr;
    std::unique_ptr<UnicodeText::LocaleSearchFolding> folding;
    std::unique_ptr<FormsWriter> forms;
    std::map<std::string, std::unique_ptr<Statement>> statements;

    ~Connection()
    {
        statements.clear();
        forms.reset();
        sqlite3_close_v2(database);
    }

    Statement& statement(const std::string& sql)
    {
        auto& slot = statements[sql];
        if (!slot) slot = std::make_unique<Statement>(database, sql);
        return *slot;
    }
};

namespace {

// One transaction: committed explicitly, rolled back otherwise.
class Transaction {
public:
    Transaction(sqlite3* database, bool writing) : database_(database)
    {
        execute(database_, writing ? "BEGIN IMMEDIATE" : "BEGIN");
    }
    ~Transaction()
    {
        if (!done_) sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        execute(database_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* database_;
    bool done_ = false;
};

std::set<std::string> presentColumns(sqlite3* database, const char* table = "HistoryRecord")
{
    std::set<std::string> present;
    Statement columns(database, std::string("SELECT name FROM pragma_table_info('") + table + "')");
    while (columns.step())
        present.insert(reinterpret_cast<const char*>(sqlite3_column_text(columns.get(), 0)));
    return present;
}

template <class Columns>
void requireColumns(const std::set<std::string>& present, const Columns& columns)
{
    for (const char* column : columns)
        if (!present.contains(column)) throw SQLiteError(SQLITE_SCHEMA);
}

// A column's text as the search functions read it: bytes of any storage class as text; none
// for NULL.
std::optional<std::string_view> searchedText(sqlite3_stmt* statement, int index)
{
    if (sqlite3_column_type(statement, index) == SQLITE_NULL) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, index)));
}

std::string storedIdentity(sqlite3* database)
{
    if (integerOf(database, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'HistorySearchFolding'") == 0)
        return {};
    Statement statement(database, "SELECT identity FROM HistorySearchFolding LIMIT 1");
    if (!statement.step() || sqlite3_column_type(statement.get(), 0) != SQLITE_TEXT) return {};
    return reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
}

constexpr const char* lackingForms = " AND id NOT IN (SELECT id FROM HistorySearch)";

// Makes the search forms of every row (or of the rows that have none), in batches by rowid, and
// names what they were made under. Runs inside the caller's write transaction.
void makeForms(sqlite3* database, UnicodeText::LocaleSearchFolding& folding, const std::stop_token& token,
               bool onlyMissing = false)
{
    if (!onlyMissing) FormsWriter::clear(database);
    Statement select(database, std::string("SELECT rowid, id, title, summary FROM HistoryRecord WHERE rowid > ?1")
                                   + (onlyMissing ? lackingForms : "") + " ORDER BY rowid LIMIT " + std::to_string(formBatch));
    FormsWriter write(database);
    struct Row {
        sqlite3_int64 rowid;
        std::string id;
        std::optional<std::string> title;
        std::optional<std::string> summary;
    };
    sqlite3_int64 last = std::numeric_limits<sqlite3_int64>::min();
    std::vector<Row> rows;
    for (;;) {
        throwIfCancelled(token);
        rows.clear();
        {
            InUse using_(select);
            check(sqlite3_bind_int64(select.get(), 1, last));
            while (select.step()) {
                const auto title = searchedText(select.get(), 2);
                const auto summary = searchedText(select.get(), 3);
                const auto* id = static_cast<const char*>(sqlite3_column_blob(select.get(), 1));
                // A missing text (a damaged row) keeps no form: it rules nothing out.
                rows.push_back({sqlite3_column_int64(select.get(), 0),
                                std::string(id ? id : "", static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1))),
                                title ? std::optional(folding.folded(*title)) : std::nullopt,
                                summary ? std::optional(folding.folded(*summary)) : std::nullopt});
            }
        }
        if (rows.empty()) break;
        for (const auto& row : rows)
            write.write(row.id, row.title, row.summary);
        last = rows.back().rowid;
    }
    execute(database, "CREATE TABLE IF NOT EXISTS HistorySearchFolding (identity TEXT NOT NULL)");
    execute(database, "DELETE FROM HistorySearchFolding");
    Statement name(database, "INSERT INTO HistorySearchFolding (identity) VALUES (?1)");
    name.bind(1, std::string_view(folding.identity()));
    name.step();
}

// A step gets the token for what it fills in batches.
using UpgradeStep = void (*)(sqlite3*, const std::stop_token&);

// Step n takes a file's tables from version n to n + 1; the forms are made once the last step is done.
const std::map<int, UpgradeStep>& upgradeSteps()
{
    static const std::map<int, UpgradeStep> steps = {
        {1,
            [](sqlite3* database, const std::stop_token&) {
                // The forms as text, numbered, with their trigram index and what they are made under.
                execute(database, createForms);
                execute(database, createFormsIndex);
                execute(database, "CREATE TABLE HistorySearchFolding (identity TEXT NOT NULL)");
            }},
    };
    return steps;
}

void requireForms(sqlite3* database)
{
    requireColumns(presentColumns(database, "HistorySearch"), formColumns);
    if (integerOf(database, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'HistorySearchIndex'")
        == 0)
        throw SQLiteError(SQLITE_SCHEMA);
}

void prepareSchema(sqlite3* database, UnicodeText::LocaleSearchFolding& folding, const std::stop_token& token)
{
    const auto version = integerOf(database, "PRAGMA user_version");
    const auto objects = integerOf(database, "SELECT count(*) FROM sqlite_schema");
    if (version == 0 && objects == 0) {
        // A new file: written in the log's mode from its first transaction.
        execute(database, "PRAGMA journal_mode = WAL");
        Transaction transaction(database, true);
        if (integerOf(database, "SELECT count(*) FROM sqlite_schema") == 0) {
            execute(database, createTable);
            execute(database, createIndex);
            execute(database, "PRAGMA user_version = 1");
        }
        transaction.commit();
    }
    const auto found = integerOf(database, "PRAGMA user_version");
    if (found < 1 || found > SQLiteHistoryStore::schemaVersion) throw SQLiteError(SQLITE_SCHEMA);
    // The entry's columns are checked before anything is written: a file lacking one stays as it is.
    requireColumns(presentColumns(database), HistoryRecord::columns);
    if (found == SQLiteHistoryStore::schemaVersion) requireForms(database);
    execute(database, "PRAGMA journal_mode = WAL");
    execute(database, "PRAGMA synchronous = FULL");
    // Rows another program added have no forms; they are made before the first search.
    const auto missing = [&] {
        return found == SQLiteHistoryStore::schemaVersion
            && integerOf(database, (std::string("SELECT EXISTS (SELECT 1 FROM HistoryRecord WHERE 1") + lackingForms + ")").c_str());
    };
    if (found < SQLiteHistoryStore::schemaVersion || storedIdentity(database) != folding.identity() || missing()) {
        Transaction transaction(database, true);
        // Another process may have done it in the meantime.
        auto at = integerOf(database, "PRAGMA user_version");
        if (at < 1 || at > SQLiteHistoryStore::schemaVersion) throw SQLiteError(SQLITE_SCHEMA);
        const bool upgrading = at < SQLiteHistoryStore::schemaVersion;
        for (; at < SQLiteHistoryStore::schemaVersion; ++at)
            upgradeSteps().at(static_cast<int>(at))(database, token);
        if (upgrading || storedIdentity(database) != folding.identity())
            makeForms(database, folding, token);
        else
            makeForms(database, folding, token, true);
        throwIfCancelled(token);
        execute(database, ("PRAGMA user_version = " + std::to_string(SQLiteHistoryStore::schemaVersion)).c_str());
        transaction.commit();
    }
    requireForms(database);
    // A search reads a page of forms for every entry; mapped, the pages are read in place rather
    // than copied into the cache one by one.
    execute(database, "PRAGMA mmap_size = 2147418112");
}

std::unique_ptr<SQLiteHistoryStore::Connection> openConnection(const std::string& name, int flags, const std::string& locale,
                                                               const std::stop_token& token)
{
    auto connection = std::make_unique<SQLiteHistoryStore::Connection>();
    const int result = sqlite3_open_v2(name.c_str(), &connection->database, flags | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (result != SQLITE_OK) throw SQLiteError(primary(result));
    if (sqlite3_db_readonly(connection->database, "main") == 1) throw SQLiteError(SQLITE_READONLY);
    check(sqlite3_busy_timeout(connection->database, 5000));
    SQLiteICU::registerFunctions(connection->database, locale);
    try {
        connection->folding = std::make_unique<UnicodeText::LocaleSearchFolding>(locale);
    } catch (const std::runtime_error&) {
        throw SQLiteError(SQLITE_ERROR);
    }
    prepareSchema(connection->database, *connection->folding, token);
    connection->forms = std::make_unique<FormsWriter>(connection->database);
    return connection;
}

} // namespace

std::unique_ptr<SQLiteHistoryStore> SQLiteHistoryStore::onDisk(const std::filesystem::path& file, const std::string& locale,
                                                               std::stop_token token)
{
    std::error_code error;
    const auto status = std::filesystem::symlink_status(file, error);
    bool created = false;
    if (status.type() == std::filesystem::file_type::not_found) {
        // SQLite would make the file with the umask's mode; the history is the user's alone.
        const int descriptor = ::open(file.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (descriptor < 0) throw SQLiteError(SQLITE_CANTOPEN);
        ::close(descriptor);
        created = true;
    }
    try {
        return std::unique_ptr<SQLiteHistoryStore>(
            new SQLiteHistoryStore(openConnection(file.string(), SQLITE_OPEN_READWRITE, locale, token)));
    } catch (...) {
        if (created) {
            std::filesystem::remove(file, error);
            std::filesystem::remove(file.string() + "-wal", error);
            std::filesystem::remove(file.string() + "-shm", error);
        }
        throw;
    }
}

std::unique_ptr<SQLiteHistoryStore> SQLiteHistoryStore::onDisk(const std::filesystem::path& file)
{
    return onDisk(file, SQLiteICU::defaultLocale());
}

std::unique_ptr<SQLiteHistoryStore> SQLiteHistoryStore::inMemory(const std::string& locale)
{
    return std::unique_ptr<SQLiteHistoryStore>(
        new SQLiteHistoryStore(openConnection(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, locale, {})));
}

std::unique_ptr<SQLiteHistoryStore> SQLiteHistoryStore::inMemory()
{
    return inMemory(SQLiteICU::defaultLocale());
}

SQLiteHistoryStore::SQLiteHistoryStore(std::unique_ptr<Connection> connection) : connection_(std::move(connection))
{
    worker_ = std::jthread([this](std::stop_token stop) {
        nameThisThread("History store");
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
                // Work already handed in is finished before the worker ends.
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    });
}

SQLiteHistoryStore::~SQLiteHistoryStore()
{
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

void SQLiteHistoryStore::setDamagedRecordHandler(DamagedRecordHandler handler)
{
    damaged_ = std::move(handler);
}

template <class Work>
auto SQLiteHistoryStore::run(const std::stop_token& token, Work work) -> decltype(work())
{
    throwIfCancelled(token);
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back([&task] { task(); });
    }
    wake_.notify_one();
    return result.get();
}

std::string SQLiteHistoryStore::listSQL(Matching matching)
{
    const char* where = "";
    if (matching == Matching::indexed)
        // The index names the entries that hold every trigram asked for; their forms are then
        // checked whole, and the locale's search runs on the rows of those that hold the form.
        where = " WHERE id IN (SELECT id FROM HistorySearch"
                " WHERE entry IN (SELECT rowid FROM HistorySearchIndex WHERE HistorySearchIndex MATCH ?3)"
                " AND (folded_contains(title_folded, ?2) OR folded_contains(summary_folded, ?2)))"
                " AND (localized_contains(title, ?1) OR localized_contains(summary, ?1))";
    else if (matching == Matching::candidates)
        // The forms are read in one pass over their table; the locale's search then runs on the
        // candidates' rows only.
        where = " WHERE id IN (SELECT id FROM HistorySearch"
                " WHERE folded_contains(title_folded, ?2) OR folded_contains(summary_folded, ?2))"
                " AND (localized_contains(title, ?1) OR localized_contains(summary, ?1))";
    else if (matching == Matching::everyRow)
        where = " WHERE localized_contains(title, ?1) OR localized_contains(summary, ?1)";
    return selectColumns() + where + " ORDER BY createdAt DESC, idString COLLATE LOCALIZED ASC";
}

std::string SQLiteHistoryStore::indexQuery(std::string_view form)
{
    // A form's characters are one byte (below 0x80) or two.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < form.size(); at += static_cast<unsigned char>(form[at]) < 0x80 ? 1 : 2)
        starts.push_back(at);
    starts.push_back(form.size());
    const auto characters = starts.size() - 1;
    if (characters < 3) return {};
    std::set<std::string_view> trigrams;
    const auto count = characters - 2;
    const auto taken = std::min(count, indexedTrigrams);
    for (std::size_t index = 0; index < taken; ++index) {
        // Spread over the whole form, first and last included.
        const auto at = taken == 1 ? 0 : index * (count - 1) / (taken - 1);
        trigrams.insert(form.substr(starts[at], starts[at + 3] - starts[at]));
    }
    std::string query;
    for (const auto trigram : trigrams) {
        if (!query.empty()) query += ' ';
        query += '"';
        for (const char byte : trigram) {
            if (byte == '"') query += '"';
            query += byte;
        }
        query += '"';
    }
    return query;
}

void SQLiteHistoryStore::writeForms(const UUID& id, const std::string& title, const std::string& summary)
{
    const std::string_view bytes(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size());
    connection_->forms->write(bytes, connection_->folding->folded(title), connection_->folding->folded(summary));
}

void SQLiteHistoryStore::insert(const HistoryEntry& entry, std::stop_token token)
{
    run(token, [&] {
        // Encoded before anything is written: a number that is not finite changes nothing.
        const HistoryRecord record(entry);
        auto* database = connection_->database;
        Transaction transaction(database, true);
        {
            auto& lookup = connection_->statement("SELECT 1 FROM HistoryRecord WHERE id = ?1 LIMIT 1");
            InUse using_(lookup);
            lookup.bind(1, record.id);
            if (lookup.step()) throw HistoryError::duplicateID(record.id);
        }
        auto& insert = connection_->statement(insertSQL());
        InUse using_(insert);
        insert.bind(1, record.id);
        insert.bind(2, std::string_view(record.idString));
        insert.bindBlob(3, std::string_view(record.sourceJSON));
        insert.bind(4, std::string_view(record.title));
        insert.bind(5, record.createdAt.timeIntervalSinceReferenceDate);
        insert.bind(6, std::string_view(record.style));
        insert.bind(7, std::string_view(record.summary));
        insert.bind(8, std::string_view(record.backend));
        insert.bind(9, record.route);
        insert.bind(10, record.seconds);
        insert.bind(11, record.transcript);
        insert.bind(12, record.document);
        insert.bindBlob(13, record.questionsJSON);
        insert.bindBlob(14, record.translationsJSON);
        insert.bindBlob(15, record.speakerNamesJSON);
        insert.bind(16, record.minutes);
        insert.bindBlob(17, record.picturesJSON);
        insert.step();
        writeForms(record.id, record.title, record.summary);
        transaction.commit();
    });
}

std::vector<HistoryEntry> SQLiteHistoryStore::list(const std::optional<std::string>& matching,
                                                   std::optional<std::int64_t> limit, std::stop_token token)
{
    return run(token, [&] {
        std::vector<HistoryEntry> entries;
        if (limit && *limit < 1) return entries;
        const std::string query(UnicodeText::trimmed(matching.value_or("")));
        std::string form, trigrams;
        auto selecting = Matching::everything;
        if (!query.empty()) {
            if (connection_->folding->usable()) form = connection_->folding->folded(query);
            // A form of one or two characters has no trigram: its forms are read one by one.
            trigrams = indexQuery(form);
            selecting = form.empty() ? Matching::everyRow : trigrams.empty() ? Matching::candidates : Matching::indexed;
        }
        auto* database = connection_->database;
        Transaction transaction(database, false);
        {
            auto& statement = connection_->statement(listSQL(selecting));
            InUse using_(statement);
            if (!query.empty()) statement.bind(1, std::string_view(query));
            if (selecting == Matching::candidates || selecting == Matching::indexed)
                statement.bind(2, std::string_view(form));
            if (selecting == Matching::indexed) statement.bind(3, std::string_view(trigrams));
            // A stopped token interrupts the statement itself, also while it scans rows that
            // don't match; the handler goes before the transaction ends.
            struct Interrupt {
                sqlite3* database;
                ~Interrupt() { sqlite3_progress_handler(database, 0, nullptr, nullptr); }
            } interrupt{database};
            sqlite3_progress_handler(
                database, 1000,
                [](void* stop) { return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0; },
                &token);
            while ([&] {
                try {
                    return statement.step();
                } catch (const SQLiteError&) {
                    throwIfCancelled(token);
                    throw;
                }
            }()) {
                throwIfCancelled(token);
                try {
                    entries.push_back(recordOf(statement.get()).entry());
                } catch (const DecodingError& error) {
                    if (damaged_) damaged_(idColumn(statement.get()), damageReason(error));
                    continue;
                }
                if (limit && static_cast<std::int64_t>(entries.size()) >= *limit) break;
            }
        }
        transaction.commit();
        return entries;
    });
}

std::optional<HistoryEntry> SQLiteHistoryStore::entry(const UUID& id, std::stop_token token)
{
    return run(token, [&]() -> std::optional<HistoryEntry> {
        auto* database = connection_->database;
        Transaction transaction(database, false);
        std::optional<HistoryEntry> found;
        {
            auto& statement = connection_->statement(selectColumns() + " WHERE id = ?1 LIMIT 1");
            InUse using_(statement);
            statement.bind(1, id);
            if (statement.step()) found = recordOf(statement.get()).entry();
        }
        transaction.commit();
        return found;
    });
}

void SQLiteHistoryStore::update(const HistoryEntry& entry, std::stop_token token)
{
    run(token, [&] {
        HistoryRecord fields;
        fields.fill(entry);
        auto* database = connection_->database;
        Transaction transaction(database, true);
        {
            auto& statement = connection_->statement(updateSQL);
            InUse using_(statement);
            statement.bind(1, std::string_view(fields.title));
            statement.bind(2, std::string_view(fields.summary));
            statement.bind(3, fields.document);
            statement.bindBlob(4, fields.questionsJSON);
            statement.bindBlob(5, fields.translationsJSON);
            statement.bindBlob(6, fields.speakerNamesJSON);
            statement.bind(7, fields.minutes);
            statement.bind(8, entry.id);
            statement.step();
        }
        writeForms(entry.id, fields.title, fields.summary);
        transaction.commit();
    });
}

void SQLiteHistoryStore::deleteEntry(const UUID& id, std::stop_token token)
{
    run(token, [&] {
        auto* database = connection_->database;
        Transaction transaction(database, true);
        {
            auto& statement = connection_->statement("DELETE FROM HistoryRecord WHERE id = ?1");
            InUse using_(statement);
            statement.bind(1, id);
            statement.step();
        }
        connection_->forms->remove(
            std::string_view(reinterpret_cast<const char*>(id.bytes().data()), id.bytes().size()));
        transaction.commit();
    });
}

void SQLiteHistoryStore::deleteAll(std::stop_token token)
{
    run(token, [&] {
        auto* database = connection_->database;
        Transaction transaction(database, true);
        {
            auto& statement = connection_->statement("DELETE FROM HistoryRecord");
            InUse using_(statement);
            statement.step();
        }
        FormsWriter::clear(database);
        transaction.commit();
    });
}

} // namespace BrevitorKit
