/*
 * Sets out the behaviour that a history store must show whatever its storage, as parameterized
 * tests that run once for each store factory a suite is instantiated with. The tests reach the
 * store through the fixture's store pointer, fill it with fixture entries and read it back through
 * list and entry. Listing order, limits, search, duplicate ids, absent ids and cancellation are
 * covered. An empty token, written {}, can never be stopped, so those calls run to their end.
 */
#include "support/HistoryFixtures.h"
#include "support/HistoryStoreContract.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/HistoryError.h"

#include <gmock/gmock.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// Reduces a listing to its titles, in the same order, so that order and content can be checked in
// one matcher.
std::vector<std::string> titles(const std::vector<HistoryEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries) result.push_back(entry.title);
    return result;
}

// Ten entries "e0" (oldest) to "e9" (newest).
void insertTen(HistoryStore& store)
{
    // The time grows with the index, from 1000 to 1009, so the last one inserted is the newest and
    // the expected order is the reverse of insertion.
    for (int index = 0; index < 10; ++index)
        store.insert(minimalEntry(UUID::random(), "e" + std::to_string(index), 1000 + index), {});
}

} // namespace

// GoogleTest reports a failure for a parameterized suite that has no instantiation; this line lets
// the tests be linked into a program that supplies none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(HistoryStoreContract);

TEST_P(HistoryStoreContract, InsertedEntriesReadBackEqual)
{
    const auto full = fullEntry();
    const auto minimal = minimalEntry();
    store->insert(full, {});
    store->insert(minimal, {});
    EXPECT_EQ(store->entry(full.id, {}), full);
    EXPECT_EQ(store->entry(minimal.id, {}), minimal);
    EXPECT_EQ(store->entry(UUID::random(), {}), std::nullopt);
}

TEST_P(HistoryStoreContract, ListsNewestFirstWithinTheLimit)
{
    insertTen(*store);
    using ::testing::ElementsAre;
    EXPECT_THAT(titles(store->list(std::nullopt, 3, {})), ElementsAre("e9", "e8", "e7"));
    EXPECT_TRUE(store->list(std::nullopt, 0, {}).empty());
    // A negative limit gives an empty list just as zero does; it must not be taken to mean no
    // limit, which is what std::nullopt stands for.
    EXPECT_TRUE(store->list(std::nullopt, -5, {}).empty());
    EXPECT_EQ(store->list(std::nullopt, 500, {}).size(), 10u);
    EXPECT_EQ(store->list(std::nullopt, std::nullopt, {}).size(), 10u);
    EXPECT_EQ(store->list({}).size(), 10u);
}

TEST_P(HistoryStoreContract, BlankSearchListsEverything)
{
    insertTen(*store);
    // Text made of nothing but spaces, tabs and line breaks counts as no search, not as a search
    // that matches nothing.
    for (const std::string blank : {"", "   ", " \n\t\r\n "})
        EXPECT_EQ(store->list(blank, std::nullopt, {}).size(), 10u) << "search \"" << blank << "\"";
}

TEST_P(HistoryStoreContract, EqualTimesOrderByIdText)
{
    // Ids whose order is the same scalar by scalar and under any collation.
    const auto a = uuid("10000000-0000-4000-8000-000000000000");
    const auto b = uuid("20000000-0000-4000-8000-000000000000");
    const auto c = uuid("30000000-0000-4000-8000-000000000000");
    // Inserted as c, a, b, so neither insertion order nor its reverse gives the expected a, b, c.
    // The entry with the random id has time 6 and comes first whatever its id, because time is
    // compared before id.
    store->insert(minimalEntry(c, "c", 5), {});
    store->insert(minimalEntry(a, "a", 5), {});
    store->insert(minimalEntry(b, "b", 5), {});
    store->insert(minimalEntry(UUID::random(), "newer", 6), {});
    for (int round = 0; round < 3; ++round)
        EXPECT_THAT(titles(store->list({})), ::testing::ElementsAre("newer", "a", "b", "c"));
}

TEST_P(HistoryStoreContract, DuplicateIdFailsAndKeepsTheStoredEntry)
{
    const auto stored = fullEntry();
    store->insert(stored, {});
    auto other = minimalEntry(stored.id, "Other");
    // The refusal depends on the id alone: an identical entry fails the same way as one with
    // different content.
    for (const auto& attempt : {stored, other}) {
        try {
            store->insert(attempt, {});
            FAIL() << "a second insert of one id succeeded";
        } catch (const HistoryError& error) {
            EXPECT_EQ(error, HistoryError::duplicateID(stored.id));
            EXPECT_STREQ(error.what(), "This summary is already in your history.");
        }
    }
    // The failed insert must not have overwritten the stored entry or added a second one.
    EXPECT_EQ(store->entry(stored.id, {}), stored);
    EXPECT_EQ(store->list({}).size(), 1u);
}

