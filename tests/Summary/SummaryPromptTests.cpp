#include "BrevitorKit/Summary/SummaryPrompt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace BrevitorKit;

namespace {

const std::string rules =
    R"~(Use only what the text says. Keep names, numbers and dates exact. If the text corrects or updates an earlier figure, date or decision, give the corrected version. Name speakers as "Shown:" lines do. Write in the same language as the text.)~";

struct StyleTexts {
    SummaryStyle style;
    std::string system;
    std::string heading;
    std::string mapLead;
    std::string source;
    std::string reduceSystemLead;
    std::string mergeLead;
    std::string finalLead;
};

const std::string documentMapLead =
    R"~(You take notes on one part of a longer document. Another step will combine the notes from every part, so record the facts, names, numbers, dates, decisions and arguments in this part, in order, as compact prose. If this part corrects something said earlier, say so. Include only what this part says. Don't add an introduction or conclusion.)~";
const std::string documentReduceSystemLead =
    R"~(You merge notes taken on consecutive parts of one document into a single set of notes. Keep every important fact, name, number, date and decision; drop repetition; where a later note corrects an earlier one, keep only the correction. Keep the original order. Write compact prose.)~";
const std::string documentMergeLead =
    R"~(Merge these notes on consecutive parts of one document into one set of notes, in at most 400 words.)~";
const std::string documentFinalLead =
    R"~(These are notes on consecutive parts of one document. Summarize the whole document from them.)~";

const std::vector<StyleTexts> everyStyle = {
    {SummaryStyle::brief,
        R"~(You summarize documents for a busy reader. Write one short paragraph of 2-4 sentences: the main point first, then the most important facts or decisions.)~",
        "Summarize this document.", documentMapLead, "a document", documentReduceSystemLead, documentMergeLead,
        documentFinalLead},
    {SummaryStyle::bullets,
        R"~(You summarize documents for a busy reader. Start with one sentence giving the main point, then 3-7 bullet points ("- ") with the key facts, decisions or arguments. If the document is short, keep the summary shorter than the document.)~",
        "Summarize this document.", documentMapLead, "a document", documentReduceSystemLead, documentMergeLead,
        documentFinalLead},
    {SummaryStyle::detailed,
        R"~(You write a detailed summary for a reader who will not read the document. Start with a 2-3 sentence overview, then one section per major part of the document, each with a short "## " heading and a few sentences or bullets. Cover every major point and the reasons behind decisions. Use at most 800 words.)~",
        "Summarize this document.", documentMapLead, "a document", documentReduceSystemLead, documentMergeLead,
        documentFinalLead},
    {SummaryStyle::chapters,
        R"~(You split a transcript into chapters. First write one line starting "In short: " with 4-6 sentences: what it is about, its main points in order, and what it concludes. Then list the chapters in time order, one per line: the start timestamp in square brackets, a short title, " - ", and one sentence on what is covered, e.g. "[12:31] Budget review - The team agrees to cut the Q3 budget." Copy each timestamp exactly as it appears in the text; if it has none, start each line with the section name instead. Aim for 3-12 chapters, one per major topic.)~",
        "Split this transcript into chapters.",
        R"~(You take notes on one part of a longer transcript. Another step will turn the notes from every part into chapters. List each topic in this part in order: the timestamp where it starts, copied exactly, in square brackets, then what was said in one or two sentences. Include only what this part says.)~",
        "a transcript",
        R"~(You merge timestamped notes on consecutive parts of one transcript into one list. Keep every timestamp and the time order, merge entries about the same topic, and drop repetition.)~",
        R"~(Merge these timestamped notes on consecutive parts of one transcript into one list, keeping the timestamps, in at most 400 words.)~",
        R"~(These are timestamped notes on consecutive parts of one transcript. Split the whole transcript into chapters from them.)~"},
    {SummaryStyle::meeting,
        R"~(You write meeting minutes from a transcript. Start lines with these labels: "In short: " 3-5 sentences on one line about what was discussed, the main points and what was concluded; "Attendees: " names, comma-separated; then "Decisions:", "Action items:" and "Open questions:", each followed by "- " lines ("- None" if empty). An action item is owner, " - ", task, and due date if said. End decisions and action items with their [timestamp]. Last, "Topics:" then one line per topic: [timestamp] title - one sentence.)~",
        "Write minutes for this meeting.",
        R"~(You take notes on one part of a meeting transcript for its minutes. List in order, each with its [timestamp] copied exactly: topics, decisions, action items (who, what, by when) and open questions. Include only what this part says.)~",
        "a meeting transcript",
        R"~(You merge timestamped meeting notes on consecutive parts into one list. Keep every timestamp, decision, action item and open question, in time order; drop repetition.)~",
        R"~(Merge these timestamped notes on consecutive parts of one meeting into one list, keeping the timestamps, in at most 400 words.)~",
        R"~(These are timestamped notes on consecutive parts of one meeting. Write the minutes from them.)~"},
};

TEST(SummaryPrompt, RulesSentence)
{
    EXPECT_EQ(SummaryPrompt::rules, rules);
}

TEST(SummaryPrompt, EveryStyleAndStep)
{
    ASSERT_EQ(everyStyle.size(), allSummaryStyles.size());
    for (const auto& texts : everyStyle) {
        SCOPED_TRACE(std::string(rawValue(texts.style)));
        const SummaryPrompt prompt(texts.style);
        EXPECT_EQ(prompt.system(), texts.system + " " + rules);
        EXPECT_EQ(prompt.mapSystem(), texts.mapLead + " " + rules);
        EXPECT_EQ(prompt.reduceSystem(), texts.reduceSystemLead + " " + rules);
        EXPECT_EQ(prompt.user("Line one.\nLine two."),
            texts.heading + "\n\n<document>\nLine one.\nLine two.\n</document>");
        EXPECT_EQ(prompt.map(Chunk{.index = 4, .overlap = "", .body = "The body."}, 12),
            "Take notes on part 5 of 12 of " + texts.source + ", in at most 300 words.\n\n<part>\nThe body.\n</part>");
        const std::vector<std::string> notes = {"First note.", "Second\nnote."};
        const std::string blocks =
            "<notes part=\"1\">\nFirst note.\n</notes>\n<notes part=\"2\">\nSecond\nnote.\n</notes>";
        EXPECT_EQ(prompt.reduce(notes, false), texts.mergeLead + "\n\n" + blocks);
        EXPECT_EQ(prompt.reduce(notes, true), texts.finalLead + "\n\n" + blocks);
    }
}

TEST(SummaryPrompt, BriefSystemPromptLength)
{
    EXPECT_EQ(SummaryPrompt(SummaryStyle::brief).system().size(), 391u);
}

TEST(SummaryPrompt, MapWithAndWithoutOverlap)
{
    const SummaryPrompt chapters(SummaryStyle::chapters);
    EXPECT_EQ(chapters.map(Chunk{.index = 0, .overlap = "", .body = "[0:00] Hello."}, 3),
        "Take notes on part 1 of 3 of a transcript, in at most 300 words.\n\n<part>\n[0:00] Hello.\n</part>");
    EXPECT_EQ(SummaryPrompt(SummaryStyle::meeting).map(Chunk{.index = 1, .overlap = "Said before. ", .body = "Now."}, 2),
        "Take notes on part 2 of 2 of a meeting transcript, in at most 300 words.\n\n"
        "<previous_context>\nSaid before. \n</previous_context>\n"
        "(The previous part ended with the text above. It is only for continuity; don't take notes on it.)\n\n"
        "<part>\nNow.\n</part>");
}

TEST(SummaryPrompt, ReduceOfOneNoteAndOfNone)
{
    const SummaryPrompt bullets(SummaryStyle::bullets);
    EXPECT_EQ(bullets.reduce({"Only note."}, true), documentFinalLead + "\n\n<notes part=\"1\">\nOnly note.\n</notes>");
    EXPECT_EQ(bullets.reduce({}, false), documentMergeLead + "\n\n");
}

} // namespace
