/*
 * Checks the path of a transcript through translation and subtitling: looking up a language,
 * cutting stamped paragraphs into parts, picking context from the part before, merging translated
 * paragraphs back, and turning the result into SRT cues. Paragraphs are separated by blank lines
 * and may open with a stamp such as "[0:05]", which drives the splitting, the merging and the cue
 * times. Expected cue times are worked out by hand in tables, and ffprobe then reads a generated
 * file as an independent check.
 */
#include "BrevitorKit/History/Subtitles.h"
#include "BrevitorKit/History/TranscriptParts.h"
#include "BrevitorKit/History/TranslationLanguage.h"

#include "BrevitorKit/Summary/TokenEstimate.h"
#include "support/ChildProcess.h"
#include "support/GeneratedText.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

using Lines = std::vector<std::string>;

using BrevitorKit::Testing::repeated;

// A paragraph of exactly `count` tokens after its stamp's own.
std::string paragraphOf(std::int64_t count, const std::string& stamp = "")
{
    const std::string prefix = stamp.empty() ? "" : stamp + " ";
    // The text is filled with a three-byte character that the estimate counts as one token, so the
    // fill is the wanted count less what the stamp and its space take. The check below fails if
    // the estimate ever counts differently, since the split table relies on exact sizes.
    std::string text = prefix + repeated("\xE5\xAD\x97", int(count - TokenEstimate::tokens(prefix)));
    EXPECT_EQ(TokenEstimate::tokens(text), count);
    return text;
}

std::string transcript(const Lines& paragraphs)
{
    std::string text;
    for (const auto& p : paragraphs) text += (text.empty() ? "" : "\n\n") + p;
    return text;
}

} // namespace

TEST(TranslationLanguage, TheThirtyFiveLanguagesAndTheirLookup)
{
    const auto& all = TranslationLanguage::all();
    ASSERT_EQ(all.size(), 35u);
    EXPECT_EQ(all.front(), (TranslationLanguage{"ar", "Arabic"}));
    EXPECT_EQ(all[2], (TranslationLanguage{"zh-Hans", "Chinese (Simplified)"}));
    EXPECT_EQ(all[6], (TranslationLanguage{"fil", "Filipino"}));
    EXPECT_EQ(all.back(), (TranslationLanguage{"vi", "Vietnamese"}));
    EXPECT_EQ(TranslationLanguage::named("pt"), (TranslationLanguage{"pt", "Portuguese"}));
    // Codes match exactly: case matters, and a regional form does not fall back to its base
    // language.
    for (const char* code : {"PT", "pt-BR", ""}) EXPECT_FALSE(TranslationLanguage::named(code)) << code;
}

