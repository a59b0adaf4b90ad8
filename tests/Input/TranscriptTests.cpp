#include "BrevitorKit/Input/Transcript.h"
#include "BrevitorKit/Input/TranscriptionProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

using namespace BrevitorKit;
using Segment = Transcript::Segment;

namespace {

std::string words(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += i == 0 ? "w" : " w";
    return text;
}

Segment segment(double start, double end, std::string text, std::optional<std::string> speaker = std::nullopt)
{
    return {start, end, std::move(text), std::move(speaker)};
}

// Each paragraph as the texts of its segments.
std::vector<std::vector<std::string>> shape(const Transcript& transcript)
{
    std::vector<std::vector<std::string>> result;
    for (const auto& paragraph : transcript.paragraphs()) {
        auto& texts = result.emplace_back();
        for (const auto& s : paragraph) texts.push_back(s.text);
    }
    return result;
}

TEST(Transcript, ParagraphsBreakAtPausesLengthAndSpeakers)
{
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        std::vector<std::vector<std::string>> paragraphs;
    };
    const std::string w149 = words(149), w150 = words(150);
    const std::vector<Case> cases = {
        {"no segments", {}, {}},
        {"only empty texts", {segment(0, 1, ""), segment(1, 2, "", "A")}, {}},
        {"empty texts are skipped, spaces are not",
         {segment(0, 1, "a"), segment(1, 2, ""), segment(2, 2.5, " ")},
         {{"a", " "}}},
        {"a pause of exactly 1.5 s", {segment(0, 1, "a"), segment(2.5, 3, "b")}, {{"a"}, {"b"}}},
        {"a pause just short of 1.5 s", {segment(0, 1, "a"), segment(2.499, 3, "b")}, {{"a", "b"}}},
        {"overlapping segments", {segment(0, 5, "a"), segment(3, 6, "b")}, {{"a", "b"}}},
        {"the pause is measured from the last segment's end",
         {segment(0, 10, "a"), segment(1, 2, "b"), segment(3.5, 4, "c")},
         {{"a", "b"}, {"c"}}},
        {"149 words take the next segment whatever its length",
         {segment(0, 1, w149), segment(1, 2, words(40)), segment(2, 3, "c")},
         {{w149, words(40)}, {"c"}}},
        {"150 words take nothing more", {segment(0, 1, w150), segment(1, 2, "b")}, {{w150}, {"b"}}},
        {"words are runs between any white space",
         {segment(0, 1, words(147) + "\n\tx\u2003y  "), segment(1, 2, "b"), segment(2, 3, "c")},
         {{words(147) + "\n\tx\u2003y  ", "b"}, {"c"}}},
        {"turns of two speakers",
         {segment(0, 1, "a", "A"), segment(1, 2, "b", "B"), segment(2, 3, "c", "B"), segment(3, 4, "d", "A")},
         {{"a"}, {"b", "c"}, {"d"}}},
        {"a segment without a speaker after one with",
         {segment(0, 1, "a", "A"), segment(1, 2, "b")},
         {{"a"}, {"b"}}},
        {"two absent speakers are the same", {segment(0, 1, "a"), segment(1, 2, "b")}, {{"a", "b"}}},
        {"speakers compare as exact texts", {segment(0, 1, "a", "s1"), segment(1, 2, "b", "S1")}, {{"a"}, {"b"}}},
    };
    for (const auto& c : cases) {
        Transcript transcript{c.segments, "en", 10};
        EXPECT_EQ(shape(transcript), c.paragraphs) << c.name;
    }
}

