/*
 * Checks the SQLite history store on real database files, both through its own interface and from
 * outside through the SQLite C API. One instantiation runs the shared store contract on disk and
 * in memory. The fixture's tests share a pattern: a store writes the file and is destroyed, a raw
 * connection inspects or alters it and closes too, and a newly opened store shows how it copes.
 * The nested blocks and one-statement temporaries enforce that order, so they must stay when a
 * test is changed. Covered are persistence, ordering, failed writes, damaged rows, literal search
 * and files the store has to refuse.
 */
#include "support/FileContents.h"
#include "support/HistoryFixtures.h"
#include "support/HistoryStoreContract.h"
#include "support/SQLiteText.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/History/HistoryError.h"
#include "BrevitorKit/Platform/SQLite/SQLiteError.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <gmock/gmock.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using BrevitorKit::Testing::fileBytes;
using ::testing::ElementsAre;

namespace {

const std::string locale = "en_US";

// A store on a real file in a temporary folder that lives as long as the store.
std::shared_ptr<HistoryStore> storeInFolder()
{
    // Members are destroyed in reverse order of declaration, so the store goes before the folder
    // that holds its open file. Swapping the two lines would take the folder away first.
    struct Holder {
        TemporaryFolder folder;
        std::unique_ptr<SQLiteHistoryStore> store;
    };
    auto holder = std::make_shared<Holder>();
    holder->store = SQLiteHistoryStore::onDisk(holder->folder / "History.store", locale);
    // The aliasing constructor points at the store but shares ownership of the whole holder, so
    // the folder stays until the last copy of the pointer is gone.
    return std::shared_ptr<HistoryStore>(holder, holder->store.get());
}

// Keeps the order of the entries, so comparing the result with ElementsAre checks the sorting as
// well as the content.
std::vector<std::string> storedTitles(const std::vector<HistoryEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.title);
    return result;
}

// The file through the C API, as another program (or an older version) would change it.
class RawDatabase {
public:
    // A path without a file is accepted too: the tests for refused files build some of theirs
    // through this constructor.
    explicit RawDatabase(const std::filesystem::path& file)
    {
        if (sqlite3_open(file.c_str(), &database_) != SQLITE_OK) throw std::runtime_error("cannot open");
    }
    ~RawDatabase() { sqlite3_close(database_); }

    // Runs one or more statements separated by semicolons, which the test that drops and recreates
    // the search table relies on.
    void execute(const std::string& sql)
    {
        char* message = nullptr;
        const int result = sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, &message);
        // The message stays null on success, and on failure it is memory SQLite allocated, so the
        // text is copied before it is freed and used in the exception.
        const std::string text = message ? message : "";
        sqlite3_free(message);
        if (result != SQLITE_OK) throw std::runtime_error(sql + ": " + text);
    }

    // Sets one column of the row with that id to a bound value of any type.
    template <class Bind>
    void set(const UUID& id, const std::string& column, Bind bind)
    {
        sqlite3_stmt* statement = nullptr;
        // A column name cannot be a bound parameter, so it is joined into the text. The value is
        // ?1, left for the callback to bind, and the id is ?2, so a callback must bind index 1.
        const auto sql = "UPDATE HistoryRecord SET " + column + " = ?1 WHERE id = ?2";
        // A failed ASSERT returns from this helper alone; the calling test goes on.
        ASSERT_EQ(sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        bind(statement);
        // The row is found by the 16 raw bytes of its id, not by idString, so a row can still be
        // addressed after its idString has been damaged.
        sqlite3_bind_blob(statement, 2, id.bytes().data(), 16, SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
    }

    std::string text(const std::string& sql) { return firstText(database_, sql); }

private:
    sqlite3* database_ = nullptr;
};

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and no
// history file.
class SQLiteHistoryStoreTest : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder / "History.store"; }
    // Each call makes another store on the same path. Where the result is not kept, as in
    // open()->insert(...), the store is destroyed at the end of that statement, before the next
    // line touches the file.
    std::unique_ptr<SQLiteHistoryStore> open() { return SQLiteHistoryStore::onDisk(file(), locale); }

    TemporaryFolder folder;
};

} // namespace

