/*
 * Checks how a long text is cut into chunks that fit a token budget, with an optional overlap
 * repeated from the chunk before. Tests with hand-sized inputs compare exact bodies, while those
 * with long or mixed inputs pass their results to expectSound, which checks the rules that hold
 * for any text. Sizes in the inputs follow from the estimate used here: four code points to a
 * token, rounded up. Strict mode keeps section edges as chunk edges; packed mode may join across
 * them.
 */
#include "BrevitorKit/Summary/Chunker.h"

#include "BrevitorKit/Models/LLMBackend.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "BrevitorKit/Summary/TokenEstimate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

using Mode = Chunker::Mode;

// The extremes make the budget arithmetic leave the 64-bit range unless it is checked first.
constexpr auto int64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto int64Min = std::numeric_limits<std::int64_t>::min();

// A paragraph of `count` short sentences, about 5.5 tokens each, ending in a blank line.
std::string paragraph(char tag, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += std::string("Item ") + tag + std::to_string(i) + " says a thing. ";
    return text + "\n\n";
}

// Leaves the overlaps out, since they repeat text that the previous body already holds.
std::string joinedBodies(const std::vector<Chunk>& chunks)
{
    std::string text;
    for (const auto& chunk : chunks) text += chunk.body;
    return text;
}

// Lets a test compare all cuts at once, without spelling out indexes and overlaps.
std::vector<std::string> bodies(const std::vector<Chunk>& chunks)
{
    std::vector<std::string> result;
    for (const auto& chunk : chunks) result.push_back(chunk.body);
    return result;
}

// What every result must hold: numbered in order, bodies covering the text, and each overlap the
// longest run of whole trailing sentences of the previous body within the overlap limit.
void expectSound(const Chunker& chunker, const std::string& text, const std::vector<Chunk>& chunks)
{
    // Compares bytes, so ill-formed input and white space must come through unchanged.
    EXPECT_EQ(joinedBodies(chunks), text);
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE("chunk " + std::to_string(i));
        EXPECT_EQ(chunks[i].index, static_cast<std::int64_t>(i));
        EXPECT_FALSE(chunks[i].body.empty());
        // The first chunk has nothing before it to repeat, and a limit of 0 turns overlaps off.
        if (i == 0 || chunker.overlapTokens() == 0) {
            EXPECT_EQ(chunks[i].overlap, "");
            continue;
        }
        const std::string& previous = chunks[i - 1].body;
        const std::string& overlap = chunks[i].overlap;
        // Guards the unsigned subtraction below, which would wrap for an overlap longer than the
        // body. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_LE(overlap.size(), previous.size());
        const std::size_t from = previous.size() - overlap.size();
        EXPECT_EQ(previous.substr(from), overlap);
        EXPECT_LE(TokenEstimate::tokens(overlap), chunker.overlapTokens());
        const auto starts = UnicodeText::sentenceStarts(previous);
        // Finds the overlap's first sentence among the starts of the previous body. An overlap
        // that begins mid-sentence has no entry here.
        const auto at = std::find(starts.begin(), starts.end(), from);
        if (!overlap.empty()) {
            ASSERT_NE(at, starts.end()) << "the overlap does not start at a sentence";
        }
        // One more sentence would not fit.
        const auto before = overlap.empty() ? starts.end() : at;
        // If the overlap already begins at the first sentence, the whole body is carried and
        // nothing longer exists. Otherwise the text from one sentence earlier must exceed the
        // limit. With starts 0, 30 and 60 and an overlap from 60, the text from 30 has to be too
        // long. For an empty overlap, the last sentence alone has to be.
        if (before != starts.begin()) {
            const std::size_t longer = *std::prev(before);
            EXPECT_GT(TokenEstimate::tokens(std::string_view(previous).substr(longer)), chunker.overlapTokens());
        }
    }
}

