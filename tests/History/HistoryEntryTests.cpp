/*
 * Pins down how a history entry is written to JSON and read back, and the rules of the entry
 * itself. The JSON tests mostly start from a full or minimal fixture, change something and look at
 * what decoding or writing makes of it. Reading is strict about required keys and types and names
 * the path of the bad key; writing refuses numbers that JSON cannot hold but replaces ill-formed
 * text. The later tests cover merging translations, putting in speaker names, the on-device check
 * and the duplicate error.
 */
#include "support/HistoryFixtures.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryError.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Json = nlohmann::ordered_json;

namespace {

HistoryEntry decoded(const Json& json)
{
    return json.get<HistoryEntry>();
}

// Returns the error text, or "decoded" if nothing failed, so a case that wrongly succeeds shows up
// as a readable mismatch. An exception of another type is not caught here and fails the test.
std::string decodingFailure(const Json& json)
{
    try {
        (void)decoded(json);
    } catch (const DecodingError& error) {
        return error.what();
    }
    return "decoded";
}

} // namespace

TEST(HistoryEntryJSON, AFullEntryRoundTrips)
{
    const auto entry = fullEntry();
    const Json json = entry;
    EXPECT_EQ(decoded(json), entry);
    // Through the bytes a local file holds, with plain json too.
    EXPECT_EQ(JSONCoding::parse<nlohmann::json>(JSONCoding::serialized(json)).get<HistoryEntry>(), entry);
    EXPECT_EQ(json["id"], entry.id.uuidString());
    EXPECT_EQ(json["createdAt"], 789.125);
    EXPECT_EQ(json["style"], "meeting");
    EXPECT_EQ(json["questions"][0]["askedAt"], 800.25);
    EXPECT_EQ(json["pictures"][0], (Json{{"time", 12.5}, {"isText", true}, {"file", "00012.50.jpg"}}));
    EXPECT_EQ(json["translations"][1], (Json{{"language", "de"}, {"transcript", "[0:00] Hallo."}}));
    // A blank name is kept in the stored form; named() is where it gets skipped.
    EXPECT_EQ(json["speakerNames"], (Json{{"Speaker 1", "Ana"}, {"Speaker 2", " "}}));
}

TEST(HistoryEntryJSON, AMinimalEntryLeavesOutEveryOptionalKey)
{
    const auto entry = minimalEntry();
    const Json json = entry;
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    // Even a minimal entry writes these keys, because reading fails without questions,
    // translations or speakerNames.
    EXPECT_THAT(keys, ::testing::UnorderedElementsAre("id", "source", "title", "createdAt", "style", "summary", "backend",
                                                      "questions", "translations", "speakerNames", "pictures"));
    EXPECT_EQ(decoded(json), entry);
}

TEST(HistoryEntryJSON, AbsentMeansMissingOrNull)
{
    Json json = fullEntry();
    for (const char* key : {"route", "seconds", "transcript", "document", "minutes"}) json[key] = nullptr;
    const auto entry = decoded(json);
    EXPECT_FALSE(entry.route || entry.seconds || entry.transcript || entry.document || entry.minutes);

    // Unlike questions and translations, pictures may be missing or null and then reads as an
    // empty list.
    for (const bool asNull : {false, true}) {
        Json withoutPictures = fullEntry();
        if (asNull)
            withoutPictures["pictures"] = nullptr;
        else
            withoutPictures.erase("pictures");
        EXPECT_TRUE(decoded(withoutPictures).pictures.empty());
    }
}