// The last argument turns the factory's name into the suffix of the test names, so a name has to
// be unique here and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(SQLite, HistoryStoreContract,
                         ::testing::Values(HistoryStoreFactory{"OnDisk", storeInFolder},
                                           HistoryStoreFactory{"InMemory", [] {
                                                                   return std::shared_ptr<HistoryStore>(
                                                                       SQLiteHistoryStore::inMemory(locale));
                                                               }}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SQLiteHistoryStoreTest, EntriesSurviveAReopenInAnOwnerOnlyFile)
{
    const auto full = fullEntry();
    const auto minimal = minimalEntry();
    {
        // The block ends this store before the second one opens, so what is read below comes from
        // the file.
        auto store = open();
        store->insert(full, {});
        store->insert(minimal, {});
    }
    struct stat status {};
    ASSERT_EQ(::stat(file().c_str(), &status), 0);
    // The mask drops the file type bits and leaves the permissions: 0600 is read and write for the
    // owner and nothing for anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    auto store = open();
    EXPECT_EQ(store->entry(full.id, {}), full);
    EXPECT_EQ(store->list({}), (std::vector{full, minimal}));
}

TEST_F(SQLiteHistoryStoreTest, EmptyListsAndMapsAreStoredAsNothing)
{
    const auto minimal = minimalEntry();
    const auto full = fullEntry();
    open()->insert(minimal, {});
    open()->insert(full, {});
    RawDatabase raw(file());
    const auto where = " FROM HistoryRecord WHERE idString = '" + minimal.id.uuidString() + "'";
    // quote() renders SQL NULL as the word NULL but an empty string as two quote marks, so a
    // column holding an empty text, or an empty JSON list, would fail here.
    for (const char* column : {"questionsJSON", "translationsJSON", "speakerNamesJSON", "picturesJSON", "route",
                               "seconds", "transcript", "document", "minutes"})
        EXPECT_EQ(raw.text(std::string("SELECT quote(") + column + ")" + where), "NULL") << column;
    // The counterpart: a list with content is stored as a blob, not as text.
    EXPECT_EQ(raw.text("SELECT typeof(questionsJSON) FROM HistoryRecord WHERE idString = '" + full.id.uuidString() + "'"),
              "blob");
    // The WAL mode is recorded in the database file itself, so this separate connection sees what
    // the store chose.
    EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
}

TEST_F(SQLiteHistoryStoreTest, EqualTimesOrderByTheLocalizedComparison)
{
    // Numeric ordering puts "1A..." before "10...", unlike a comparison scalar by scalar.
    const auto ten = uuid("10000000-0000-4000-8000-000000000000");
    // All three entries share the time 5, so their ids decide. Read as numbers the ids begin with
    // 1, 10000000 and 20000000, which gives 1A, 10, 2. Sorting the titles by number would give 1A,
    // 2, 10 instead, and the order of insertion is different again.
    const auto oneA = uuid("1A000000-0000-4000-8000-000000000000");
    const auto two = uuid("20000000-0000-4000-8000-000000000000");
    auto store = open();
    store->insert(minimalEntry(ten, "10", 5), {});
    store->insert(minimalEntry(two, "2", 5), {});
    store->insert(minimalEntry(oneA, "1A", 5), {});
    EXPECT_THAT(storedTitles(store->list({})), ElementsAre("1A", "10", "2"));
}

TEST_F(SQLiteHistoryStoreTest, UpdateKeepsWhatWasStoredAtInsert)
{
    auto store = open();
    const auto stored = fullEntry();
    store->insert(stored, {});
    // Every field set below differs from the stored entry or is emptied, so a column that update
    // writes by mistake shows up in the comparison.
    auto changed = stored;
    changed.source = HistorySource::web("https://example.com/");
    changed.createdAt = Date(1);
    changed.style = SummaryStyle::brief;
    changed.backend = "other";
    changed.route.reset();
    changed.seconds = 1;
    changed.transcript = "changed";
    changed.pictures.clear();
    changed.title = "New title";
    changed.summary = "New summary";
    changed.document.reset();
    changed.questions.clear();
    changed.translations = {{"it", "Sommario", std::nullopt}};
    changed.speakerNames.clear();
    changed.minutes.reset();
    store->update(changed, {});

    // Starts from the stored entry and takes over just the seven fields an update may change.
    // Source, time, style, backend, route, seconds, transcript and pictures must come back as
    // inserted. A new field of the entry belongs in one of the two groups.
    auto expected = stored;
    expected.title = changed.title;
    expected.summary = changed.summary;
    expected.document = changed.document;
    expected.questions = changed.questions;
    expected.translations = changed.translations;
    expected.speakerNames = changed.speakerNames;
    expected.minutes = changed.minutes;
    EXPECT_EQ(store->entry(stored.id, {}), expected);
}