TEST(Chunker, Limits)
{
    struct Case {
        std::int64_t budget;
        std::int64_t overlap;
        bool accepted;
    };
    // The budget less the overlap must leave at least 64 tokens: 164 - 100 is just enough, 163 -
    // 100 is one short. A negative overlap is refused although it would enlarge the body. In the
    // last case the subtraction would pass int64Min, so a wrapped result must not be taken for a
    // large budget.
    const std::vector<Case> cases = {
        {164, 100, true},
        {163, 100, false},
        {64, 0, true},
        {63, 0, false},
        {1000, -1, false},
        {int64Max, 0, true},
        {int64Min, 0, false},
        {100, int64Max, false},
        {int64Min + 10, 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.budget) + " / " + std::to_string(c.overlap));
        if (c.accepted) {
            const Chunker chunker(c.budget, c.overlap, Mode::packed);
            EXPECT_EQ(chunker.bodyBudget(), c.budget - c.overlap);
        } else {
            EXPECT_THROW(Chunker(c.budget, c.overlap, Mode::packed), std::invalid_argument);
        }
    }
}

// A backend with a set context size that counts how often the size is asked for. Its complete()
// returns an empty response, as building a chunker needs no model output.
class FixedContextBackend : public LLMBackend {
public:
    explicit FixedContextBackend(std::int64_t context) : context_(context) {}
    std::string name() const override { return "fixed"; }
    std::int64_t contextTokens() const override
    {
        ++reads;
        return context_;
    }
    LLMResponse complete(const LLMRequest&, std::stop_token) override { return {}; }

    // Mutable because contextTokens() is const yet has to count.
    mutable int reads = 0;

private:
    std::int64_t context_;
};

TEST(Chunker, BudgetFromBackend)
{
    struct Case {
        std::int64_t context;
        std::int64_t reserved;
        std::optional<std::int64_t> budget;
    };
    // The budget is the context less the reserve, capped at 90000: 8192 - 1024 gives 7168, while
    // 200000 - 1024 is cut to the cap. 1087 leaves 63 and is refused. The last two cases would
    // overflow in a plain subtraction, one downwards and one upwards.
    const std::vector<Case> cases = {
        {8192, 1024, 7168},
        {200000, 1024, 90000},
        {1088, 1024, 64},
        {1087, 1024, std::nullopt},
        {500, 1024, std::nullopt},
        {int64Min, 1024, std::nullopt},
        {int64Max, -1024, 90000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.context) + " - " + std::to_string(c.reserved));
        const FixedContextBackend backend(c.context);
        if (c.budget) {
            const Chunker chunker(backend, c.reserved, Chunker::defaultMaxChunkTokens, 0, Mode::strict);
            EXPECT_EQ(chunker.budgetTokens(), *c.budget);
            EXPECT_EQ(chunker.overlapTokens(), 0);
            EXPECT_EQ(chunker.mode(), Mode::strict);
        } else {
            EXPECT_THROW(Chunker(backend, c.reserved, Chunker::defaultMaxChunkTokens, 0, Mode::strict),
                std::invalid_argument);
        }
        // Holds for both branches: the size is read once, even when the constructor then throws.
        EXPECT_EQ(backend.reads, 1);
    }
    // The overlap counts against the derived budget too.
    EXPECT_THROW(Chunker(FixedContextBackend(1200), 1024, Chunker::defaultMaxChunkTokens, 113, Mode::packed),
        std::invalid_argument);
}

TEST(Chunker, EmptyTextGivesNoChunks)
{
    // No chunk at all, rather than one with an empty body.
    for (const auto mode : Chunker::allModes) EXPECT_TRUE(Chunker(164, 100, mode).chunks("").empty());
}

TEST(Chunker, TextWithinBudgetIsOneChunkUnchanged)
{
    // 64 characters, so 16 tokens. It has two headings, yet even strict mode does not cut a text
    // that fits.
    const std::string text = "# Title\nFirst sentence. Second one.\n\n## More\n  Indented line.\n\n\n";
    for (const auto mode : Chunker::allModes) {
        const auto chunks = Chunker(164, 100, mode).chunks(text);
        EXPECT_EQ(chunks, (std::vector<Chunk>{{.index = 0, .overlap = "", .body = text}}));
    }
    // White space alone is kept.
    EXPECT_EQ(Chunker(64, 0, Mode::strict).chunks(" \n\n ").size(), 1u);
}

