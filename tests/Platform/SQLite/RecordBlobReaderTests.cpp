/*
 * Holds the direct blob reader, RecordBlobReader, to the results of the general JSON decoders. A
 * BlobKind ties together the ways to read one sort of blob, and expectSameReading sends every form
 * through all of them: the direct reader, the general decoder and a HistoryRecord turned back into
 * an entry. The direct reader may decline a form, but when it gives a value this must equal the
 * general one. The first test reads blobs that HistoryRecord itself wrote, the second reads
 * handwritten forms at the edges of JSON and UTF-8.
 */
#include "support/HistoryFixtures.h"

#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/JSONCoding.h"
#include "BrevitorKit/History/HistoryCoding.h"
#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"
#include "BrevitorKit/Platform/SQLite/RecordBlobReader.h"

#include <gmock/gmock.h>

#include <functional>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using Json = nlohmann::ordered_json;

namespace {

// The general decoders, read the way a document is read: the reference for the direct reader.
template <class Value, class Decode>
std::vector<Value> generalList(std::string_view bytes, Decode decode)
{
    const auto json = JSONCoding::parse(bytes, "blob");
    JSONCoding::requireArray(json, "blob");
    std::vector<Value> values;
    for (const auto& item : json) values.push_back(decode(item, "blob"));
    return values;
}

// The std::map sorts by key, so a comparison sees which name belongs to which speaker and not the
// order in the document.
std::map<std::string, std::string> generalNames(std::string_view bytes)
{
    const auto json = JSONCoding::parse(bytes, "blob");
    JSONCoding::requireObject(json, "blob");
    std::map<std::string, std::string> names;
    for (auto item = json.begin(); item != json.end(); ++item) names[item.key()] = JSONCoding::string(item.value(), "blob");
    return names;
}

// One kind of blob: the direct reader, the general decoder, and the store's reading of it.
template <class Value>
struct BlobKind {
    // An empty result means that the reader does not take this form, which may still be valid for
    // the general decoder.
    std::function<std::optional<Value>(std::string_view)> direct;
    // Reports failure by throwing, unlike direct; expectSameReading turns a DecodingError into an
    // empty optional so that the two can be compared.
    std::function<Value(std::string_view)> general;
    // Replaces the bytes of this kind in a record and leaves its other fields as they were.
    std::function<void(HistoryRecord&, std::string)> store;
    // Picks the same kind out of the decoded entry, so store and field must name matching members.
    std::function<Value(const HistoryEntry&)> field;
};

// A source is one object and not a list, so it goes straight to its decoder without generalList.
const BlobKind<HistorySource> sources{
    RecordBlobReader::source,
    [](std::string_view bytes) { return HistoryCoding::decodeSource(JSONCoding::parse(bytes), "blob"); },
    [](HistoryRecord& record, std::string bytes) { record.sourceJSON = std::move(bytes); },
    [](const HistoryEntry& entry) { return entry.source; }};
const BlobKind<std::vector<AskedQuestion>> questions{
    RecordBlobReader::questions,
    [](std::string_view bytes) {
        return generalList<AskedQuestion>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodeQuestion(json, where); });
    },
    [](HistoryRecord& record, std::string bytes) { record.questionsJSON = std::move(bytes); },
    [](const HistoryEntry& entry) { return entry.questions; }};
const BlobKind<std::vector<SavedTranslation>> translations{
    RecordBlobReader::translations,
    [](std::string_view bytes) {
        return generalList<SavedTranslation>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodeTranslation(json, where); });
    },
    [](HistoryRecord& record, std::string bytes) { record.translationsJSON = std::move(bytes); },
    [](const HistoryEntry& entry) { return entry.translations; }};
const BlobKind<std::map<std::string, std::string>> names{
    RecordBlobReader::speakerNames, generalNames,
    [](HistoryRecord& record, std::string bytes) { record.speakerNamesJSON = std::move(bytes); },
    [](const HistoryEntry& entry) { return entry.speakerNames; }};
const BlobKind<std::vector<SavedPicture>> pictures{
    RecordBlobReader::pictures,
    [](std::string_view bytes) {
        return generalList<SavedPicture>(bytes, [](const Json& json, const std::string& where) { return HistoryCoding::decodePicture(json, where); });
    },
    [](HistoryRecord& record, std::string bytes) { record.picturesJSON = std::move(bytes); },
    [](const HistoryEntry& entry) { return entry.pictures; }};