TEST_P(HistoryStoreContract, UpdateRewritesTheUserAdditions)
{
    auto entry = fullEntry();
    store->insert(entry, {});
    entry.title = "Renamed";
    entry.summary = "New summary";
    entry.questions.push_back({UUID::random(), "Why?", "Because.", Date(900)});
    entry.save("es", "Resumen", std::nullopt);
    entry.speakerNames["Speaker 2"] = "Ben";
    entry.minutes = "Topics:\n[0:00] Hello";
    // The whole entry is compared afterwards, so this also shows that the fields left alone
    // survive the update.
    store->update(entry, {});
    EXPECT_EQ(store->entry(entry.id, {}), entry);
}

TEST_P(HistoryStoreContract, UpdateAndDeleteOfAbsentIdsChangeNothing)
{
    const auto kept = minimalEntry();
    store->insert(kept, {});
    const auto absent = fullEntry();
    // An update must not insert: the entry stays absent and the one already stored is untouched.
    store->update(absent, {});
    EXPECT_EQ(store->entry(absent.id, {}), std::nullopt);
    store->deleteEntry(absent.id, {});
    EXPECT_EQ(store->list({}), std::vector{kept});

    store->deleteEntry(kept.id, {});
    EXPECT_TRUE(store->list({}).empty());
    // The same holds for an id that was stored once, so a late update cannot bring a deleted entry
    // back.
    store->update(kept, {});
    EXPECT_EQ(store->entry(kept.id, {}), std::nullopt);
}

TEST_P(HistoryStoreContract, DeleteAllEmptiesTheStoreAndMayRunWhenEmpty)
{
    store->deleteAll({});
    insertTen(*store);
    store->deleteAll({});
    EXPECT_TRUE(store->list({}).empty());
    store->deleteAll({});
}

TEST_P(HistoryStoreContract, SearchIgnoresCaseAndAccentsBothWays)
{
    store->insert(minimalEntry(UUID::random(), "Caf\u00e9 meeting", 1), {});
    auto summaryOnly = minimalEntry(UUID::random(), "Plain", 2);
    // The match is in the summary alone, in capitals with accents, while the searches below use
    // small letters with and without accents.
    summaryOnly.summary = "WE VISITED THE R\u00c9SUM\u00c9 DESK";
    store->insert(summaryOnly, {});
    store->insert(minimalEntry(UUID::random(), "Unrelated", 3), {});

    EXPECT_THAT(titles(store->list("cafe", std::nullopt, {})), ::testing::ElementsAre("Caf\u00e9 meeting"));
    EXPECT_THAT(titles(store->list("  CAF\u00c9 ", std::nullopt, {})), ::testing::ElementsAre("Caf\u00e9 meeting"));
    EXPECT_THAT(titles(store->list("resume desk", std::nullopt, {})), ::testing::ElementsAre("Plain"));
    EXPECT_THAT(titles(store->list("r\u00e9sum\u00e9", std::nullopt, {})), ::testing::ElementsAre("Plain"));
    EXPECT_TRUE(store->list("nowhere", std::nullopt, {}).empty());
    // Only the title and the summary are searched.
    EXPECT_TRUE(store->list("proxy", std::nullopt, {}).empty());
}

TEST_P(HistoryStoreContract, SearchWithALimitKeepsTheNewestMatches)
{
    for (int index = 0; index < 6; ++index)
        store->insert(minimalEntry(UUID::random(), (index % 2 ? "odd " : "even ") + std::to_string(index), index), {});
    // The limit applies after the filter. Of the times 0 to 5 the newest two are 5 and 4, so
    // limiting first would leave just "odd 5".
    EXPECT_THAT(titles(store->list("odd", 2, {})), ::testing::ElementsAre("odd 5", "odd 3"));
}

TEST_P(HistoryStoreContract, AStoppedTokenCancelsEveryOperation)
{
    const auto entry = minimalEntry();
    store->insert(entry, {});
    std::stop_source source;
    // The stop is requested before the first call, so the operations below start with a token that
    // is already stopped.
    source.request_stop();
    const auto token = source.get_token();
    EXPECT_THROW(store->insert(minimalEntry(), token), Cancelled);
    EXPECT_THROW(store->list(std::nullopt, std::nullopt, token), Cancelled);
    EXPECT_THROW(store->entry(entry.id, token), Cancelled);
    EXPECT_THROW(store->update(entry, token), Cancelled);
    EXPECT_THROW(store->deleteEntry(entry.id, token), Cancelled);
    EXPECT_THROW(store->deleteAll(token), Cancelled);
    // Read with a fresh token, the store still holds its one entry: the cancelled insert, update
    // and deletes left no trace.
    EXPECT_EQ(store->list({}), std::vector{entry});
}