TEST(Chunker, SectionsCutAtHeadingsIncludingOneAtTheStart)
{
    // Two sections of 60 tokens each against a body budget of 100.
    const std::string one = "# One\n" + std::string(232, 'x') + "\n\n";
    const std::string two = "## Two\n" + std::string(233, 'y');
    // Together the sections come to 120 tokens, so a cut is needed. Checking the sizes first makes
    // a changed estimate fail here and not as a puzzling difference in the cuts.
    ASSERT_EQ(TokenEstimate::tokens(one), 60);
    ASSERT_EQ(TokenEstimate::tokens(two), 60);
    for (const auto mode : Chunker::allModes) {
        const auto chunks = Chunker(100, 0, mode).chunks(one + two);
        EXPECT_EQ(bodies(chunks), (std::vector<std::string>{one, two}));
    }
}

TEST(Chunker, BalancesPiecesIntoEqualChunks)
{
    // Ten paragraphs of 10 tokens against a body budget of 80: greedy packing would give 8 + 2,
    // balancing gives 5 + 5.
    std::vector<std::string> paragraphs;
    // 38 letters and two line breaks make 40 characters, or 10 tokens. The loop stops before j,
    // giving nine paragraphs; the tenth ends the text without a blank line and has 40 letters
    // instead.
    for (char tag = 'a'; tag < 'j'; ++tag) paragraphs.push_back(std::string(38, tag) + "\n\n");
    paragraphs.push_back(std::string(40, 'j'));
    std::string first, second;
    for (int i = 0; i < 5; ++i) first += paragraphs[i];
    for (int i = 5; i < 10; ++i) second += paragraphs[i];
    for (const auto mode : Chunker::allModes) {
        const auto chunks = Chunker(80, 0, mode).chunks(first + second);
        EXPECT_EQ(bodies(chunks), (std::vector<std::string>{first, second}));
    }
}

TEST(Chunker, StrictKeepsSectionEdgesPackedMayCrossThem)
{
    // Body budget 100: a small section, one of three 50-token paragraphs, another small one.
    const std::string a = "# A\n" + std::string(112, 'a') + "\n\n";
    const std::string b1 = "# B\n" + std::string(194, 'b') + "\n\n";
    const std::string b2 = std::string(198, 'c') + "\n\n";
    const std::string b3 = std::string(198, 'd') + "\n\n";
    const std::string c = "# C\n" + std::string(116, 'e');
    const std::string text = a + b1 + b2 + b3 + c;

    // Sizes are 30, 50, 50, 50 and 30 tokens. Section B needs two chunks. Cutting it before or
    // after b2 gives the same sizes, 100 and 50, and the expected result puts the fuller chunk
    // first.
    const auto strict = Chunker(100, 0, Mode::strict).chunks(text);
    EXPECT_EQ(bodies(strict), (std::vector<std::string>{a, b1 + b2, b3, c}));

    // The text is 210 tokens, so at least three chunks are needed. This cut gives 80, 50 and 80;
    // others with three chunks, such as a, b1 + b2, b3 + c, contain one of 100.
    const auto packed = Chunker(100, 0, Mode::packed).chunks(text);
    EXPECT_EQ(bodies(packed), (std::vector<std::string>{a + b1, b2, b3 + c}));
}