// The flag says nothing about validity: a form marked false may be good JSON that only the general
// decoder reads, or broken input that both refuse.
struct Form {
    std::string bytes;
    // Whether the direct reader takes it; the general decoder reads the rest.
    bool direct;
};

// Each form reads in the store exactly as the general decoder reads it, or fails as it does.
template <class Value>
void expectSameReading(const BlobKind<Value>& kind, const std::vector<Form>& forms)
{
    for (const auto& form : forms) {
        SCOPED_TRACE(form.bytes);
        // Stays empty when the general decoder refuses the form. An exception of another type is
        // not caught and fails the test.
        std::optional<Value> general;
        try {
            general = kind.general(form.bytes);
        } catch (const DecodingError&) {
        }
        const auto direct = kind.direct(form.bytes);
        // Checked in both directions, so a direct reader that begins to accept a form marked false
        // fails here too, even if its value is right.
        EXPECT_EQ(direct.has_value(), form.direct);
        if (direct) {
            // Both sides are optionals. If the general decoder refused the form, general is empty
            // and the comparison fails, so the direct reader can't accept more than the general
            // one does.
            EXPECT_EQ(direct, general);
        }

        // A fresh record for each form, sound apart from the one blob, so the outcome of entry()
        // depends on the form alone.
        HistoryRecord record(minimalEntry());
        kind.store(record, form.bytes);
        if (general) {
            EXPECT_EQ(kind.field(record.entry()), *general);
        } else {
            EXPECT_THROW(record.entry(), DecodingError);
        }
    }
}

} // namespace

TEST(RecordBlobReader, TheStoresOwnBlobsAreReadDirectly)
{
    // Values that are awkward to write and read back. The bytes come from HistoryRecord, so the
    // escapes and number formats tested are the ones the store produces.
    auto tricky = fullEntry();
    tricky.source = HistorySource::file("a \"quoted\" name\\", "/tmp/\u00e9t\u00e9/\U0001F600\t\n\x01\x7f.mp4");
    // The length is given for the text with a NUL inside, 3 + 1 + 6 = 10 bytes, because a string
    // built from the bare literal would end after "nul".
    tricky.questions = {{UUID::random(), "", "\u2028 \r\b\f/", Date(-0.0)},
                        {UUID::random(), "Why?", "Because.", Date(-1.5e300)},
                        {UUID::random(), std::string("nul\0inside", 10), "x", Date(123456789.000001)}};
    tricky.pictures = {{0, false, ""}, {1e-7, true, "\u00fc.jpg"}, {-3, false, "b.jpg"}};
    tricky.translations = {{"", std::nullopt, std::nullopt}};
    tricky.speakerNames = {{"", ""}, {"\"", "\\"}};
    std::vector<HistoryEntry> entries = {fullEntry(), tricky};
    // An entry has a single source, so each further shape needs an entry of its own, including a
    // selection without an app name.
    for (auto source : {HistorySource::web("https://example.com/a?b=c"), HistorySource::selection("Editor"),
                        HistorySource::selection(std::nullopt), HistorySource::pasted()}) {
        entries.push_back(fullEntry());
        entries.back().source = source;
    }
    for (const auto& entry : entries) {
        // The four JSON fields below are dereferenced without a check, so every entry in the list
        // must fill them; all of them start from fullEntry.
        const HistoryRecord record(entry);
        // An empty optional never equals a value, so these lines also prove that the direct reader
        // took the blob and no fallback was needed.
        EXPECT_EQ(RecordBlobReader::source(record.sourceJSON), entry.source) << record.sourceJSON;
        EXPECT_EQ(RecordBlobReader::questions(*record.questionsJSON), entry.questions) << *record.questionsJSON;
        EXPECT_EQ(RecordBlobReader::translations(*record.translationsJSON), entry.translations) << *record.translationsJSON;
        EXPECT_EQ(RecordBlobReader::speakerNames(*record.speakerNamesJSON), entry.speakerNames) << *record.speakerNamesJSON;
        EXPECT_EQ(RecordBlobReader::pictures(*record.picturesJSON), entry.pictures) << *record.picturesJSON;
    }
}

