/*
 * Checks that the store's search, which narrows rows through a trigram index, finds the same
 * entries in the same order as a plain locale search over every row. The store and a RawHistory
 * open the same file: the store writes and searches, and the raw connection supplies the expected
 * ids and checks the index. This is repeated after inserts, updates and deletes, in an English and
 * a Turkish locale, with chosen and with random texts. Further tests cover the upgrade of a
 * version 1 file and the query text built for the index.
 */
#include "support/GeneratedText.h"
#include "support/HistoryFixtures.h"
#include "support/HistoryVersionOne.h"
#include "support/SQLiteText.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "BrevitorKit/Platform/SQLite/SQLiteICU.h"

#include <gmock/gmock.h>
#include <sqlite3.h>

#include <algorithm>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Keeps the order of the list, so comparing ids compares the sorting along with the matches.
std::vector<std::string> idsOf(const std::vector<HistoryEntry>& entries)
{
    std::vector<std::string> ids;
    for (const auto& entry : entries)
        ids.push_back(entry.id.uuidString());
    return ids;
}

// The same file through the C API, with the store's ICU functions in the same locale.
class RawHistory {
public:
    // SQLite functions belong to one connection, so the ICU ones have to be registered here too
    // before any search runs. The locale must be the one the store was opened with, or the
    // expected answers would follow other rules.
    RawHistory(const std::filesystem::path& file, const std::string& locale)
    {
        if (sqlite3_open(file.c_str(), &database_) != SQLITE_OK) throw std::runtime_error("cannot open");
        SQLiteICU::registerFunctions(database_, locale);
    }
    ~RawHistory() { sqlite3_close(database_); }

