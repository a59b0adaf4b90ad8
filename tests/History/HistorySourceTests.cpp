/*
 * Checks how a HistorySource is turned into JSON and back. The form is one object whose key names
 * the case and whose value is an object holding that case's fields. The first test converts in
 * both directions and compares; the other two feed hand-written JSON to the reader and look at the
 * value or the DecodingError that comes out.
 */
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/History/HistorySource.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using Json = nlohmann::ordered_json;

TEST(HistorySourceJSON, EachCaseRoundTripsInItsForm)
{
    struct Case {
        HistorySource source;
        Json json;
    } cases[] = {
        {HistorySource::file("talk.mp4", "/home/ana/talk.mp4"), {{"file", {{"name", "talk.mp4"}, {"path", "/home/ana/talk.mp4"}}}}},
        {HistorySource::web("https://example.com/a?b=c#d"), {{"web", {{"_0", "https://example.com/a?b=c#d"}}}}},
        {HistorySource::selection("Firefox"), {{"selection", {{"appName", "Firefox"}}}}},
        {HistorySource::selection(std::nullopt), {{"selection", Json::object()}}},
        {HistorySource::pasted(), {{"pasted", Json::object()}}},
        {HistorySource::recording("Terminal"), {{"recording", {{"source", "Terminal"}}}}},
    };
    for (const auto& c : cases) {
        // ordered_json compares objects in key order, so the file row also fixes that name is
        // written before path.
        EXPECT_EQ(Json(c.source), c.json);
        EXPECT_EQ(c.json.get<HistorySource>(), c.source) << c.json.dump();
    }
}

TEST(HistorySourceJSON, ReadingTable)
{
    const std::string keys = "Invalid number of keys found, expected one.";
    struct Case {
        const char* json;
        // The rows show that the one-key rule counts known case names: an extra note beside pasted
        // is ignored, while note alone counts as zero and file with pasted as two.
        std::optional<HistorySource> reads;  // none: fails
        std::string reason = {};
    } cases[] = {
        {R"({"selection": {}})", HistorySource::selection(std::nullopt)},
        {R"({"selection": {"appName": null}})", HistorySource::selection(std::nullopt)},
        {R"({"pasted": {}, "note": 1})", HistorySource::pasted()},
        {R"({"recording": {"source": "X", "extra": true}})", HistorySource::recording("X")},
        {R"({})", std::nullopt, keys},
        {R"({"note": {}})", std::nullopt, keys},
        {R"({"file": {"name": "a", "path": "b"}, "pasted": {}})", std::nullopt, keys},
        {R"({"pasted": null})", std::nullopt},
        {R"({"pasted": []})", std::nullopt},
        {R"({"file": {"name": "a"}})", std::nullopt, "No value associated with key \"path\"."},
        {R"({"recording": {}})", std::nullopt},
        {R"({"web": {}})", std::nullopt},
        {R"({"web": {"_0": "not a url"}})", std::nullopt, "Invalid URL string."},
        {R"({"web": {"_0": "/relative/path"}})", std::nullopt, "Invalid URL string."},
        {R"({"web": {"_0": ""}})", std::nullopt, "Invalid URL string."},
        {R"({"web": {"_0": 5}})", std::nullopt},
        {R"("file")", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto json = Json::parse(c.json);
        if (c.reads) {
            EXPECT_EQ(json.get<HistorySource>(), *c.reads) << c.json;
            continue;
        }
        try {
            (void)json.get<HistorySource>();
            ADD_FAILURE() << "read " << c.json;
        } catch (const DecodingError& error) {
            // A row without a reason asks just for a DecodingError; an exception of another type
            // is not caught here and fails the test.
            if (!c.reason.empty()) {
                EXPECT_EQ(error.debugDescription(), c.reason) << c.json;
            }
            if (c.reason == keys) {
                EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            }
        }
    }
}

TEST(HistorySourceJSON, AWebAddressHoldingNULIsRefused)
{
    // The explicit length of 20 keeps the NUL and the x that follow the 18 characters of the
    // address; built from the literal alone, the string would end at the NUL and be an ordinary
    // address.
    const Json json = {{"web", {{"_0", std::string("https://a.example/\0x", 20)}}}};
    EXPECT_THROW((void)json.get<HistorySource>(), DecodingError);
}