TEST(Transcript, SpeakerNamesLabelsAndTexts)
{
    Transcript transcript{{segment(0, 1, "", "X"), segment(65, 66, "Hello there.", "B"), segment(66, 67, "Hi.", "A"),
                           segment(67, 68, "Bye.", "B")},
        "en", 68};
    const std::unordered_map<std::string, std::string> names = {{"X", "Speaker 1"}, {"B", "Speaker 2"}, {"A", "Speaker 3"}};
    EXPECT_EQ(transcript.speakerNames(), names);
    EXPECT_EQ(transcript.label(transcript.paragraphs().front()), "Speaker 2: ");
    EXPECT_EQ(transcript.label({}), "");
    EXPECT_EQ(transcript.text(), "Speaker 2: Hello there.\n\nSpeaker 3: Hi.\n\nSpeaker 2: Bye.");
    EXPECT_EQ(transcript.timestampedText(),
        "[1:05] Speaker 2: Hello there.\n\n[1:06] Speaker 3: Hi.\n\n[1:07] Speaker 2: Bye.");

    // B, then A, then B: B is the first speaker.
    transcript.segments.erase(transcript.segments.begin());
    EXPECT_EQ(transcript.speakerNames(),
        (std::unordered_map<std::string, std::string>{{"B", "Speaker 1"}, {"A", "Speaker 2"}}));

    // One speaker, or none, has no names and no labels; texts are joined untrimmed.
    Transcript single{{segment(3725, 3726, " one ", "B"), segment(3726, 3727, "two", "B"), segment(3730, 3731, "three")},
        "und", 3731};
    EXPECT_TRUE(single.speakerNames().empty());
    EXPECT_EQ(single.label(single.paragraphs().front()), "");
    EXPECT_EQ(single.text(), " one  two\n\nthree");
    EXPECT_EQ(single.timestampedText(), "[1:02:05]  one  two\n\n[1:02:10] three");

    const Transcript empty{{}, "und", 0};
    EXPECT_EQ(empty.text(), "");
    EXPECT_EQ(empty.timestampedText(), "");
    EXPECT_TRUE(empty.speakerNames().empty());
}

TEST(Transcript, ManySpeakersAreNumberedInTheOrderTheyFirstSpeak)
{
    // Each speaker opens a paragraph of its own; the names are built once per text.
    constexpr int speakers = 80000;
    Transcript transcript{{}, "en", 0};
    for (int i = 0; i < speakers; ++i)
        transcript.segments.push_back(segment(i, i + 0.5, "w", "spk_" + std::to_string(speakers - i)));
    transcript.segments.push_back(segment(speakers, speakers + 0.5, "again", "spk_1"));
    const auto names = transcript.speakerNames();
    ASSERT_EQ(names.size(), std::size_t{speakers});
    EXPECT_EQ(names.at("spk_80000"), "Speaker 1");
    EXPECT_EQ(names.at("spk_1"), "Speaker 80000");
    const std::string text = transcript.timestampedText();
    EXPECT_TRUE(text.starts_with("[0:00] Speaker 1: w\n\n[0:01] Speaker 2: w\n\n")) << text.substr(0, 60);
    EXPECT_TRUE(text.ends_with("Speaker 79999: w\n\n[22:13:19] Speaker 80000: w again")) << text.substr(text.size() - 80);
}

TEST(Transcript, Timestamps)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0:00"},
        {9.5, "0:09"},
        {59.999, "0:59"},
        {60, "1:00"},
        {565, "9:25"},
        {3599.9, "59:59"},
        {3600, "1:00:00"},
        {45296, "12:34:56"},
        {360000, "100:00:00"},
        {-3, "0:00"},
        {-0.5, "0:00"},
        {std::nan(""), "0:00"},
        {-infinity, "0:00"},
        {infinity, "2562047788015215:30:07"},
        {1e300, "2562047788015215:30:07"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Transcript::timestamp(seconds), text) << seconds;
}