TEST(HistoryEntryJSON, RequiredKeysAndTypesFailWithTheKeyNamed)
{
    // Each case damages a fresh full entry in one place and gives the path the error must contain,
    // down to the index inside a list. The bad id is one digit short, and the one in braces is a
    // whole UUID in a form that is not accepted. A number does not pass for a boolean, nor text
    // for a number.
    struct Case {
        const char* name;
        std::function<void(Json&)> damage;
        const char* expected;
    } cases[] = {
        {"no questions", [](Json& j) { j.erase("questions"); }, "questions"},
        {"no translations", [](Json& j) { j.erase("translations"); }, "translations"},
        {"no speakerNames", [](Json& j) { j.erase("speakerNames"); }, "speakerNames"},
        {"null title", [](Json& j) { j["title"] = nullptr; }, "title"},
        {"bad id", [](Json& j) { j["id"] = "E621E1F8-C36C-495A-93FC-0C247A3E6E5"; }, "id"},
        {"id of braces", [](Json& j) { j["id"] = "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"; }, "id"},
        {"unknown style", [](Json& j) { j["style"] = "Bullets"; }, "style"},
        {"numeric style", [](Json& j) { j["style"] = 1; }, "style"},
        {"date as text", [](Json& j) { j["createdAt"] = "2024-01-01"; }, "createdAt"},
        {"name not text", [](Json& j) { j["speakerNames"]["Speaker 1"] = 3; }, "speakerNames.Speaker 1"},
        {"names as array", [](Json& j) { j["speakerNames"] = Json::array(); }, "speakerNames"},
        {"question without answer", [](Json& j) { j["questions"][0].erase("answer"); }, "questions[0].answer"},
        {"question id bad", [](Json& j) { j["questions"][0]["id"] = 7; }, "questions[0].id"},
        {"translation without language", [](Json& j) { j["translations"][1].erase("language"); }, "translations[1].language"},
        {"picture without isText", [](Json& j) { j["pictures"][1].erase("isText"); }, "pictures[1].isText"},
        {"picture isText as number", [](Json& j) { j["pictures"][0]["isText"] = 1; }, "pictures[0].isText"},
        {"pictures as object", [](Json& j) { j["pictures"] = Json::object(); }, "pictures"},
        {"seconds as text", [](Json& j) { j["seconds"] = "12"; }, "seconds"},
        {"not an object", [](Json& j) { j = Json::array({1}); }, "Expected to decode an object."},
    };
    for (const auto& c : cases) {
        Json json = fullEntry();
        c.damage(json);
        EXPECT_THAT(decodingFailure(json), ::testing::HasSubstr(c.expected)) << c.name;
    }
}

TEST(HistoryEntryJSON, AnyNumberReadsAsADouble)
{
    Json json = minimalEntry();
    json["createdAt"] = 42;
    json["seconds"] = std::numeric_limits<std::uint64_t>::max();
    const auto entry = decoded(json);
    EXPECT_EQ(entry.createdAt, Date(42));
    // 2^64 - 1 has no exact double and rounds to 2^64. The literal rounds the same way, so the two
    // compare equal.
    EXPECT_EQ(entry.seconds, 18446744073709551615.0);
}

// JSON has no NaN or infinity, and the JSON library would write null in their place, losing the
// value silently. Dates and plain numbers are tried both in the entry and inside its lists.
TEST(HistoryEntryJSON, ANonFiniteNumberFailsWriting)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<std::function<void(HistoryEntry&)>> damages = {
        [&](HistoryEntry& e) { e.createdAt = Date(nan); },
        [&](HistoryEntry& e) { e.seconds = inf; },
        [&](HistoryEntry& e) { e.questions[0].askedAt = Date(-inf); },
        [&](HistoryEntry& e) { e.pictures[1].time = nan; },
    };
    for (const auto& damage : damages) {
        auto entry = fullEntry();
        damage(entry);
        EXPECT_THROW(Json json = entry, EncodingError);
    }
}

TEST(HistoryEntryJSON, StoredTimesReadBackBitForBit)
{
    auto entry = minimalEntry();
    // The next double above 756000000 differs by 2^-23, about 0.00000012, and 0.1 + 0.2 is
    // 0.30000000000000004, so a writer that rounds to fewer digits fails here.
    entry.createdAt = Date(std::nextafter(756000000.0, 1e10));
    entry.seconds = 0.1 + 0.2;
    const auto back = JSONCoding::parse(JSONCoding::serialized(Json(entry))).get<HistoryEntry>();
    EXPECT_EQ(back.createdAt, entry.createdAt);
    EXPECT_EQ(back.seconds, entry.seconds);
}

TEST(HistoryEntryJSON, HostileBytesGiveTheDecodingError)
{
    std::string deep(100000, '[');
    const std::string illFormed = "{\"title\": \"\xc3\x28\"}";
    // Unclosed brackets, a broken two-byte sequence, a cut-off object and no bytes at all must
    // each end in DecodingError, so a caller has one type to catch and not the JSON library's own
    // exceptions.
    for (const auto& bytes : {deep, illFormed, std::string("{\"id\":"), std::string()}) {
        EXPECT_THROW((void)JSONCoding::parse(bytes).get<HistoryEntry>(), DecodingError);
    }
    // Deep nesting under a key that is not read is only parsed, never decoded.
    Json json = minimalEntry();
    Json nested = Json::array();
    // Moving the inner array wraps it without copying the levels already built.
    for (int level = 0; level < 10000; ++level) nested = Json::array({std::move(nested)});
    json["extra"] = std::move(nested);
    EXPECT_EQ(JSONCoding::parse(JSONCoding::serialized(json)).get<HistoryEntry>().title, "Minimal");
}