TEST_F(SQLiteHistoryStoreTest, AFailedWriteChangesNothing)
{
    auto store = open();
    const auto stored = fullEntry();
    store->insert(stored, {});
    auto bad = stored;
    bad.title = "Half an update";
    // NaN has no form in JSON, so encoding the questions fails. The new title is valid by itself
    // and would show if part of the update had been written.
    bad.questions.push_back({UUID::random(), "q", "a", Date(std::numeric_limits<double>::quiet_NaN())});
    EXPECT_THROW(store->update(bad, {}), EncodingError);
    EXPECT_EQ(store->entry(stored.id, {}), stored);

    auto badInsert = minimalEntry();
    badInsert.seconds = std::numeric_limits<double>::infinity();
    EXPECT_THROW(store->insert(badInsert, {}), EncodingError);
    // The refused insert must leave no row behind, neither by id nor in the list, which still
    // holds the one entry from above.
    EXPECT_EQ(store->entry(badInsert.id, {}), std::nullopt);
    EXPECT_EQ(store->list({}).size(), 1u);

    // An address the reader would refuse could never be read back.
    for (const std::string address : {"example.com/page", "https://example.com/a page", ""}) {
        // The three addresses lack a scheme, contain a bare space, and are empty. Below, the same
        // kind of address with the space written as %20 is accepted and reads back equal.
        auto web = minimalEntry();
        web.source = HistorySource::web(address);
        EXPECT_THROW(store->insert(web, {}), EncodingError) << address;
        EXPECT_EQ(store->entry(web.id, {}), std::nullopt) << address;
    }
    auto web = minimalEntry();
    web.source = HistorySource::web("https://example.com/a%20page");
    store->insert(web, {});
    EXPECT_EQ(store->entry(web.id, {}), web);
    EXPECT_EQ(store->list({}).size(), 2u);
}

TEST_F(SQLiteHistoryStoreTest, AnUnknownStoredStyleReadsAsBullets)
{
    const auto entry = minimalEntry();
    open()->insert(entry, {});
    // The temporary connection closes at the end of this statement. SQLITE_STATIC tells SQLite not
    // to copy the text, which is fine for a literal.
    RawDatabase(file()).set(entry.id, "style", [](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, "essay", -1, SQLITE_STATIC); });
    // An unknown style does not count as damage: the entry is returned with a fallback, whereas
    // the broken columns in the next test make it unreadable.
    EXPECT_EQ(open()->entry(entry.id, {})->style, SummaryStyle::bullets);
}