TEST(Transcript, JSONRoundTripKeepsKeysOptionalFieldsAndNumbers)
{
    const Transcript transcript{
        {segment(0.1, 2.5, "Hello, \"world\".", "spk_0"), segment(-0.0, 5, "naïve ✓"),
            segment(12345.678901234567, 1e-7, "", "")},
        "en_US", 4.0 / 3.0};

    const nlohmann::ordered_json ordered = transcript;
    std::vector<std::string> keys;
    for (const auto& item : ordered.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"segments", "language", "duration"}));
    keys.clear();
    for (const auto& item : ordered["segments"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"start", "end", "text", "speaker"}));
    EXPECT_FALSE(ordered["segments"][1].contains("speaker"));
    EXPECT_EQ(ordered["segments"][2]["speaker"], "");

    // Through the file's bytes, into either JSON flavour.
    const std::string stored = ordered.dump();
    EXPECT_EQ(nlohmann::json::parse(stored).get<Transcript>(), transcript);
    EXPECT_EQ(nlohmann::ordered_json::parse(stored).get<Transcript>(), transcript);
    EXPECT_TRUE(std::signbit(nlohmann::json::parse(stored).get<Transcript>().segments[1].start));

    // Segment lists are stored on their own too.
    const nlohmann::ordered_json list = transcript.segments;
    EXPECT_EQ(nlohmann::json::parse(list.dump()).get<std::vector<Segment>>(), transcript.segments);

    // Plain JSON objects sort their keys, so they are never written from a transcript.
    EXPECT_FALSE((std::is_constructible_v<nlohmann::json, Transcript>));
    EXPECT_FALSE((std::is_constructible_v<nlohmann::json, Segment>));
    EXPECT_FALSE((std::is_constructible_v<nlohmann::json, std::vector<Segment>>));
}

TEST(Transcript, JSONReadsAnyOrderNullSpeakersIntegersAndExtraKeys)
{
    const auto json = nlohmann::json::parse(R"({"duration": 7, "extra": [1], "language": "und",
        "segments": [{"text": "a", "speaker": null, "end": 2, "start": 1, "words": []},
                     {"start": 2.5, "end": 3e0, "text": "b", "speaker": "A"}]})");
    const Transcript expected{{segment(1, 2, "a"), segment(2.5, 3, "b", "A")}, "und", 7};
    EXPECT_EQ(json.get<Transcript>(), expected);
}

TEST(Transcript, NonFiniteNumbersAreStoredSoTheFileReadsBack)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const Transcript transcript{{segment(std::nan(""), infinity, "a")}, "en", -infinity};
    const auto read = nlohmann::json::parse(nlohmann::ordered_json(transcript).dump()).get<Transcript>();
    const Transcript expected{{segment(0, std::numeric_limits<double>::max(), "a")}, "en",
        std::numeric_limits<double>::lowest()};
    EXPECT_EQ(read, expected);
}

TEST(Transcript, JSONWithMissingOrWrongTypedFieldsFailsToDecode)
{
    const std::vector<const char*> cases = {
        R"([])",
        R"("transcript")",
        R"({"segments": [], "language": "en"})",
        R"({"segments": [], "language": "en", "duration": "7"})",
        R"({"segments": [], "language": "en", "duration": null})",
        R"({"segments": [], "language": "en", "duration": true})",
        R"({"segments": [], "duration": 1})",
        R"({"segments": [], "language": 5, "duration": 1})",
        R"({"language": "en", "duration": 1})",
        R"({"segments": {}, "language": "en", "duration": 1})",
        R"({"segments": [3], "language": "en", "duration": 1})",
        R"({"segments": [{"end": 1, "text": "a"}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": 0, "text": "a"}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": 0, "end": 1}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": "0", "end": 1, "text": "a"}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": 0, "end": 1, "text": 7}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": 0, "end": 1, "text": "a", "speaker": 2}], "language": "en", "duration": 1})",
        R"({"segments": [{"start": 0, "end": 1, "text": "a", "speaker": ["A"]}], "language": "en", "duration": 1})",
    };
    for (const char* text : cases) {
        const auto json = nlohmann::json::parse(text);
        EXPECT_THROW(json.get<Transcript>(), TranscriptDecodingError) << text;
    }
    EXPECT_THROW(nlohmann::json::parse(R"([{"start": 0, "end": 1}])").get<std::vector<Segment>>(),
        TranscriptDecodingError);
}

TEST(TranscriptionProgress, AnAbsentFractionEqualsOnlyAnAbsentOne)
{
    EXPECT_EQ(TranscriptionProgress::downloadingModel(), TranscriptionProgress::downloadingModel(std::nullopt));
    EXPECT_NE(TranscriptionProgress::downloadingModel(), TranscriptionProgress::downloadingModel(0.0));
    EXPECT_EQ(TranscriptionProgress::transcribing(1, 2), TranscriptionProgress::transcribing(1, 2));
    EXPECT_NE(TranscriptionProgress::transcribing(1, 2), TranscriptionProgress::transcribing(1, 3));
}

} // namespace