TEST(Chunker, FinerLevelsDownToCharacterRuns)
{
    // No headings or blank lines: one long paragraph cut at sentences.
    const std::string sentences = paragraph('s', 40);
    // No sentence ends either: runs of 64 user-perceived characters.
    const std::string run = std::string(1000, 'r');
    for (const auto mode : Chunker::allModes) {
        const Chunker chunker(64, 0, mode);
        const auto bySentence = chunker.chunks(sentences);
        expectSound(chunker, sentences, bySentence);
        EXPECT_GT(bySentence.size(), 1u);
        for (const auto& chunk : bySentence) {
            EXPECT_LE(TokenEstimate::tokens(chunk.body), 64);
            // Shows that the cut fell on the start of a sentence and that the space after the
            // previous one stayed behind.
            EXPECT_TRUE(chunk.body.starts_with("Item")) << chunk.body;
        }
        const auto byRun = chunker.chunks(run);
        expectSound(chunker, run, byRun);
        // Each letter is one byte, so the byte offset is also the character count, and every chunk
        // has to start at a multiple of 64.
        std::size_t offset = 0;
        for (const auto& chunk : byRun) {
            EXPECT_EQ(offset % 64, 0u);
            offset += chunk.body.size();
        }
    }
}

TEST(Chunker, OversizedCharacterRunStaysOneChunk)
{
    // 64 characters of a letter with seven combining marks each: 128 tokens against a budget of 64.
    std::string heavy;
    // A letter with its marks is eight code points but one user-perceived character. The 64 of
    // them are thus a single run, which is not cut further, and 64 * 8 / 4 gives the 128 tokens.
    for (int i = 0; i < 64; ++i) {
        heavy += "a";
        for (int mark = 0; mark < 7; ++mark) heavy += "\u0301";
    }
    ASSERT_EQ(UnicodeText::characterCount(heavy), 64u);
    const std::string light(64, 'b');
    for (const auto mode : Chunker::allModes) {
        const auto chunks = Chunker(64, 0, mode).chunks(heavy + light);
        // The light run is not added to the chunk that is already over budget.
        EXPECT_EQ(bodies(chunks), (std::vector<std::string>{heavy, light}));
        EXPECT_EQ(TokenEstimate::tokens(chunks.at(0).body), 128);
    }
}

TEST(Chunker, ParagraphCutAfterAVeryLongBlankRun)
{
    // The blank lines and the 700,000 spaces after them stay with the piece before.
    const std::string text = "A.\n\n" + std::string(700'000, ' ') + "B.";
    const Chunker chunker(10000, 0, Mode::strict);
    const auto chunks = chunker.chunks(text);
    expectSound(chunker, text, chunks);
    ASSERT_GT(chunks.size(), 1u);
    // Compares inside EXPECT_TRUE and reports only the size, since EXPECT_EQ would print a body
    // that may be very long.
    EXPECT_TRUE(chunks.back().body == "B.") << "the last chunk has " << chunks.back().body.size() << " bytes";
}

TEST(Chunker, OversizedPieceLeavesTheOtherChunksWithinBudget)
{
    // One grapheme with a thousand combining marks (251 tokens), and a run of 64 characters of
    // seven marks each (128 tokens), between ordinary sections, alone or inside a long line.
    std::string grapheme = "a";
    for (int mark = 0; mark < 1000; ++mark) grapheme += "\u0301";
    std::string run;
    for (int i = 0; i < 64; ++i) run += "e\u0301\u0301\u0301\u0301\u0301\u0301\u0301";
    const std::string before = "# One\n" + paragraph('a', 20) + paragraph('b', 7);
    const std::string after = "# Three\n" + paragraph('c', 13) + paragraph('d', 30);
    struct Case {
        std::string name;
        std::string heavy;
        std::string text;
    };
    // The line cases surround the heavy piece with 500 letters on each side. As 500 is not a
    // multiple of 64, the piece does not line up with the runs, and a heavy run of 64 characters
    // can be split between two of them.
    const std::vector<Case> cases = {
        {"grapheme alone", grapheme, before + grapheme + "\n\n" + after},
        {"grapheme in a line", grapheme, before + "# Two\n" + std::string(500, 'x') + grapheme + std::string(500, 'y') + "\n\n" + after},
        {"run alone", run, before + run + "\n\n" + after},
        {"run in a line", run, before + "# Two\n" + std::string(500, 'x') + run + std::string(500, 'y') + "\n\n" + after},
    };
    for (const auto mode : Chunker::allModes) {
        const Chunker chunker(64, 0, mode);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (mode == Mode::strict ? ", strict" : ", packed"));
            const auto chunks = chunker.chunks(c.text);
            expectSound(chunker, c.text, chunks);
            int oversized = 0;
            for (const auto& chunk : chunks) {
                const auto tokens = TokenEstimate::tokens(chunk.body);
                if (tokens <= 64) continue;
                // Only the run of 64 characters that holds the heavy piece may stay over the budget.
                ++oversized;
                // Looks for the first 40 bytes only, because the chunk may hold just part of the
                // heavy run.
                EXPECT_NE(chunk.body.find(c.heavy.substr(0, 40)), std::string::npos);
                EXPECT_LE(UnicodeText::characterCount(chunk.body), 64u) << tokens << " tokens";
            }
            // Exactly one chunk may be over budget, so the heavy piece must not drag its
            // neighbours over with it.
            EXPECT_EQ(oversized, 1);
        }
    }
}