TEST_F(SQLiteHistoryStoreTest, DamagedRecordsAreSkippedReportedAndStillDeletable)
{
    // Makes a callback for RawDatabase::set. It captures the pointer, not the characters, so it
    // has to be given a literal or something else that outlives the call.
    const auto text = [](const char* value) {
        return [value](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, value, -1, SQLITE_TRANSIENT); };
    };
    const auto blob = [](const char* value) {
        return [value](sqlite3_stmt* s) { sqlite3_bind_blob(s, 1, value, static_cast<int>(std::strlen(value)), SQLITE_TRANSIENT); };
    };
    // Text columns turn numbers into text and number columns numeric text into numbers, so the
    // wrong types that stay are blobs in text columns, words in number columns, numbers in blobs.
    const auto integer = [](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, 42); };
    struct Damage {
        const char* column;
        std::function<void(sqlite3_stmt*)> bind;
    };
    // One row is damaged per element, in the one column named. The first value is well-formed JSON
    // but names two sources at once; others break the syntax, the shape or the UTF-8, or hold a
    // wrong storage type.
    const std::vector<Damage> damages = {
        {"sourceJSON", blob("{\"pasted\": {}, \"web\": {\"_0\": \"https://a.b/\"}}")},
        {"sourceJSON", blob("not json")},
        {"questionsJSON", blob("[{\"id\": \"nope\"}]")},
        {"translationsJSON", blob("{}")},
        {"speakerNamesJSON", blob("{\"Speaker 1\": 5}")},
        {"picturesJSON", blob("[{\"time\": 1, \"file\": \"a.jpg\"}]")},
        {"picturesJSON", blob("[\xff")},
        {"title", blob("bytes")},
        {"createdAt", text("yesterday")},
        {"summary", blob("bytes")},
        {"seconds", text("twelve")},
        {"idString", blob("bytes")},
        {"route", blob("bytes")},
        {"speakerNamesJSON", integer},
    };
    std::vector<UUID> damaged;
    {
        auto store = open();
        // Good rows get the times 1000 to 1011 and damaged ones 2000 to 2013, so in a list with
        // the newest first all the damaged rows come before the good ones.
        for (int index = 0; index < 12; ++index) store->insert(minimalEntry(UUID::random(), "good " + std::to_string(index), 1000 + index), {});
        for (std::size_t index = 0; index < damages.size(); ++index) {
            damaged.push_back(UUID::random());
            store->insert(fullEntry(damaged.back(), "damaged", 2000 + static_cast<double>(index)), {});
        }
    }
    {
        RawDatabase raw(file());
        for (std::size_t index = 0; index < damages.size(); ++index) raw.set(damaged[index], damages[index].column, damages[index].bind);
    }

    auto store = open();
    std::vector<std::pair<std::optional<UUID>, std::string>> reports;
    store->setDamagedRecordHandler([&](const std::optional<UUID>& id, const std::string& reason) { reports.emplace_back(id, reason); });
    // The limit counts readable entries: to return three, the store has to pass all 14 damaged
    // rows, which is why each of them is reported by this single call.
    const auto listed = store->list(std::nullopt, 3, {});
    EXPECT_THAT(storedTitles(listed), ElementsAre("good 11", "good 10", "good 9"));
    ASSERT_EQ(reports.size(), damages.size());
    std::map<UUID, std::string> reasons;
    // value() throws if a report has no id. Even the row with the broken idString must be reported
    // with one, since its id column is intact.
    for (const auto& [id, reason] : reports) reasons[id.value()] = reason;
    for (std::size_t index = 0; index < damages.size(); ++index) {
        const auto& reason = reasons[damaged[index]];
        // A reason has to name the damaged column but not quote what was stored there, such as the
        // "nope" in the questions.
        EXPECT_THAT(reason, ::testing::HasSubstr(damages[index].column));
        EXPECT_THAT(reason, ::testing::Not(::testing::HasSubstr("nope")));
        // A speaker label is stored content too.
        EXPECT_THAT(reason, ::testing::Not(::testing::HasSubstr("Speaker 1")));
        // Asked for by id, a damaged row is an error; in a list it is skipped.
        EXPECT_THROW(store->entry(damaged[index], {}), DecodingError) << damages[index].column;
    }
    EXPECT_EQ(store->list({}).size(), 12u);
    // The search text is the title these rows were inserted with, so a match in the search data
    // must not bring back a row that cannot be read.
    EXPECT_EQ(store->list("damaged", std::nullopt, {}).size(), 0u);

    // Deleting must work without decoding the row. Afterwards the id is simply absent, where
    // reading it threw before.
    store->deleteEntry(damaged[0], {});
    EXPECT_EQ(store->entry(damaged[0], {}), std::nullopt);
    store->deleteAll({});
    // The lists above added reports of their own. With these cleared, an empty list without new
    // reports shows that the damaged rows are gone and not merely skipped.
    reports.clear();
    EXPECT_TRUE(store->list({}).empty());
    EXPECT_TRUE(reports.empty());
}