TEST(HistoryEntryJSON, IllFormedTextIsWrittenReplaced)
{
    auto entry = minimalEntry();
    entry.title = "bad \xff byte";
    const auto back = JSONCoding::parse(JSONCoding::serialized(Json(entry))).get<HistoryEntry>();
    // The stray byte comes back as U+FFFD, so one bad title does not keep the entry from being
    // written.
    EXPECT_EQ(back.title, "bad \uFFFD byte");
}

TEST(HistoryEntry, SaveMergesTranslationsAndMovesTheLanguageLast)
{
    auto entry = minimalEntry();
    entry.save("fr", "R\u00e9sum\u00e9", std::nullopt);
    // A language saved with neither text still gets its place in the list.
    entry.save("de", std::nullopt, std::nullopt);
    EXPECT_EQ(entry.translations, (std::vector<SavedTranslation>{{"fr", "R\u00e9sum\u00e9", std::nullopt}, {"de", std::nullopt, std::nullopt}}));

    // A missing argument keeps what was saved before: the summary stays, the transcript is added,
    // and fr moves behind de.
    entry.save("fr", std::nullopt, "[0:00] Bonjour");
    EXPECT_EQ(entry.translations, (std::vector<SavedTranslation>{{"de", std::nullopt, std::nullopt}, {"fr", "R\u00e9sum\u00e9", "[0:00] Bonjour"}}));

    entry.save("fr", "Nouveau", std::nullopt);
    EXPECT_EQ(entry.translation("fr"), (SavedTranslation{"fr", "Nouveau", "[0:00] Bonjour"}));
    EXPECT_EQ(entry.translation("es"), std::nullopt);

    // Doubles left by an older writer collapse into one.
    entry.translations.push_back({"de", "Zusammenfassung", std::nullopt});
    // The list is now de, fr, de. The merge starts from the first de, which holds no text, so the
    // summary in the later double is dropped and just the new transcript remains.
    entry.save("de", std::nullopt, "Text");
    EXPECT_EQ(entry.translations, (std::vector<SavedTranslation>{{"fr", "Nouveau", "[0:00] Bonjour"}, {"de", std::nullopt, "Text"}}));
}

TEST(HistoryEntry, NamedPutsInUsableNames)
{
    auto entry = minimalEntry();
    const std::string text = "Speaker 1: hi. Speaker 2: hello.";
    EXPECT_EQ(entry.named(text), text);
    // Names that are blank after trimming leave the label in place, so no line loses its speaker.
    entry.speakerNames = {{"Speaker 1", "  "}, {"Speaker 2", "\t"}};
    EXPECT_EQ(entry.named(text), text);
    // The name is trimmed before it goes in, and Speaker 2, which has no name, keeps its label.
    entry.speakerNames = {{"Speaker 1", " Ana "}};
    EXPECT_EQ(entry.named(text), "Ana: hi. Speaker 2: hello.");
}

TEST(HistoryEntry, OnDeviceExactlyWithoutARoute)
{
    auto entry = minimalEntry();
    EXPECT_TRUE(entry.isOnDevice());
    entry.route = "cloud";
    EXPECT_FALSE(entry.isOnDevice());
    // An empty route is still a route: its presence decides, not its content.
    entry.route = "";
    EXPECT_FALSE(entry.isOnDevice());
}

TEST(HistoryError, DuplicateIDCarriesItsIdAndMessage)
{
    const auto id = UUID::random();
    const auto error = HistoryError::duplicateID(id);
    EXPECT_STREQ(error.what(), "This summary is already in your history.");
    EXPECT_EQ(error.errorDescription(), "This summary is already in your history.");
    EXPECT_EQ(error.id(), id);
    EXPECT_EQ(error, HistoryError::duplicateID(id));
    // Equality includes the id, so two errors with the same message can still differ.
    EXPECT_FALSE(error == HistoryError::duplicateID(UUID::random()));
}
