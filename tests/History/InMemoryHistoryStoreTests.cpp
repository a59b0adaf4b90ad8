/*
 * Runs the shared store contract on the in-memory store and adds what is particular to it:
 * construction from a list of entries, the exact order of ids at equal times, and the refusal of
 * times that are not numbers. The folding of search text is tested here on its own, without a
 * store.
 */
#include "support/HistoryFixtures.h"
#include "support/HistoryStoreContract.h"

#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/History/InMemoryHistoryStore.h"
#include "BrevitorKit/Platform/Text/SearchFolding.h"

#include <gmock/gmock.h>

#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

// The lambda builds a new empty store at each call, and the factory's name becomes the suffix of
// the test names.
INSTANTIATE_TEST_SUITE_P(InMemory, HistoryStoreContract,
    ::testing::Values(HistoryStoreFactory {"InMemory", [] { return std::make_shared<InMemoryHistoryStore>(); }}),
    [](const auto& info) { return info.param.name; });

TEST(InMemoryHistoryStore, TheLaterOfTwoEqualIdsWinsAtConstruction)
{
    const auto id = UUID::random();
    const auto first = minimalEntry(id, "first");
    const auto later = fullEntry(id, "later");
    InMemoryHistoryStore store({first, minimalEntry(), later});
    EXPECT_EQ(store.entry(id, {}), later);
    // Three entries go in and two remain, since the later one replaces the first with its id.
    EXPECT_EQ(store.list({}).size(), 2u);
}

TEST(InMemoryHistoryStore, EqualTimesOrderScalarByScalar)
{
    // "1A..." before "10..." under a localized numeric order, but not scalar by scalar.
    const auto ten = uuid("10000000-0000-4000-8000-000000000000");
    const auto oneA = uuid("1A000000-0000-4000-8000-000000000000");
    // Given with 1A first, so keeping the order of construction would fail. The second characters
    // decide: 0 is U+0030 and A is U+0041.
    InMemoryHistoryStore store({minimalEntry(oneA, "1A", 5), minimalEntry(ten, "10", 5)});
    const auto listed = store.list({});
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].title, "10");
    EXPECT_EQ(listed[1].title, "1A");
}

TEST(SearchFolding, FoldsCaseAndRemovesNonspacingMarks)
{
    struct Case {
        const char* text;
        const char* folded;
    } cases[] = {
        {"Caf\u00e9", "cafe"},
        {"Cafe\u0301", "cafe"},
        {"STRASSE Stra\u00dfe", "strasse strasse"}, // full folding: sharp s is "ss"
        {"\u00c5ngstr\u00f6m", "angstrom"},
        {"\xff"
         "a",
            "\uFFFD"
            "a"},
        {"", ""},
    };
    // The byte 0xff is not valid UTF-8 and folds to the replacement character, while the letter
    // after it is kept.
    for (const auto& c : cases)
        EXPECT_EQ(UnicodeText::searchFolded(c.text), c.folded) << c.text;
}

TEST(InMemoryHistoryStore, ATimeThatIsNotANumberIsRefused)
{
    InMemoryHistoryStore store({minimalEntry(UUID::random(), "kept", 5)});
    auto bad = minimalEntry(UUID::random(), "no time", std::numeric_limits<double>::quiet_NaN());
    EXPECT_THROW(store.insert(bad, {}), EncodingError);
    const auto kept = store.list({});
    ASSERT_EQ(kept.size(), 1u);
    auto changed = kept[0];
    changed.createdAt = Date(std::numeric_limits<double>::quiet_NaN());
    // Update has to refuse the value as insert does, or a stored entry could still get a time that
    // has no place in the order.
    EXPECT_THROW(store.update(changed, {}), EncodingError);
    EXPECT_EQ(store.list({}), kept);
}