TEST_F(SQLiteHistoryStoreTest, ADamagedIdIsReportedWithoutOne)
{
    const auto entry = minimalEntry();
    open()->insert(entry, {});
    // Replaces the id blob by a text of five characters, from which no UUID can be made, so the
    // handler gets nullopt in place of an id.
    RawDatabase(file()).set(entry.id, "id", [](sqlite3_stmt* s) { sqlite3_bind_text(s, 1, "short", -1, SQLITE_STATIC); });
    auto store = open();
    std::vector<std::optional<UUID>> ids;
    store->setDamagedRecordHandler([&](const std::optional<UUID>& id, const std::string&) { ids.push_back(id); });
    EXPECT_TRUE(store->list({}).empty());
    EXPECT_EQ(ids, std::vector<std::optional<UUID>>{std::nullopt});
}

TEST_F(SQLiteHistoryStoreTest, SearchTextsMatchLiterally)
{
    auto store = open();
    // The explicit length 8 keeps the text beyond its zero byte: three letters, the zero and four
    // more. Without it the string would end at "nul".
    const std::vector<std::string> names = {"100% done", "snake_case", "it's 'quoted'", "x\"); DROP TABLE HistoryRecord; --",
                                            std::string("nul\0byte", 8), "bad \xff utf", "plain words"};
    for (std::size_t index = 0; index < names.size(); ++index)
        store->insert(minimalEntry(UUID::random(), names[index], static_cast<double>(index)), {});
    // As LIKE patterns, "%%%" would match every name and "p_ain" would match "plain words", so
    // their empty results show that wildcards are taken as plain characters. The quote and DROP
    // TABLE cases would upset a statement that had the text pasted in.
    struct Case {
        std::string search;
        std::vector<std::string> found;
    } cases[] = {
        {"%", {"100% done"}},
        {"_", {"snake_case"}},
        {"'", {"it's 'quoted'"}},
        {"DROP TABLE", {"x\"); DROP TABLE HistoryRecord; --"}},
        {std::string("\0", 1), {std::string("nul\0byte", 8)}},
        {"\xff", {"bad \xff utf"}},
        {"%%%", {}},
        {"p_ain", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storedTitles(store->list(c.search, std::nullopt, {})), c.found) << c.search;
    EXPECT_EQ(store->list({}).size(), names.size());
}

TEST_F(SQLiteHistoryStoreTest, FilesThatAreNoHistoryFailToOpenAndStayUntouched)
{
    // Reads the bytes before the attempt and compares them after it, so anything using the file
    // must be closed before the call. A folder or a missing path has no bytes to compare. The
    // error text must be SQLite's general one for the code, and no -wal file may be left beside
    // the path.
    const auto expectRefused = [&](const std::filesystem::path& path, int code) {
        const auto before = std::filesystem::is_regular_file(path) ? fileBytes(path) : std::string();
        try {
            (void)SQLiteHistoryStore::onDisk(path, locale);
            ADD_FAILURE() << "opened " << path;
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.resultCode(), code) << path;
            EXPECT_STREQ(error.what(), sqlite3_errstr(code));
        }
        if (std::filesystem::is_regular_file(path)) {
            EXPECT_EQ(fileBytes(path), before) << path;
        }
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal")) << path;
    };

    // The temporary stream is flushed and closed at the end of the statement, before the store
    // looks at the file.
    std::ofstream(folder / "text.store") << std::string(8192, 'x');
    expectRefused(folder / "text.store", SQLITE_NOTADB);

    std::filesystem::create_directory(folder / "folder.store");
    expectRefused(folder / "folder.store", SQLITE_CANTOPEN);

    expectRefused(folder / "missing" / "History.store", SQLITE_CANTOPEN);
    // The store may not create missing parent folders on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));

    {
        RawDatabase raw(folder / "newer.store");
        raw.execute("CREATE TABLE HistoryRecord (id BLOB)");
        // Higher than the 2 that the store writes, so the file counts as newer even though a table
        // of the right name exists.
        raw.execute("PRAGMA user_version = 7");
    }
    expectRefused(folder / "newer.store", SQLITE_SCHEMA);

    {
        RawDatabase raw(folder / "unmarked.store");
        // The version mark stays at 0, as in an empty database, but a foreign table is present, so
        // the store must not set up its own tables here.
        raw.execute("CREATE TABLE Other (x)");
    }
    expectRefused(folder / "unmarked.store", SQLITE_SCHEMA);

    {
        RawDatabase raw(folder / "lacking.store");
        raw.execute("CREATE TABLE HistoryRecord (id BLOB, idString TEXT, sourceJSON BLOB, title TEXT, createdAt REAL, "
                    "style TEXT, summary TEXT, backend TEXT, route TEXT, seconds REAL, transcript TEXT, document TEXT, "
                    "questionsJSON BLOB, translationsJSON BLOB, speakerNamesJSON BLOB, picturesJSON BLOB)");
        raw.execute("PRAGMA user_version = 1");
    }
    expectRefused(folder / "lacking.store", SQLITE_SCHEMA);

    // Marked as this version, but without the search index, or with forms that are not numbered.
    const std::vector<std::pair<std::string, std::string>> unsearchable
        = {{"unindexed.store", "DROP TABLE HistorySearchIndex"},
            {"unnumbered.store",
                "DROP TABLE HistorySearchIndex; DROP TABLE HistorySearch; "
                "CREATE TABLE HistorySearch (id BLOB NOT NULL UNIQUE, title_folded BLOB, summary_folded BLOB)"}};
    for (const auto& [name, change] : unsearchable) {
        {
            // The store itself creates the file, so the change made afterwards is the one thing
            // that sets it apart from a file that opens.
            auto store = SQLiteHistoryStore::onDisk(folder / name, locale);
            store->insert(fullEntry(), {});
        }
        RawDatabase(folder / name).execute(change);
        expectRefused(folder / name, SQLITE_SCHEMA);
    }

    {
        auto store = SQLiteHistoryStore::onDisk(folder / "truncated.store", locale);
        for (int index = 0; index < 40; ++index) store->insert(fullEntry(), {});
    }
    // The store is gone by now and the last connection to close moves the log into the main file,
    // so the size covers the 40 entries. Half of it keeps a valid header but lacks pages.
    std::filesystem::resize_file(folder / "truncated.store", std::filesystem::file_size(folder / "truncated.store") / 2);
    expectRefused(folder / "truncated.store", SQLITE_CORRUPT);
}

