/*
 * Checks how pasted text with clock times becomes a transcript, and when it is refused as
 * something else. pastedPieces() runs the parser with a recogniser of fixed answer and reduces the
 * segments to times and text, which the table of layouts is compared with. Further tests cover the
 * reading of a single clock time, the sample of text the language is judged by, and the repair of
 * ill-formed UTF-8. Refused text gives no transcript at all, never an empty one.
 */
#include "BrevitorKit/Input/PastedTranscript.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace std::string_literals;

namespace {

// Equality is exact, also for the times; the expected values are whole seconds, which doubles hold
// without error.
struct Piece {
    double start;
    double end;
    std::string text;
    bool operator==(const Piece&) const = default;
};

// GoogleTest finds this by its name and argument type, so it has to stay in the same namespace as
// Piece.
void PrintTo(const Piece& piece, std::ostream* out)
{
    *out << "{" << piece.start << ", " << piece.end << ", \"" << piece.text << "\"}";
}

// Remembers what it was asked and answers with a fixed language.
class RecordingRecognizer : public LanguageRecognizing {
public:
    explicit RecordingRecognizer(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> dominantLanguage(std::string_view text) const override
    {
        asked = std::string(text);
        return answer_;
    }
    // Mutable because the interface's method is const; a second call overwrites the first.
    mutable std::string asked;

private:
    std::optional<std::string> answer_;
};

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// Gives nullopt where the parser refuses the text. The checks inside hold for each accepted text:
// no speaker is set, and the duration is the end of the last segment, so there must be at least
// one.
std::optional<std::vector<Piece>> pastedPieces(const std::string& text)
{
    const RecordingRecognizer recognizer("en");
    const auto transcript = PastedTranscript::parse(text, recognizer);
    if (!transcript) return std::nullopt;
    std::vector<Piece> result;
    for (const auto& segment : transcript->segments) {
        EXPECT_FALSE(segment.speaker.has_value());
        result.push_back({segment.start, segment.end, segment.text});
    }
    EXPECT_EQ(transcript->duration, result.back().end);
    return result;
}

TEST(PastedTranscript, ClockTimes)
{
    // Minutes alone run to 99, so 12:34 is 12 * 60 + 34 = 754 and 99:59 is 5999; behind an hour
    // they stop at 59, which refuses 1:60:00. Seconds need two digits below 60, while an hour or a
    // minute may have one. No sign, space, other script's digit or trailing byte is let through,
    // and numbers too long for an integer are refused instead of wrapping round. The s suffix on
    // one entry keeps its null byte in the string.
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"0:05", 5},
        {"12:34", 754},
        {"1:02:03", 3723},
        {"01:02:03", 3723},
        {"99:59", 5999},
        {"99:59:59", 359999},
        {"1:2:03", 3723},
        {"00:00", 0},
        {"1:5", std::nullopt},
        {"1:60", std::nullopt},
        {"1:60:00", std::nullopt},
        {"123:45", std::nullopt},
        {"100:00:00", std::nullopt},
        {"99999999999999999999:00", std::nullopt},
        {"1:99999999999999999999", std::nullopt},
        {":30", std::nullopt},
        {"1:", std::nullopt},
        {"1::03", std::nullopt},
        {"1:02:03:04", std::nullopt},
        {"12", std::nullopt},
        {"1:02 ", std::nullopt},
        {" 1:02", std::nullopt},
        {"", std::nullopt},
        {":", std::nullopt},
        {"-1:00", std::nullopt},
        {"+1:00", std::nullopt},
        {"1:-5", std::nullopt},
        {"1:0a", std::nullopt},
        {"1.5:00", std::nullopt},
        {"\xef\xbc\x91:23", std::nullopt}, // a full-width one
        {"\xd9\xa3:45", std::nullopt},     // an Arabic-Indic three
        {"1:2\xcc\x81", std::nullopt},
        {"1:0\0"s, std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(PastedTranscript::seconds(text), expected) << text;
}

TEST(PastedTranscript, ReadsThePastedLayouts)
{
    // The refused cases sit just past a limit that an accepted one just meets: three lines before
    // the first time but not four, three times but not two, six text lines for three times but not
    // seven, a first time of 2:00 but not 2:01. Equal times pass, decreasing ones don't.
    struct Case {
        const char* name;
        std::string text;
        // nullopt stands for text that isn't taken as a transcript.
        std::optional<std::vector<Piece>> pieces;
    };
    // A segment lasts half a second a word, at least 3 s, and never past the next start: ten words
    // from 0:30 back at 0:05 end at 10, one word at 30 ends at 33, and twenty words at 40 would
    // end at 50 but stop at 44. For the median gap the upper middle value counts: 10, 20, 60 and
    // 80 give 60 and pass, 10, 20, 70 and 80 give 70 and don't. A sound tag is dropped only when
    // it fills its line, so "[Music] Thank you" stays whole.
    const std::vector<Case> cases = {
        {"timestamps on their own lines, spoken durations, sound tags, a title",
            joined({"How the weather works", "0:00", "0 seconds", "[Music]", "0:05", "5 seconds",
                "Welcome back to the channel", "0:12", "12 seconds", "today we talk", "about weather", "1:02",
                "1 minute, 2 seconds", "\u266A \u266B", "thanks for watching"}),
            std::vector<Piece>{{5, 8, "Welcome back to the channel"}, {12, 15, "today we talk about weather"},
                {62, 65, "thanks for watching"}}},
        {"a timestamp at the start of each line",
            joined({"0:05 Welcome back", "0:10\tto the show", "0:20 (applause)", "0:25\u00a0bye now  "}),
            std::vector<Piece>{{5, 8, "Welcome back"}, {10, 13, "to the show"}, {25, 28, "bye now"}}},
        {"every kind of line break, spaces and tabs trimmed",
            "\t0:01\u3000\r\nHello\u2028 0:03 \r\r0:03\x0bWorld\x0c 1:00:00\u2029again\u0085\r\n",
            std::vector<Piece>{{1, 3, "Hello"}, {3, 6, "World"}, {3600, 3603, "again"}}},
        {"spoken durations go only right after a time",
            joined({"0:05", "1 hour", "Hello", "2 minutes, 3 seconds", "0:10", "-3 SECONDS,", "a few seconds", "0:20",
                "2 minutes 3 seconds", "end"}),
            std::vector<Piece>{{5, 8, "Hello 2 minutes, 3 seconds"}, {10, 13, "a few seconds"},
                {20, 23, "2 minutes 3 seconds end"}}},
        {"sound tags of fewer than 25 characters, without inner brackets",
            joined({"0:01", "[Music] Thank you", "0:10", "[a [b] c]", "(22 characters inside)", "0:20",
                "[24 characters, in all.]", "[Applause]", "0:30", "[25 characters, in all..]", "[]", "()"}),
            std::vector<Piece>{{1, 4, "[Music] Thank you"}, {10, 13, "[a [b] c]"},
                {30, 33, "[25 characters, in all..]"}}},
        {"segment ends follow the speaking rate and stop at the next start",
            joined({"0:05", "one two three four five six seven eight nine ten", "0:30", "one", "0:40",
                "a b c d e f g h i j k l m n o p q r s t", "0:44", "last"}),
            std::vector<Piece>{{5, 10, "one two three four five six seven eight nine ten"}, {30, 33, "one"},
                {40, 44, "a b c d e f g h i j k l m n o p q r s t"}, {44, 47, "last"}}},
        {"equal neighbouring times", joined({"0:05", "a", "0:05", "b", "0:05", "c"}),
            std::vector<Piece>{{5, 5, "a"}, {5, 5, "b"}, {5, 8, "c"}}},
        {"three leading lines", joined({"t1", "t2", "t3", "0:00", "a", "0:10", "b", "0:20", "c"}),
            std::vector<Piece>{{0, 3, "a"}, {10, 13, "b"}, {20, 23, "c"}}},
        {"six text lines for three times", joined({"0:00", "a", "b", "0:10", "c", "d", "0:20", "e", "f"}),
            std::vector<Piece>{{0, 3, "a b"}, {10, 13, "c d"}, {20, 23, "e f"}}},
        {"a first time of 2:00 and a median gap of 60 s",
            joined({"2:00", "a", "2:10", "b", "2:30", "c", "3:30", "d", "4:50", "e"}),
            std::vector<Piece>{{120, 123, "a"}, {130, 133, "b"}, {150, 153, "c"}, {210, 213, "d"}, {290, 293, "e"}}},

        {"empty", "", std::nullopt},
        {"only white space", " \t\n\r\n\u00a0\u2029\n", std::nullopt},
        {"plain text", joined({"Dear team,", "the meeting is at 10:30 tomorrow.", "Thanks"}), std::nullopt},
        {"four leading lines", joined({"t1", "t2", "t3", "t4", "0:00", "a", "0:10", "b", "0:20", "c"}), std::nullopt},
        {"two times", joined({"0:00", "a", "0:10", "b"}), std::nullopt},
        {"seven text lines for three times", joined({"0:00", "a", "b", "c", "0:10", "d", "e", "0:20", "f", "g"}),
            std::nullopt},
        {"times only", joined({"0:00", "0:10", "0:20"}), std::nullopt},
        {"decreasing times", joined({"0:10", "a", "0:05", "b", "0:20", "c"}), std::nullopt},
        {"a first time of 2:01", joined({"2:01", "a", "2:10", "b", "2:20", "c"}), std::nullopt},
        {"a median gap of 70 s", joined({"0:00", "a", "0:10", "b", "0:30", "c", "1:40", "d", "3:00", "e"}),
            std::nullopt},
        {"only sound tags", joined({"0:00", "[Music]", "0:10", "(laughs)", "0:20", "\u266A"}), std::nullopt},
        {"a time glued to its text", joined({"0:05Welcome", "0:10Back", "0:15Again"}), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pastedPieces(c.text), c.pieces) << c.name;
}

TEST(PastedTranscript, RecognisesTheLanguageOfTheSpokenText)
{
    const std::string text = joined({"Title", "0:00", "[Music]", "Hello", "0:05", "there", "0:10", "friend"});
    const RecordingRecognizer english("en");
    const auto transcript = PastedTranscript::parse(text, english);
    ASSERT_TRUE(transcript);
    // The title and the sound tag are left out, and the segments are joined with single spaces.
    EXPECT_EQ(english.asked, "Hello there friend");
    EXPECT_EQ(transcript->language, "en");

    const RecordingRecognizer nobody(std::nullopt);
    // Without an answer from the recogniser the transcript is still made, with the code for an
    // undetermined language.
    EXPECT_EQ(PastedTranscript::parse(text, nobody)->language, "und");

    // Only the first 2000 user-perceived characters are looked at.
    const std::string accented = "e\u0301";
    std::string longText;
    for (int i = 0; i < 3000; ++i) longText += accented;
    const RecordingRecognizer sample("fr");
    // The first segment alone has 3000 characters, so the cut falls inside it and the other two
    // are never asked about.
    PastedTranscript::parse(joined({"0:00", longText, "0:05", "b", "0:10", "c"}), sample);
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += accented;
    EXPECT_EQ(sample.asked, expected);
}

TEST(PastedTranscript, DetectsTheLanguageWithTheSystemRecognizer)
{
    // No recogniser is passed, so the parser's default one has to tell the languages apart.
    const auto english = PastedTranscript::parse(joined({"0:00", "Welcome back to the channel, everyone.", "0:04",
        "Today we are going to talk about how the weather changes", "0:09", "over the seasons and why it matters."}));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->language, "en");
    const auto german = PastedTranscript::parse(joined({"0:00", "Willkommen zurück auf dem Kanal.", "0:04",
        "Heute sprechen wir darüber, wie sich das Wetter", "0:09", "im Laufe der Jahreszeiten verändert."}));
    ASSERT_TRUE(german);
    EXPECT_EQ(german->language, "de");
}

TEST(PastedTranscript, IllFormedTextIsMadeWellFormedSoItCanBeStored)
{
    const RecordingRecognizer recognizer("fr");
    // Each broken sequence becomes one replacement character, not each byte: \xe3\x81 is the start
    // of a three-byte character cut short, so the two in a row give two marks for four bytes.
    const auto transcript =
        PastedTranscript::parse("0:00\ncaf\xe9 au lait\n0:05\n\xe3\x81\xe3\x81 deux\n0:10 fin\xff", recognizer);
    ASSERT_TRUE(transcript);
    std::vector<std::string> texts;
    for (const auto& segment : transcript->segments) texts.push_back(segment.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"caf\uFFFD au lait", "\uFFFD\uFFFD deux", "fin\uFFFD"}));
    // The recogniser, too, sees only the repaired text.
    EXPECT_EQ(recognizer.asked, "caf\uFFFD au lait \uFFFD\uFFFD deux fin\uFFFD");
    // The history and the recovery journal store it as JSON.
    const std::string stored = nlohmann::ordered_json(*transcript).dump();
    EXPECT_EQ(nlohmann::json::parse(stored).get<Transcript>(), *transcript);
}

TEST(PastedTranscript, JunkNeverBreaksTheParser)
{
    // Invalid and cut-off bytes, thousands of empty lines, brackets that never close, times with
    // nothing but punctuation after them, and null bytes, which the s suffix keeps in the string.
    const std::vector<std::string> junk = {
        "0:00\n\xff\xfe\n0:05\n\xc0\x80\n0:10\n\xe2\x82"s,
        std::string(10000, '\n'),
        std::string(5000, '['),
        "0:00 \n0:05 \n0:10 \n",
        ",,,\n0:00\n,,,\n0:05\n , \n0:10\n+ seconds",
        "0:00\n\0\n0:05\n\0\n0:10\n\0"s,
    };
    // The results are ignored: the test passes if each call comes back without an exception or a
    // crash.
    for (const auto& text : junk) PastedTranscript::parse(text, RecordingRecognizer(std::nullopt));
}

} // namespace