TEST(Chunker, OverlapIsTrailingWholeSentences)
{
    // Sections of about 60 tokens; body budget 100, overlap up to 20 tokens.
    const std::string one = "# One\n" + std::string(100, 'o') + ". The first point is made here. A second point follows it. "
        "Then a third one. Here is the fourth. And the fifth. Last of all the sixth.\n\n";
    const std::string two = "# Two\n" + std::string(100, 't')
        + ". A sentence that is too long to be carried over as overlap, going on and on and on.\n";
    const std::string three = "# Three\n" + std::string(200, 'x');
    // 120 less an overlap of 20 leaves the body budget of 100.
    const Chunker chunker(120, 20, Mode::strict);
    const std::string text = one + two + one + three;
    const auto chunks = chunker.chunks(text);
    ASSERT_EQ(bodies(chunks), (std::vector<std::string>{one, two, one, three}));
    expectSound(chunker, text, chunks);
    // These four sentences are 77 characters, or 20 tokens, which just fits. With the one before
    // them they would be 104 characters, or 26 tokens.
    EXPECT_EQ(chunks[1].overlap, "Then a third one. Here is the fourth. And the fifth. Last of all the sixth.\n\n");
    // The last sentence of two, with its line break, is 83 characters or 21 tokens. A sentence is
    // not cut to fit, so nothing is carried over.
    EXPECT_EQ(chunks[2].overlap, "");
}

TEST(Chunker, OverlapIsWholeBodyWhenItFitsAndNeverRepeatsAnOverlap)
{
    // Strict mode keeps the tiny middle section a chunk of its own between two oversized ones.
    const std::string text = "# One\n" + paragraph('a', 11) + paragraph('b', 11) + "# Two\nA tiny section.\n\n# Three\n"
        + paragraph('c', 11) + paragraph('d', 11);
    const Chunker chunker(120, 20, Mode::strict);
    const auto chunks = chunker.chunks(text);
    expectSound(chunker, text, chunks);
    const auto tiny = std::find_if(chunks.begin(), chunks.end(), [](const Chunk& c) { return c.body.starts_with("# Two"); });
    ASSERT_NE(tiny, chunks.end());
    // Makes sure there is a following chunk before tiny + 1 is dereferenced.
    ASSERT_NE(tiny + 1, chunks.end());
    EXPECT_EQ(tiny->body, "# Two\nA tiny section.\n\n");
    EXPECT_FALSE(tiny->overlap.empty());
    // The tiny body is 6 tokens and fits whole. Although 14 tokens remain, the overlap does not
    // reach back into the text that tiny itself repeats.
    EXPECT_EQ((tiny + 1)->overlap, tiny->body);
}

