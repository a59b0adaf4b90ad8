/*
 * Checks how a document is cut down to the lines that help answer a question within a token
 * budget. Lines are grouped into windows of at most 600 tokens unless one line alone is larger,
 * windows are scored by the question's rarer words, and the chosen lines come back in document
 * order with an ellipsis where some between them were left out. The whole path is tested through
 * passages(), then the stages alone. Test lines use a dense script at one token per character,
 * which keeps the sums easy.
 */
#include "BrevitorKit/History/AskContext.h"

#include "BrevitorKit/Summary/TokenEstimate.h"
#include "support/GeneratedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;

namespace {

using Lines = std::vector<std::string>;

using BrevitorKit::Testing::repeated;

// A line of about 300 tokens (dense script), so that no two lines share a window, ending in a word.
std::string line(std::string_view word) { return repeated("\xE5\xAD\x97", 300) + " " + std::string(word); }

std::string documentOf(const Lines& lines)
{
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Adds up the lines one by one, so a budget made from it fits exactly those lines. The ellipsis is
// not charged against it, as the zebra case shows.
std::int64_t tokens(const Lines& lines)
{
    std::int64_t total = 0;
    for (const auto& l : lines) total += TokenEstimate::tokens(l);
    return total;
}

const std::string ellipsis = "\xE2\x80\xA6";

} // namespace

TEST(AskContext, PassagesTable)
{
    Lines eight;
    for (int i = 0; i < 8; ++i) eight.push_back(line(i == 2 || i == 3 || i == 7 ? "zebra" : "horse" + std::to_string(i)));
    const std::string oversized = repeated("\xE5\xAD\x97", 700);
    const Lines withOversized = {line("a"), line("b"), oversized, line("c")};

    struct Case {
        const char* name;
        std::string document;
        std::string question;
        std::int64_t budget;
        Lines expected;
    };
    // In the stop-word case a and b are taken, the 700-token line no longer fits and c still does,
    // so one line too big does not end the search. In the zebra case no ellipsis stands between
    // the neighbours 2 and 3, nor before 2 although 0 and 1 are missing. The extreme budgets would
    // expose overflow in the sums.
    const std::vector<Case> cases = {
        {"everything fits, even with an empty question", "  one \t\r\n\r\n   \n two\x0b\xE2\x80\xA8three\r\n", "", 100,
            {"one", "two", "three"}},
        {"an empty document", "", "anything", 0, {}},
        {"stop words only: document order, skipping what does not fit", documentOf(withOversized),
            "What did they say about it?", tokens({line("a"), line("b"), line("c")}),
            {line("a"), line("b"), ellipsis, line("c")}},
        {"windows 2, 3 and 7 with the mark", documentOf(eight), "Where is the ZEBRA?",
            tokens({eight[2], eight[3], eight[7]}), {eight[2], eight[3], ellipsis, eight[7]}},
        {"an oversized line above the budget is never chosen", documentOf({oversized}), "", 600, {}},
        {"a budget of 0", documentOf(eight), "zebra", 0, {}},
        {"a negative budget", documentOf(eight), "zebra", -5, {}},
        {"the largest budget takes everything", documentOf(eight), "zebra", std::numeric_limits<std::int64_t>::max(),
            eight},
        {"the smallest budget takes nothing", documentOf(eight), "zebra", std::numeric_limits<std::int64_t>::min(), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(AskContext::passages(c.document, c.question, c.budget), c.expected) << c.name;
}

TEST(AskContext, WordsFollowLetterCaseAccentsAndPunctuation)
{
    using AskContext::words;
    EXPECT_EQ(words("Well-known CAFÉ, café; 3rd x"), (Lines{"well", "known", "café", "café", "3rd", "x"}));
    // An accent written as a combining mark stays with its letter, and matches only itself.
    EXPECT_EQ(words("Cafe\xCC\x81 cafe"), (Lines{"cafe\xCC\x81", "cafe"}));
    // A combining mark without a letter starts no word. The literal is read only up to its zero
    // byte, so "byte" never arrives; the next check gives a length to get the zero byte through,
    // and there it separates words.
    EXPECT_EQ(words("\xCC\x81 lone mark, \xff bad\0byte"), (Lines{"lone", "mark", "bad"}));
    EXPECT_EQ(words(std::string("a\0b", 3)), (Lines{"a", "b"}));
    EXPECT_EQ(words(""), Lines{});
}

TEST(AskContext, WindowsHoldAtMost600Tokens)
{
    const std::string hundred = repeated("\xE5\xAD\x97", 100);
    const std::string big = repeated("\xE5\xAD\x97", 650);
    ASSERT_EQ(TokenEstimate::tokens(hundred), 100);
    // Six lines make 600, so the seventh opens a new window. The 650-token line cannot join it,
    // and the last line cannot join the 650.
    const Lines lines = {hundred, hundred, hundred, hundred, hundred, hundred, hundred, big, hundred};
    const auto windows = AskContext::windows(lines);
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].size(), 6u); // 600 exactly
    EXPECT_EQ(windows[1], (Lines{hundred}));
    EXPECT_EQ(windows[2], (Lines{big})); // alone, being over 600
    EXPECT_EQ(windows[3], (Lines{hundred}));
    EXPECT_TRUE(AskContext::windows({}).empty());
}

TEST(AskContext, ScoresAreTheRareQuestionWordsWeights)
{
    const Lines windows = {"alpha beta", "beta gamma gamma", "gamma delta", "gamma"};
    // "the" is a stop word, "xy" too short, "zeta" in no window; "gamma" is in three of four.
    const auto scores = AskContext::score(windows, "The BETA, delta, gamma xy zeta beta?");
    const double n = 4;
    // The weight is ln((N + 1) / (windows holding the word + 0.5)): beta is in two of four, ln(5 /
    // 2.5) = 0.69, and gamma in three, ln(5 / 3.5) = 0.36. Repeats count once, both beta in the
    // question and gamma in the second window.
    const double beta = std::log((n + 1) / 2.5), delta = std::log((n + 1) / 1.5), gamma = std::log((n + 1) / 3.5);
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_DOUBLE_EQ(scores[0], beta);
    EXPECT_DOUBLE_EQ(scores[1], beta + gamma);
    EXPECT_DOUBLE_EQ(scores[2], gamma + delta);
    EXPECT_DOUBLE_EQ(scores[3], gamma);

    // A word in every window weighs ln((N + 1) / (N + 0.5)): small, but above 0.
    const auto everywhere = AskContext::score({"common a", "common b"}, "common");
    EXPECT_DOUBLE_EQ(everywhere[0], std::log(3 / 2.5));
    EXPECT_GT(everywhere[1], 0);
    EXPECT_EQ(AskContext::score({"a b", "c"}, "what did they say"), (std::vector<double>{0, 0}));
}

TEST(AskContext, HostileInputEndsInAResult)
{
    const std::string longLine(10 << 20, 'a');
    // A single 10 MiB line is over the budget by itself and is left out whole, not cut to fit.
    EXPECT_EQ(AskContext::passages(longLine, "a", AskContext::budgetTokens), Lines{});
    EXPECT_EQ(AskContext::passages("\n\n  \n\t", "", 0), Lines{});
    EXPECT_EQ(AskContext::passages("caf\xe9 au lait", "caf\xe9", 100), Lines{"caf\xe9 au lait"});
    Lines eight;
    for (int i = 0; i < 8; ++i) eight.push_back(line("w" + std::to_string(i)));
    const std::string question(100 << 10, 'q');
    // The long question word matches nothing, so the scores tie at 0 and document order gives the
    // first line, which uses up the budget.
    EXPECT_EQ(AskContext::passages(documentOf(eight), question, tokens({eight[0]})), Lines {eight[0]});
}