TEST(TranscriptParts, SplitTable)
{
    // The sizes sit around the limit of 4500 tokens: 2000 + 2000 + 600 = 4600 goes over it, while
    // 2000 + 2000 + 500 = 4500 just fits.
    const std::string a = paragraphOf(2000), b = paragraphOf(2000), c = paragraphOf(600), d = paragraphOf(500);
    struct Case {
        const char* name;
        std::string text;
        std::vector<Lines> expected;
    };
    const std::vector<Case> cases = {
        {"600 s after the reference closes the part; 599 s does not",
            transcript({"[0:00] a", "[4:00] b", "[9:59] c", "[10:00] d"}),
            {{"[0:00] a", "[4:00] b", "[9:59] c"}, {"[10:00] d"}}},
        {"2000, 2000 and 600 tokens", transcript({a, b, c}), {{a, b}, {c}}},
        {"exactly 4500 still fits", transcript({a, b, d}), {{a, b, d}}},
        {"an unstamped first paragraph takes the first later stamp", transcript({"intro", "[5:00] x", "[14:59] y", "[15:00] z"}),
            {{"intro", "[5:00] x", "[14:59] y"}, {"[15:00] z"}}},
        {"broken stamps and repeated or earlier times", transcript({"[12: a", "[99:99] b", "[1:00] c", "[0:10] d", "[1:00] e"}),
            {{"[12: a", "[99:99] b", "[1:00] c", "[0:10] d", "[1:00] e"}}},
        {"the empty transcript", "", {}},
        {"white space only", " \n\n \n\n\t", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptParts::split(c.text), c.expected) << c.name;

    // A paragraph above the limit is not cut: it forms a part alone, and its small neighbours do
    // not join it.
    const std::string huge = paragraphOf(5000);
    EXPECT_EQ(TranscriptParts::split(transcript({"x", huge, "y"})), (std::vector<Lines>{{"x"}, {huge}, {"y"}}));
    // 1 * 3600 + 2 * 60 + 3 = 3723 seconds.
    EXPECT_EQ(TranscriptParts::start("[1:02:03] x"), 3723);
    // A stamp counts only at the very start of the paragraph; a space before it hides it.
    EXPECT_EQ(TranscriptParts::start(" [1:00] x"), std::nullopt);
}

TEST(TranscriptParts, ContextAndMerge)
{
    const std::vector<Lines> parts = {{"p1", "p2", "p3", "p4", "p5"}, {"q1"}};
    // The first part has nothing before it, so its context is empty.
    EXPECT_EQ(TranscriptParts::context(0, parts), Lines{});
    // The context is the tail of the part before, at most three paragraphs, in their order.
    EXPECT_EQ(TranscriptParts::context(1, parts), (Lines{"p3", "p4", "p5"}));
    // An index one past the last part is still valid and gives the tail of the last part; beyond
    // that, or below zero, the result is empty.
    EXPECT_EQ(TranscriptParts::context(2, parts), Lines{"q1"});
    EXPECT_EQ(TranscriptParts::context(3, parts), Lines{});
    EXPECT_EQ(TranscriptParts::context(-1, parts), Lines{});

    using TranscriptParts::merge;
    // With as many translated paragraphs as source ones, they pair up by position, and stamps that
    // differ do not matter.
    EXPECT_EQ(merge({"[0:01] a", "[0:02] b", "[0:03] c"}, {"[9:00] x", "y", "z"}), (Lines{"[9:00] x", "y", "z"}));
    // Two source paragraphs against three translated ones: now the stamps decide. The second
    // "[0:05]" is joined to the first with a space, without its stamp and the spaces and tabs
    // around its text.
    EXPECT_EQ(merge({"[0:05] a", "[0:10] b"}, {"[0:05] Uno", "[0:05] \t dos ", "[0:10] tres"}),
        (Lines{"[0:05] Uno dos", "[0:10] tres"}));
    // Only spaces and tabs are trimmed: other white space is text.
    EXPECT_EQ(merge({"[0:05] a"}, {"[0:05] Uno", "[0:05]\t \u00a0dos\u3000"}), Lines{"[0:05] Uno \u00a0dos\u3000"});
    // The stamps can't settle this one: "[0:10]" has no translation and "tres" has no stamp. The
    // whole translation comes back as one entry, so no text is lost.
    EXPECT_EQ(merge({"[0:05] a", "[0:10] b"}, {"[0:05] Uno", "[0:05] dos", "tres"}),
        (Lines{"[0:05] Uno\n\n[0:05] dos\n\ntres"}));
    // Both source paragraphs at 0:05 receive the one translation with that stamp, so the result
    // keeps the source's count.
    EXPECT_EQ(merge({"[0:05] a", "[0:05] b", "[0:10] c"}, {"[0:05] x", "[0:10] y"}), (Lines{"[0:05] x", "[0:05] x", "[0:10] y"}));
    // No translation gives one empty string, not an empty list.
    EXPECT_EQ(merge({"[0:05] a"}, {}), Lines{""});
}

TEST(Subtitles, SrtTable)
{
    // Eight times "abcd " is 40 characters; the last space gives way to "!" so that trimming can't
    // shorten the text.
    const std::string forty = repeated("abcd ", 8).substr(0, 39) + "!";
    ASSERT_EQ(forty.size(), 40u);
    struct Case {
        const char* name;
        std::string text;
        std::optional<double> duration;
        std::string expected;
    };
    // A cue lasts 2 s plus a twelfth of a second per character, at most 6 s, and ends earlier at
    // the next cue or at the duration. "Hello" has 5 characters: 2 + 5 / 12 = 2.417 s, so it runs
    // from 5 to 7.417. Characters count, not bytes: the no-break space before "Hi" takes two
    // bytes, yet the cue lasts 2 + 3 / 12 = 2.25 s.
    const std::vector<Case> cases = {
        {"a Speaker label is dropped", "[0:05] Speaker 1: Hello", 8.0, "1\n00:00:05,000 --> 00:00:07,417\nHello\n"},
        {"only spaces and tabs are trimmed", "[0:05]\t Speaker 1:\t \u00a0Hi", 8.0, "1\n00:00:05,000 --> 00:00:07,250\n\u00a0Hi\n"},
        {"a long label, or a name, stays", transcript({"[0:05] Speaker 1234567: Hi", "[0:10] Ana: Hi"}), 12.0,
            "1\n00:00:05,000 --> 00:00:08,583\nSpeaker 1234567: Hi\n\n2\n00:00:10,000 --> 00:00:12,000\nAna: Hi\n"},
        {"a stamp and a label alone give no cue", transcript({"[0:01] Speaker 2:", "[0:02]", "no stamp here"}), std::nullopt, ""},
        {"cut at the next cue", transcript({"[0:05] " + forty, "[0:06] B"}), 100.0,
            "1\n00:00:05,000 --> 00:00:06,000\n" + forty + "\n\n2\n00:00:06,000 --> 00:00:08,083\nB\n"},
        {"2 s plus a second per 12 characters", transcript({"[0:05] " + forty, "[1:00] B"}), 62.0,
            "1\n00:00:05,000 --> 00:00:10,333\n" + forty + "\n\n2\n00:01:00,000 --> 00:01:02,000\nB\n"},
        {"the last cue without a duration", "[0:05] " + repeated("x", 100), std::nullopt,
            "1\n00:00:05,000 --> 00:00:11,000\n" + repeated("x", 100) + "\n"},
        {"a duration before the start still gives a second", "[0:05] x", 1.0, "1\n00:00:05,000 --> 00:00:06,000\nx\n"},
        {"a duration that is not finite counts as none", "[0:05] x", std::numeric_limits<double>::infinity(),
            "1\n00:00:05,000 --> 00:00:07,083\nx\n"},
        {"hours above 99", "[99:59:59] x", std::nullopt, "1\n99:59:59,000 --> 100:00:01,083\nx\n"},
        {"the empty transcript", "", 10.0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Subtitles::srt(c.text, c.duration), c.expected) << c.name;
}

TEST(Subtitles, LongCuesAreCutIntoGaplessPieces)
{
    // 20 words of 9 characters: 200 characters with the spaces.
    const std::string text = repeated("abcdefghi ", 19) + "abcdefghi";
    ASSERT_EQ(text.size(), 199u);
    const auto pieces = Subtitles::chunks(text);
    // Eight, eight and four words make 79, 79 and 39 characters; the two spaces at the cuts
    // disappear.
    ASSERT_EQ(pieces.size(), 3u);
    for (const auto& piece : pieces) EXPECT_LE(piece.size(), 84u);
    EXPECT_EQ(pieces[0].size(), 79u); // eight words; a ninth would make 89
    // A word longer than the limit of 84 is kept whole instead of being cut inside.
    EXPECT_EQ(Subtitles::chunks("  a  " + repeated("y", 90) + " b"), (Lines{"a", repeated("y", 90), "b"}));

    const auto srt = Subtitles::srt("[0:00] " + text, std::nullopt);
    // Span min(199 / 12 + 2, 6) = 6 s, shared 79 : 79 : 39.
    EXPECT_EQ(srt, "1\n00:00:00,000 --> 00:00:02,406\n" + pieces[0] + "\n\n2\n00:00:02,406 --> 00:00:04,812\n" + pieces[1]
            + "\n\n3\n00:00:04,812 --> 00:00:06,000\n" + pieces[2] + "\n");
}

TEST(Subtitles, FFmpegReadsTheSameCuesBack)
{
    // Twelve paragraphs 30 seconds apart, from 0:00 to 5:30, growing from 3 to 102 words, so both
    // single cues and cues cut into pieces occur.
    Lines paragraphs;
    for (int i = 0; i < 12; ++i)
        paragraphs.push_back("[" + std::to_string(i / 2) + ":" + (i % 2 ? "30" : "00") + "] Speaker 1: " + repeated("word ", 3 + 9 * i));
    const std::string srt = Subtitles::srt(transcript(paragraphs), 400.0);
    TemporaryFolder folder;
    const auto file = folder / "cues.srt";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffprobe opens it.
    std::ofstream(file) << srt;

    std::string output;
    // The options leave one row per cue, "start,duration" in seconds. Output may arrive in pieces
    // of any size, so it is collected whole and parsed after the program ends.
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0",
                  file.string()},
                  [&](const char* bytes, std::size_t count) { output.append(bytes, count); }),
        0);
    // Our own cue times, in order, from the blocks' time lines.
    std::vector<std::pair<double, double>> ours;
    // A time such as "00:00:07,417" has 12 characters, so the start lies 12 before the arrow and
    // the end 5 after it, past the arrow and its spaces. The fixed offsets hold for two-digit
    // hours, which these cues stay within.
    for (std::size_t at = srt.find(" --> "); at != std::string::npos; at = srt.find(" --> ", at + 1)) {
        const auto seconds = [&](std::size_t from) {
            return std::stod(srt.substr(from, 2)) * 3600 + std::stod(srt.substr(from + 3, 2)) * 60
                + std::stod(srt.substr(from + 6, 2)) + std::stod(srt.substr(from + 9, 3)) / 1000;
        };
        ours.emplace_back(seconds(at - 12), seconds(at + 5));
    }
    std::vector<std::pair<double, double>> theirs;
    std::size_t from = 0;
    while (from < output.size()) {
        const auto end = output.find('\n', from);
        const auto row = output.substr(from, end - from);
        if (const auto comma = row.find(','); comma != std::string::npos) {
            // ffprobe reports a duration, so the end is the start plus that.
            const double start = std::stod(row.substr(0, comma));
            theirs.emplace_back(start, start + std::stod(row.substr(comma + 1)));
        }
        // A last row without a line break ends the loop as well.
        from = end == std::string::npos ? output.size() : end + 1;
    }
    // The loop below indexes both lists, so a different count must stop here.
    ASSERT_EQ(theirs.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        // SRT times are whole milliseconds; one of rounding is allowed, with a little room for
        // floating point.
        EXPECT_NEAR(theirs[i].first, ours[i].first, 0.0011) << i;
        EXPECT_NEAR(theirs[i].second, ours[i].second, 0.0011) << i;
    }
}