TEST_F(SQLiteHistoryStoreTest, AReadOnlyFileFailsToOpen)
{
    // The superuser passes the permission check, so the open would succeed and the test would fail
    // for no fault of the store.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes read-only files";
    open()->insert(minimalEntry(), {});
    // Replaces all permissions, leaving mode 0400. The store has to throw, not fall back to
    // reading alone.
    std::filesystem::permissions(file(), std::filesystem::perms::owner_read);
    EXPECT_THROW(open(), SQLiteError);
}

TEST_F(SQLiteHistoryStoreTest, AStoreWrittenBeforeReadsWithItsOlderRows)
{
    // A row as a writer that knew fewer fields left it: no pictures, no optional columns.
    const auto id = UUID::random();
    // Creates the file with its tables and closes it again, so the row below can be inserted by
    // hand.
    open();
    {
        RawDatabase raw(file());
        // The id is a blob literal, so the dashes are removed to leave 32 hex digits for 16 bytes,
        // while idString keeps them. The source is given as text here, not as a blob, and must
        // still be read.
        raw.execute("INSERT INTO HistoryRecord (id, idString, sourceJSON, title, createdAt, style, summary, backend) "
                    "VALUES (x'" + [&] {
                        std::string hex = id.uuidString();
                        std::erase(hex, '-');
                        return hex;
                    }() + "', '" + id.uuidString() + "', '{\"pasted\":{}}', 'Old', 12, 'detailed', 'S', 'proxy')");
    }
    const auto entry = open()->entry(id, {});
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "Old");
    EXPECT_EQ(entry->createdAt, Date(12));
    EXPECT_EQ(entry->style, SummaryStyle::detailed);
    EXPECT_TRUE(entry->pictures.empty());
}