    // The ids the locale's containment finds when it reads every row, in list order.
    std::vector<std::string> searchedEveryRow(const std::string& search)
    {
        sqlite3_stmt* statement = nullptr;
        // Uses the store's own list statement, changed only in its way of matching, so a
        // difference in the results points to the index.
        const auto sql = SQLiteHistoryStore::listSQL(SQLiteHistoryStore::Matching::everyRow);
        EXPECT_EQ(sqlite3_prepare_v2(database_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        // The length is passed along, so the search text is not cut at a NUL, and SQLITE_TRANSIENT
        // makes SQLite take its own copy. Parameters count from 1 but columns from 0, so the
        // column 1 read below is the second one.
        sqlite3_bind_text64(statement, 1, search.data(), search.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        std::vector<std::string> ids;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        sqlite3_finalize(statement);
        return ids;
    }

    std::string text(const std::string& sql) { return firstText(database_, sql); }

    // A failed ASSERT returns from this method only; the calling test is marked as failed but runs
    // on.
    void execute(const std::string& sql)
    {
        ASSERT_EQ(sqlite3_exec(database_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }

    // The file's own check and the trigram index's, which reads every entry's forms and compares
    // them with what the index holds; "ok" when both pass.
    std::string checked()
    {
        const auto file = text("PRAGMA integrity_check");
        if (file != "ok") return file;
        // This insert is an FTS5 command and adds no row. The rank of 1 asks it to compare the
        // index with the content table as well, and a mismatch comes back as an error.
        if (sqlite3_exec(database_,
                "INSERT INTO HistorySearchIndex (HistorySearchIndex, rank) VALUES ('integrity-check', 1)", nullptr,
                nullptr, nullptr)
            != SQLITE_OK)
            return std::string("index: ") + sqlite3_errmsg(database_);
        return "ok";
    }

private:
    sqlite3* database_ = nullptr;
};

// Search texts, trimmed as the store trims them.
std::string trimmedOf(const std::string& text)
{
    // For "  cafe  " the first kept byte is 2 and the last is 5, so 5 - 2 + 1 = 4 bytes remain. A
    // text of blanks alone becomes empty.
    const auto first = text.find_first_not_of(" \t\n\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\n\r") - first + 1);
}

// Texts where the search forms and the locale's search could part: composed and decomposed
// accents, sharp s, Turkish i, ligatures, final sigma, full width, Hangul, CJK, emoji with
// modifiers, letters whose decomposition is longer than they are.
const std::vector<std::pair<std::string, std::string>> trickyTexts = {
    {"Caf\u00e9 au lait", "cafe\u0301 written apart"},
    {"Stra\u00dfe", "STRASSE in capitals"},
    {"Gro\u00dfes \u1e9e", "grosses ss"},
    {"\u0130stanbul", "istanbul in lower case"},
    {"Irmak \u0131rmak", "D\u0130YARBAKIR"},
    {"Encyclop\u00e6dia", "encyclopaedia"},
    {"\ufb01nal of\ufb01ce", "fine office"},
    {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2 \u03bf\u03b4\u03bf\u03c3"},
    {"\uff26\uff55\uff4c\uff4c \uff57\uff49\uff44\uff54\uff48", "full width"},
    {"\ud55c\uad6d\uc5b4", "\u1112\u1161\u11ab jamo"},
    {"\u4e2d\u6587\u4f1a\u8bae", "\u65e5\u672c\u8a9e"},
    {"\U0001f44d\U0001f3fd thumbs", "\U0001f44d plain"},
    {"\u0149 apostrophe n", "j\u030c and \u01f0"},
    {"plain words", "nothing special"},
};

// The same words in other cases and compositions, and some special shapes: texts shorter than
// three characters, which hold no trigram, combining marks on their own, the LIKE wildcards % and
// _, which must match only themselves, a quote, a text of 100 KiB, and one with blanks around it.
const std::vector<std::string> trickySearches = {
    "cafe",
    "CAF\u00c9",
    "e\u0301",
    "\u00e9",
    "strasse",
    "STRASSE",
    "\u00df",
    "\u1e9e",
    "ss",
    "s",
    "istanbul",
    "\u0130STANBUL",
    "i",
    "\u0131",
    "I",
    "\u0130",
    "\u0131rmak",
    "irmak",
    "diyarbakir",
    "\u00e6",
    "ae",
    "AE",
    "encyclopaedia",
    "fi",
    "\ufb01",
    "office",
    "\u03bf\u03b4\u03bf\u03c2",
    "\u039f\u0394\u039f\u03a3",
    "\u03c2",
    "\u03c3",
    "full",
    "\uff46\uff55\uff4c\uff4c",
    "\uff26",
    "\ud55c",
    "\u1112\u1161\u11ab",
    "\u1112",
    "\u4e2d\u6587",
    "\u4f1a",
    "\U0001f44d",
    "\U0001f3fd",
    "\U0001f44d\U0001f3fd",
    "\u02bcn",
    "n",
    "j\u030c",
    "\u01f0",
    "%",
    "_",
    "a",
    "\u0301",
    "\u0301\u0308",
    std::string(100 * 1024, 'w'),
    "ca%e",
    "'",
    "  cafe  ",
};

} // namespace

TEST(SQLiteHistorySearch, TrickyTextsFindWhatTheLocaleSearchOfEveryRowFinds)
{
    for (const std::string locale : {"en_US", "tr"}) {
        TemporaryFolder folder;
        const auto file = folder / "History.store";
        auto store = SQLiteHistoryStore::onDisk(file, locale);
        for (std::size_t index = 0; index < trickyTexts.size(); ++index) {
            auto entry = minimalEntry(UUID::random(), trickyTexts[index].first, static_cast<double>(index));
            entry.summary = trickyTexts[index].second;
            store->insert(entry, {});
        }
        RawHistory raw(file, locale);
        const auto searchedAlike = [&](const std::string& when) {
            std::size_t found = 0;
            for (const auto& search : trickySearches) {
                // The raw statement gets the text already trimmed, while the store is given it
                // untouched and has to trim it itself.
                const auto expected = raw.searchedEveryRow(trimmedOf(search));
                found += expected.size();
                EXPECT_EQ(idsOf(store->list(search, std::nullopt, {})), expected)
                    << locale << " " << when << ": " << search.substr(0, 40);
            }
            // The table is no empty agreement: most searches find something.
            EXPECT_GT(found, trickySearches.size()) << locale << " " << when;
            EXPECT_EQ(raw.checked(), "ok") << locale << " " << when;
        };
        searchedAlike("inserted");

        // Updates swap texts between entries, and deletes take some away: the index follows both.
        auto entries = store->list({});
        // The 14 entries are taken in pairs, 0 with 1 up to 12 with 13. The title of one changes
        // places with the summary of the other, so both have to be written back.
        for (std::size_t index = 0; index + 1 < entries.size(); index += 2) {
            std::swap(entries[index].title, entries[index + 1].summary);
            store->update(entries[index], {});
            store->update(entries[index + 1], {});
        }
        // Removes entries 0, 5 and 10 and leaves 11, so the second round also shows that deleted
        // texts are no longer found.
        for (std::size_t index = 0; index < entries.size(); index += 5)
            store->deleteEntry(entries[index].id, {});
        searchedAlike("changed");
    }

    // A few answers pinned, as a reader expects them.
    auto store = SQLiteHistoryStore::inMemory("en_US");
    for (const auto& [title, summary] : trickyTexts) {
        auto entry = minimalEntry(UUID::random(), title, 1);
        entry.summary = summary;
        store->insert(entry, {});
    }
    const auto titlesFound = [&](const std::string& search) {
        std::vector<std::string> titles;
        for (const auto& entry : store->list(search, std::nullopt, {}))
            titles.push_back(entry.title);
        // All these entries were given the same time, so the titles are sorted to make the result
        // independent of the list order.
        std::sort(titles.begin(), titles.end());
        return titles;
    };
    using ::testing::ElementsAre;
    // ElementsAre wants exactly these titles, so an extra match fails as well. The title shown may
    // belong to an entry that matched through its summary.
    EXPECT_THAT(titlesFound("strasse"), ElementsAre("Stra\u00dfe"));
    EXPECT_THAT(titlesFound("cafe"), ElementsAre("Caf\u00e9 au lait"));
    EXPECT_THAT(titlesFound("\u03c3"), ElementsAre("\u039f\u0394\u039f\u03a3"));
    EXPECT_THAT(titlesFound("office"), ElementsAre("\ufb01nal of\ufb01ce"));
    EXPECT_THAT(titlesFound("FULL"), ElementsAre("\uff26\uff55\uff4c\uff4c \uff57\uff49\uff44\uff54\uff48"));
}

TEST(SQLiteHistorySearch, RandomTextsFindWhatTheLocaleSearchOfEveryRowFinds)
{
    // Pieces that change their meaning when joined: an "a" followed by the lone accent becomes an
    // accented letter, and the three jamo in a row make one Hangul syllable.
    const std::vector<std::string> pieces = {"a", "A", "\u00e1", "a\u0301", "e", "\u00e9", "E\u0301", "\u00df", "ss",
        "SS", "\u1e9e", "i", "I", "\u0131", "\u0130", "i\u0307", "\u00e6", "ae", "\ufb01", "fi", "\u03c3", "\u03c2",
        "\u03a3", "\uff41", "\uff21", "\ud55c", "\u1112", "\u1161", "\u11ab", "\u4e2d", "\u6587", "\U0001f44d",
        "\U0001f3fd", " ", "o", "\u00f6", "\u00f8", "\u0149", "n", "\u0301", "-", "'"};
    for (const std::string locale : {"en_US", "tr"}) {
        // The starting number is fixed for each locale, so a failing text comes up again in the
        // next run. The ids are random all the same.
        TextGenerator random(locale == "tr" ? 7 : 11);
        // Joins 1 to most pieces, so the text is never empty; next(n) has to stay below n, as its
        // result is also used as an index.
        const auto textOf = [&](std::uint32_t most) {
            std::string text;
            const auto count = 1 + random.next(most);
            for (std::uint32_t index = 0; index < count; ++index)
                text += pieces[random.next(static_cast<std::uint32_t>(pieces.size()))];
            return text;
        };
        TemporaryFolder folder;
        const auto file = folder / "History.store";
        // Gathers every summary ever written, including those later replaced or deleted, so some
        // searches look for text that should be gone.
        std::vector<std::string> stored;
        std::vector<HistoryEntry> entries;
        // Written as the first version did, so the forms are those the upgrade makes.
        writeVersionOneHistory(file, 3000, [&](std::size_t index) {
            // The remainder gives each time to six of the 3000 entries, so entries with equal
            // times are compared too.
            auto entry = minimalEntry(UUID::random(), textOf(6), static_cast<double>(index % 500));
            entry.summary = textOf(14);
            stored.push_back(entry.summary);
            entries.push_back(entry);
            return entry;
        });
        // Opening the store upgrades the file, so this has to come before the searches on the raw
        // connection.
        auto store = SQLiteHistoryStore::onDisk(file, locale);
        RawHistory raw(file, locale);
        const auto searchedAlike = [&](int searches) {
            for (int search = 0; search < searches; ++search) {
                // Half are pieces of stored summaries, so that many find something.
                std::string text = textOf(3);
                if (search % 2) {
                    const auto& source = stored[random.next(static_cast<std::uint32_t>(stored.size()))];
                    const auto start = random.next(static_cast<std::uint32_t>(source.size()));
                    // Cuts 1 to 8 bytes, not characters, so a search may begin or end inside a
                    // character and not be valid UTF-8. Both searches must agree on such text too.
                    text = source.substr(start, 1 + random.next(8));
                }
                EXPECT_EQ(idsOf(store->list(text, std::nullopt, {})), raw.searchedEveryRow(trimmedOf(text)))
                    << locale << ": " << text;
            }
        };
        searchedAlike(200);

        // A few hundred updates, deletes and inserts later, the index still picks what the forms hold.
        for (int change = 0; change < 300; ++change) {
            // A reference, so the changes below also keep this list in step with the file, and a
            // deleted entry is never picked again.
            auto& entry = entries[random.next(static_cast<std::uint32_t>(entries.size()))];
            // Of the 300 changes, 100 replace an entry by a new one and 200 rewrite one in place,
            // so the file still holds 3000 entries afterwards.
            if (change % 3 == 0) {
                store->deleteEntry(entry.id, {});
                entry = minimalEntry(UUID::random(), textOf(6), static_cast<double>(change));
                entry.summary = textOf(14);
                store->insert(entry, {});
            } else {
                entry.summary = textOf(14);
                entry.title = textOf(6);
                store->update(entry, {});
            }
            stored.push_back(entry.summary);
        }
        searchedAlike(100);
        EXPECT_EQ(raw.checked(), "ok") << locale;
    }
}

TEST(SQLiteHistorySearch, AVersionOneFileIsUpgradedInPlace)
{
    TemporaryFolder folder;
    const auto file = folder / "History.store";
    // The numbers fall from 30 to 10, so the list is expected in the order written here.
    std::vector<HistoryEntry> entries = {fullEntry(UUID::random(), "R\u00e9union d'\u00e9quipe", 30),
        minimalEntry(UUID::random(), "Plain", 20), fullEntry(UUID::random(), "Damaged", 10)};
    writeVersionOneHistory(file, entries.size(), [&](std::size_t index) { return entries[index]; });
    {
        RawHistory raw(file, "en_US");
        // Damages one row behind the store's back: "nope" is no UUID, so its questions can't be
        // decoded.
        raw.execute(
            "UPDATE HistoryRecord SET questionsJSON = CAST('[{\"id\": \"nope\"}]' AS BLOB) WHERE title = 'Damaged'");
    }

    // A stop during the upgrade leaves the file as it was.
    std::stop_source stop;
    // The stop is requested before the file is opened, so the upgrade meets it however fast it
    // runs.
    stop.request_stop();
    EXPECT_THROW(SQLiteHistoryStore::onDisk(file, "en_US", stop.get_token()), Cancelled);
    {
        RawHistory raw(file, "en_US");
        EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
        // The search table must not exist yet, so no half-finished upgrade stays behind for the
        // next opening.
        EXPECT_EQ(raw.text("SELECT count(*) FROM sqlite_schema WHERE name = 'HistorySearch'"), "0");
    }

    {
        auto store = SQLiteHistoryStore::onDisk(file, "en_US");
        std::vector<std::string> reports;
        store->setDamagedRecordHandler(
            [&](const std::optional<UUID>&, const std::string& reason) { reports.push_back(reason); });
        // The damaged entry is left out of the list and reported through the handler; it does not
        // make the whole list fail.
        EXPECT_EQ(store->list({}), (std::vector {entries[0], entries[1]}));
        // Counted right after the first list, since a later read of the same row could report it
        // again.
        EXPECT_EQ(reports.size(), 1u);
        EXPECT_EQ(store->list("reunion", std::nullopt, {}), std::vector {entries[0]});
        EXPECT_EQ(store->entry(entries[1].id, {}), entries[1]);
    }
    RawHistory raw(file, "en_US");
    EXPECT_EQ(raw.text("PRAGMA user_version"), "2");
    EXPECT_EQ(raw.checked(), "ok");
    // All three rows count, the damaged one too: its title and summary can be searched even though
    // its questions can't be read.
    EXPECT_EQ(raw.text("SELECT count(*) FROM HistorySearch"), "3");
    // Only the locale at the start is checked; what follows it is left open.
    EXPECT_THAT(raw.text("SELECT identity FROM HistorySearchFolding"), ::testing::StartsWith("en_US "));

    // A row that another program added, and a locale the forms were not made in: both are made
    // when the file is next opened.
    const auto added = minimalEntry(UUID::random(), "Added \u0130zmir", 40);
    // Without its four dashes the id is 32 hex digits, which the x'' literal turns into 16 bytes.
    // The idString column gets the form with dashes.
    std::string hex = added.id.uuidString();
    std::erase(hex, '-');
    // The title is put between quotes as it is, so it must not contain an apostrophe. The earlier
    // store has been closed by now, so nothing but this statement writes the row.
    raw.execute("INSERT INTO HistoryRecord (id, idString, sourceJSON, title, createdAt, style, summary, backend) "
                "VALUES (x'"
        + hex + "', '" + added.id.uuidString() + "', '{\"pasted\":{}}', '" + added.title
        + "', 40, 'brief', '', 'proxy')");
    // Opened in another locale, so the forms of the three older rows must be made again, not just
    // that of the added one.
    auto store = SQLiteHistoryStore::onDisk(file, "tr");
    EXPECT_THAT(raw.text("SELECT identity FROM HistorySearchFolding"), ::testing::StartsWith("tr "));
    EXPECT_EQ(raw.text("SELECT count(*) FROM HistorySearch"), "4");
    EXPECT_EQ(raw.checked(), "ok");
    // The first raw connection has its functions in en_US, so the expected Turkish answers need a
    // connection of their own.
    RawHistory turkish(file, "tr");
    for (const std::string search : {"izmir", "\u0130zmir", "reunion", "plain"})
        EXPECT_EQ(idsOf(store->list(search, std::nullopt, {})), turkish.searchedEveryRow(search)) << search;
    EXPECT_EQ(store->list("\u0130zmir", std::nullopt, {}).size(), 1u);
}

// Works on the query text alone, without a database.
TEST(SQLiteHistorySearch, TheIndexQueryAsksForTrigramsOfTheFormQuoted)
{
    // Forms are text of one- and two-byte characters; a quote in one is doubled. The trigrams
    // come once each, in byte order.
    const std::string twoByte = "\u0180";
    // Length counts in characters: two of the two-byte ones are four bytes but hold no trigram, so
    // the query is empty. The last form contains a\"b and \"b\"; the quote sorts before the letter
    // a, so the second comes first, with its quotes doubled inside the outer pair.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"ab", ""},
        {twoByte + twoByte, ""},
        {"abc", "\"abc\""},
        {"ab" + twoByte, "\"ab" + twoByte + "\""},
        {"abcd", "\"abc\" \"bcd\""},
        {"aaaaaa", "\"aaa\""},
        {"a\"b\"", "\"\"\"b\"\"\" \"a\"\"b\""},
    };
    for (const auto& [form, query] : cases)
        EXPECT_EQ(SQLiteHistoryStore::indexQuery(form), query) << form;
    // A long form asks for a few trigrams spread over it, the first and the last among them.
    std::string longForm;
    // The alphabet repeats, so the form has only 26 different trigrams. The last letter is number
    // 999 % 26 = 11, an l, which makes \"jkl\" the last trigram.
    for (int index = 0; index < 1000; ++index)
        longForm += static_cast<char>('a' + index % 26);
    const auto query = SQLiteHistoryStore::indexQuery(longForm);
    // None of these trigrams contains a blank, so the blanks separate them and their number plus
    // one is the number of trigrams.
    const auto asked = std::count(query.begin(), query.end(), ' ') + 1;
    EXPECT_LE(asked, 16);
    // The lower bound leaves room for picks that fall on the same trigram, as each is asked for
    // only once.
    EXPECT_GE(asked, 10);
    EXPECT_TRUE(query.starts_with("\"abc\"")) << query;
    EXPECT_NE(query.find("\"jkl\""), std::string::npos) << query;
}