TEST(RecordBlobReader, OtherFormsReadAsTheGeneralDecoderReadsThem)
{
    const std::string id = "\"id\": \"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
    // Wraps the members under test in a list of one question with a valid id, so that each row
    // differs only in what it is about.
    const auto question = [&](const std::string& rest) { return "[{" + id + ", " + rest + "}]"; };
    // Members in any order, blanks around the list and exponents (5e2 is 500) are read directly.
    // Left to the general decoder are unknown or repeated keys, a byte order mark, surrogate
    // escapes, whole or lone, and numbers such as 1e400, which is beyond a double. Among the raw
    // bytes, c0 af is an overlong slash, ed a0 80 encodes a surrogate and f4 90 80 80 lies just
    // past U+10FFFF; none of them is valid UTF-8.
    expectSameReading(questions, {
        {question("\"askedAt\": 5, \"answer\": \"A\", \"question\": \"Q\""), true},
        {" \r\n\t" + question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5e2") + " \n", true},
        {"[]", true},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5, \"extra\": [1, {\"a\": null}]"), false},
        {question("\"question\": \"Q\", \"question\": \"R\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": -0"), false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 1e400"), false},
        {question("\"question\": \"\\ud83d\\ude00\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {"\xEF\xBB\xBF" + question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"\\ud83d\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"\xff\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"\xc0\xaf\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"\xed\xa0\x80\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"\xf4\x90\x80\x80\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"tab\there\", \"answer\": \"A\", \"askedAt\": 5"), false},
        {question("\"question\": \"Q\", \"answer\": null, \"askedAt\": 5"), false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 05"), false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5.") , false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": \"5\""), false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5") + " x", false},
        {question("\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5,"), false},
        {"[{\"id\": \"nope\", \"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5}]", false},
        {"[{\"question\": \"Q\", \"answer\": \"A\", \"askedAt\": 5}]", false},
        {"[1,]", false},
        {"{}", false},
        {"", false},
    });
    expectSameReading(sources, {
        {"{\"recording\": {\"source\": \"W\\u00e9\\/\"}}", true},
        {"{\"selection\": {}}", true},
        {"{\"web\": {\"_0\": \"https://a.b/\"}}", true},
        {"{\"file\": {\"path\": \"/p\", \"name\": \"n\"}}", true},
        {"{\"web\": {\"_0\": \"not a url\"}}", false},
        {"{\"pasted\": {}, \"web\": {\"_0\": \"https://a.b/\"}}", false},
        {"{\"pasted\": {}, \"note\": 1}", false},
        {"{\"pasted\": {\"note\": 1}}", false},
        {"{\"selection\": {\"appName\": null}}", false},
        {"{\"file\": {\"name\": \"n\"}}", false},
        {"{\"tape\": {}}", false},
        {"{}", false},
    });
    // The last two numbers are 2^64 + 1 and -2^63 - 1, just outside what 64-bit integers hold, so
    // both readers must round them to the same double. A literal has to end where it should:
    // "truex" is not taken as true.
    expectSameReading(pictures, {
        {"[{\"time\": 1.25, \"isText\": true, \"file\": \"a.jpg\"}, {\"file\": \"b.jpg\", \"time\": -2E-3, \"isText\": false}]", true},
        {"[{\"time\": 1, \"isText\": 1, \"file\": \"a.jpg\"}]", false},
        {"[{\"time\": 1, \"isText\": truex, \"file\": \"a.jpg\"}]", false},
        {"[{\"time\": 1, \"file\": \"a.jpg\"}]", false},
        {"[{\"time\": 18446744073709551617, \"isText\": false, \"file\": \"a.jpg\"}]", true},
        {"[{\"time\": -9223372036854775809, \"isText\": false, \"file\": \"a.jpg\"}]", true},
    });
    // A missing transcript or summary is read directly, while one written as null goes to the
    // general decoder. An item without a language is declined as well.
    expectSameReading(translations, {
        {"[{\"language\": \"fr\", \"transcript\": \"T\"}, {\"summary\": \"S\", \"language\": \"de\"}]", true},
        {"[{\"language\": \"fr\", \"summary\": null}]", false},
        {"[{\"summary\": \"S\"}]", false},
    });
    // With a repeated key the direct reader makes no choice between the two values and leaves that
    // to the general decoder. An empty object is a valid set of names, an empty list is not.
    expectSameReading(names, {
        {"{\"Speaker 1\": \"Ana\", \"Speaker 2\": \"\"}", true},
        {"{}", true},
        {"{\"Speaker 1\": \"Ana\", \"Speaker 1\": \"Ben\"}", false},
        {"{\"Speaker 1\": 5}", false},
        {"[]", false},
    });
}