TEST(Chunker, LargeOverlapOfManySentences)
{
    // Two bodies of half a million one-token sentences each, with overlaps of hundreds of thousands of them.
    std::string text;
    text.reserve(4'000'000);
    // Four characters make each sentence one token, so a limit of n tokens is 4 * n bytes: a limit
    // of 3 carries the last 12.
    for (int i = 0; i < 1'000'000; ++i) text += "Hi. ";
    for (const std::int64_t overlap : {500'000, 400'000, 3}) {
        SCOPED_TRACE(overlap);
        // Adding the overlap to the total keeps the body budget at 500,000 for all three limits,
        // so the two bodies stay the same. With the largest limit, the overlap is the whole first
        // body.
        const Chunker chunker(overlap + 500'000, overlap, Mode::packed);
        const auto chunks = chunker.chunks(text);
        ASSERT_EQ(chunks.size(), 2u);
        ASSERT_EQ(chunks[0].body.size(), 2'000'000u);
        EXPECT_TRUE(chunks[1].overlap == chunks[0].body.substr(chunks[0].body.size() - 4 * overlap))
            << chunks[1].overlap.size() << " bytes";
    }
}

TEST(Chunker, OverlapsOfMixedTexts)
{
    // Line breaks of every kind, long lines and short ones, around the reach of the overlap limit.
    const std::vector<std::string> parts = {"\n", "\r\n", "\r", "\n\n", "word ", "more words here ", "Done. ", "Why? ", "etc. and ",
        "Mr. Smith ", "\"Quoted.\" ", "(Paren.) ", "\u2028", "\u2029", "\u0085", "\u00a0", "é", "\u0301",
        "日本語。", "Кириллица. ", "1.5 ", "\xff", "\xe3\x81", std::string(70, 'x')};
    // A fixed seed gives the same texts on every run, so the number in the trace is enough to
    // reproduce a failure.
    std::uint32_t seed = 99;
    for (int t = 0; t < 60; ++t) {
        std::string text;
        for (int i = 0; i < 40 + 7 * t; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // The upper bits choose the part, since the low bits of such a generator repeat in
            // short cycles. Parts can join across their edges: a combining mark attaches to the
            // letter before it, and a carriage return may meet a line feed.
            text += parts[(seed >> 16) % parts.size()];
        }
        for (const auto mode : Chunker::allModes) {
            // The body budgets are 64, the smallest allowed, then 70 and 197. A limit of 3 tokens
            // holds 12 characters, so many sentences are too long to be carried.
            for (const auto& [budget, overlap] : {std::pair{80, 16}, std::pair{130, 60}, std::pair{200, 3}}) {
                SCOPED_TRACE(std::to_string(t) + ": " + std::to_string(budget) + " / " + std::to_string(overlap));
                const Chunker chunker(budget, overlap, mode);
                expectSound(chunker, text, chunker.chunks(text));
            }
        }
    }
}

TEST(Chunker, LongerTextsHoldTogether)
{
    std::string text;
    for (int section = 0; section < 12; ++section) {
        text += "## Part " + std::to_string(section) + "\n";
        // Sections have one to five paragraphs of 3, 7, 11, 15 and 19 sentences, so small and
        // oversized sections alternate.
        for (int p = 0; p < section % 5 + 1; ++p) text += paragraph(static_cast<char>('a' + p), 3 + 4 * p);
    }
    // The 700 dashes have no sentence end between them, which forces cuts at character runs next
    // to ordinary prose.
    text += std::string(700, '-') + " Кириллица и 日本語のテキスト. Ende.";
    // Ill-formed bytes read as replacement characters and are kept as they are.
    text += " \xff\xfe broken. \n\n## \xe6\x97";
    for (const auto mode : Chunker::allModes) {
        // The first pair has no overlap and the smallest body budget, 64; the others leave 80 and
        // 500 for the body.
        for (const auto& [budget, overlap] : {std::pair{64, 0}, std::pair{120, 40}, std::pair{600, 100}}) {
            SCOPED_TRACE(std::to_string(budget) + " / " + std::to_string(overlap));
            const Chunker chunker(budget, overlap, mode);
            const auto chunks = chunker.chunks(text);
            expectSound(chunker, text, chunks);
        }
    }
}

} // namespace
