/*
 * Checks how a text is scored against the accepted answers to questions. Text and answers are
 * first brought to one normal form, in which case, marks, width and most punctuation no longer
 * matter; an answer then counts if its normal form stands in that of the text as whole words, or
 * anywhere within a run of Chinese or Japanese script. tally adds these results up for each kind
 * of question. The normal form decides what matches, so a change to it can move the results of the
 * later tests too.
 */
#include "BrevitorKit/Eval/MediaEvalScoring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;
using namespace BrevitorKit::MediaEvalScoring;
using QuestionKind = BrevitorKit::MediaEvalQuestion::Kind;

namespace {

TEST(MediaEvalScoring, NormalFormsOfTexts)
{
    // The dollar sign is kept as a word of its own, while other currency signs become spaces. A
    // comma is dropped in "1,2345", since three digits follow it, but turns into a space in "3,5"
    // and "12,34". Some literals are split after a hex escape because \x takes in every hex digit
    // that follows and would swallow the next letter.
    const struct {
        std::string text;
        std::string normal;
    } cases[] = {
        {"Café au LAIT!", "cafe au lait"},
        {"It cost $1,500.75.", "it cost $ 1500.75"},
        {"$", "$"},
        {"$$5", "$ $ 5"},
        {"€20", "20"},
        {"£3 and ¥4", "3 and 4"},
        // Thousands separators go only between a digit and three more.
        {"1\u00A0000", "1000"},
        {"1\u202F000", "1000"},
        {"1,000,000", "1000000"},
        {"1,2345", "12345"},
        {"1 000", "1 000"},
        {"1\u2009000 and 1'000", "1 000 and 1 000"},
        {"3,5 and 12,34 and ,000", "3 5 and 12 34 and 000"},
        {"a\u00A0b", "a b"},
        {"\u0967,\u0968\u0969\u096A", "\u0967\u0968\u0969\u096A"},
        {"\u0661\u066C\u0660\u0660\u0660", "\u0661 \u0660\u0660\u0660"},
        // Decimal points between digits stay; other full stops are spaces.
        {"U.S.A.", "u s a"},
        {"3.14", "3.14"},
        {"1.000,5", "1.000 5"},
        {"v2.0.1.", "v2.0.1"},
        {"a\x01"
         "b",
            "a.b"},
        {"\x01", "."},
        // Width: full- and half-width forms become ordinary, other compatibility forms stay.
        {"\uFF28\uFF45\uFF4C\uFF4C\uFF4F\u3000\uFF37\uFF4F\uFF52\uFF4C\uFF44\uFF01", "hello world"},
        {"\uFF11\uFF0C\uFF10\uFF10\uFF10\uFF0E\uFF15\uFF04", "1000.5 $"},
        {"\uFF76\uFF9E\uFF77", "\u30AB\u30AD"},
        {"E=mc\u00B2", "e mc\u00B2"},
        // Marks go, kana voicing marks included; scripts that compose are composed again.
        {"e\u0301le\u0300ve na\u00EFve", "eleve naive"},
        {"\u304C\u304E \u30AC", "\u304B\u304D \u30AB"},
        {"\uD55C\uAD6D\uC5B4", "\uD55C\uAD6D\uC5B4"},
        // Full case folding.
        {"STRASSE Straße", "strasse strasse"},
        {"ΣΊΣΥΦΟΣ İstanbul", "σισυφοσ istanbul"},
        {"\u1FB3\u1FBC \u0345", "\u03B1\u03B1"},
        // Line breaks, symbols, ill-formed bytes and encoded surrogates are spaces.
        {"  a\n\tb\r\n—c… ", "a b c"},
        {"a\xFF"
         "b\xED\xA0\x80"
         "c",
            "a b c"},
        {"!?…", ""},
        {"", ""},
    };
    for (const auto& [text, normal] : cases)
        EXPECT_EQ(normalize(text), normal) << text;

    // Thousands of marks on one letter, in an order that would have to be sorted.
    std::string marked = "x";
    // The two marks have different combining classes, so canonical order puts all of one before
    // all of the other. Swapping neighbours into that order would take about 5 billion steps for
    // these 200,000 marks.
    for (int i = 0; i < 200'000; ++i)
        marked += i % 2 ? "\u0316" : "\u0301";
    EXPECT_EQ(normalize(marked + " y"), "x y");
}

TEST(MediaEvalScoring, AnswersStandAsWholeWords)
{
    const auto picture = [](std::vector<std::string> answers) {
        return MediaEvalQuestion {QuestionKind::picture, "What is shown?", std::move(answers)};
    };
    // One matching answer is enough. "$1,500" becomes "$ 1500" and the text "$ 1500.75", whose
    // number is a different word, so it is not found. "3.5" keeps its point while "3,5" falls
    // apart into two words, so these do not match either.
    const struct {
        std::vector<std::string> answers;
        std::string text;
        bool found;
    } cases[] = {
        {{"cat"}, "concatenate", false},
        {{"cat"}, "The CAT, sat.", true},
        {{"cat"}, "cat", true},
        {{"cats"}, "a cat", false},
        {{"New York"}, "they flew to new-york", true},
        {{"new york"}, "a newyork trip", false},
        {{"Café"}, "CAFE\u0301 NOIR", true},
        {{"\uFF43\uFF41\uFF54"}, "a cat", true},
        {{"1,500"}, "It cost 1500 dollars", true},
        {{"$1,500"}, "It cost $1,500.75.", false},
        {{"$1,500.75"}, "It cost $1,500.75.", true},
        {{"3.5"}, "3,5 kg", false},
        {{"dog", "cat"}, "the cat", true},
        // Chinese and Japanese answers match inside a run of their script.
        {{"\u306D\u3053"}, "\u308F\u305F\u3057\u306F\u306D\u3053\u304C\u3059\u304D", true},
        {{"\u30CD\u30B3"}, "\u30AF\u30ED\u30CD\u30B3\u3067\u3059", true},
        {{"\u5317\u4EAC"}, "\u6211\u53BB\u8FC7\u5317\u4EAC\u4E24\u6B21", true},
        {{"\u304B\u304D"}, "\u304C\u304D", true},
        {{"\u5317\u4EAC"}, "\u5357\u4EAC", false},
        // An answer of punctuation only is never found, not even in punctuation.
        {{"!!!", "...", "\u2014"}, "!!! ... \u2014", false},
        {{""}, "", false},
        {{}, "anything", false},
        {{"?", "cat"}, "a cat", true},
    };
    for (const auto& [answers, text, found] : cases) {
        // The loop variable answers hides the function of that name, hence the qualified call.
        EXPECT_EQ(MediaEvalScoring::answers(picture(answers), text), found)
            << (answers.empty() ? "" : answers[0]) << " in " << text;
    }
}

TEST(MediaEvalScoring, TalliesCountEachKind)
{
    const std::vector<MediaEvalQuestion> questions = {
        {QuestionKind::picture, "Which city is on the slide?", {"Lisbon", "Lisboa"}},
        {QuestionKind::picture, "What colour is the car?", {"red"}},
        {QuestionKind::sound, "What does the speaker count to?", {"ten", "10"}},
    };
    const auto text = "The slide names LISBOA; the car is blue. The speaker counts to nine.";
    const auto tallies = tally(questions, text);
    ASSERT_EQ(tallies.size(), 2u);
    EXPECT_EQ(tallies.at(QuestionKind::picture), (Tally {.answered = 1, .asked = 2}));
    EXPECT_EQ(tallies.at(QuestionKind::picture).percent(), 50.0);
    EXPECT_EQ(tallies.at(QuestionKind::sound), (Tally {.answered = 0, .asked = 1}));
    EXPECT_EQ(tallies.at(QuestionKind::sound).percent(), 0.0);
    // Compares addresses, so the loop must bind by reference; with a copy, no question would be
    // taken for the first one. Only that one is answered, through its second answer, "Lisboa".
    for (const auto& question : questions)
        EXPECT_EQ(answers(question, text), &question == &questions[0]) << question.question;

    // A kind without questions has no entry; no questions, no entries.
    const auto pictures = tally({questions[0], questions[1]}, text);
    EXPECT_FALSE(pictures.contains(QuestionKind::sound));
    EXPECT_TRUE(tally({}, text).empty());

    EXPECT_EQ(Tally().percent(), std::nullopt);
    // The comparison is exact, so the order of the operations counts: 100.0 * 1 / 3 may round to a
    // neighbouring double.
    EXPECT_EQ((Tally {.answered = 1, .asked = 3}).percent(), 1.0 / 3.0 * 100);
    EXPECT_EQ((Tally {.answered = 3, .asked = 3}).percent(), 100.0);
}

TEST(MediaEvalScoring, ALongTextIsScoredWhole)
{
    // Megabytes of text, with the answers at its two ends and a thousand questions.
    std::string text = "Lisbon, ";
    for (int i = 0; i < 200'000; ++i)
        text += "word, 1,000 ";
    text += "the end: $1,500.75.";
    std::vector<MediaEvalQuestion> questions;
    // Kinds alternate and the answers repeat every four questions: 0 is a picture and found, 1 a
    // sound and found, 2 and 3 one of each and not found. That gives 250 of 500 for both kinds.
    // The text has about 2.4 MB, so normalizing it anew for each question would mean working
    // through some 2.4 GB.
    for (int i = 0; i < 1000; ++i)
        questions.push_back({i % 2 ? QuestionKind::sound : QuestionKind::picture, "",
            {i % 4 == 0          ? "lisbon"
                    : i % 4 == 1 ? "$1500.75"
                                 : "porto"}});
    const auto tallies = tally(questions, text);
    EXPECT_EQ(tallies.at(QuestionKind::picture), (Tally {.answered = 250, .asked = 500}));
    EXPECT_EQ(tallies.at(QuestionKind::sound), (Tally {.answered = 250, .asked = 500}));
    EXPECT_TRUE(normalize(text).starts_with("lisbon word 1000 word"));
}

} // namespace
