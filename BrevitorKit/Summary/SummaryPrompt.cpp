#include "BrevitorKit/Summary/SummaryPrompt.h"

namespace BrevitorKit {

const std::string_view SummaryPrompt::rules =
    "Use only what the text says. Keep names, numbers and dates exact. If the text corrects or updates an earlier "
    "figure, date or decision, give the corrected version. Name speakers as \"Shown:\" lines do. Write in the same "
    "language as the text.";

namespace {

std::string_view styleText(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::brief:
        return "You summarize documents for a busy reader. Write one short paragraph of 2-4 sentences: the main point "
               "first, then the most important facts or decisions.";
    case SummaryStyle::bullets:
        return "You summarize documents for a busy reader. Start with one sentence giving the main point, then 3-7 "
               "bullet points (\"- \") with the key facts, decisions or arguments. If the document is short, keep the "
               "summary shorter than the document.";
    case SummaryStyle::detailed:
        return "You write a detailed summary for a reader who will not read the document. Start with a 2-3 sentence "
               "overview, then one section per major part of the document, each with a short \"## \" heading and a few "
               "sentences or bullets. Cover every major point and the reasons behind decisions. Use at most 800 words.";
    case SummaryStyle::chapters:
        return "You split a transcript into chapters. First write one line starting \"In short: \" with 4-6 sentences: "
               "what it is about, its main points in order, and what it concludes. Then list the chapters in time "
               "order, one per line: the start timestamp in square brackets, a short title, \" - \", and one sentence "
               "on what is covered, e.g. \"[12:31] Budget review - The team agrees to cut the Q3 budget.\" Copy each "
               "timestamp exactly as it appears in the text; if it has none, start each line with the section name "
               "instead. Aim for 3-12 chapters, one per major topic.";
    case SummaryStyle::meeting:
        return "You write meeting minutes from a transcript. Start lines with these labels: \"In short: \" 3-5 sentences "
               "on one line about what was discussed, the main points and what was concluded; \"Attendees: \" names, "
               "comma-separated; then \"Decisions:\", \"Action items:\" and \"Open questions:\", each followed by \"- \" "
               "lines (\"- None\" if empty). An action item is owner, \" - \", task, and due date if said. End decisions "
               "and action items with their [timestamp]. Last, \"Topics:\" then one line per topic: [timestamp] title - "
               "one sentence.";
    }
    return {};
}

std::string_view documentHeading(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::chapters: return "Split this transcript into chapters.";
    case SummaryStyle::meeting: return "Write minutes for this meeting.";
    default: return "Summarize this document.";
    }
}

std::string_view mapLead(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::meeting:
        return "You take notes on one part of a meeting transcript for its minutes. List in order, each with its "
               "[timestamp] copied exactly: topics, decisions, action items (who, what, by when) and open questions. "
               "Include only what this part says.";
    case SummaryStyle::chapters:
        return "You take notes on one part of a longer transcript. Another step will turn the notes from every part "
               "into chapters. List each topic in this part in order: the timestamp where it starts, copied exactly, "
               "in square brackets, then what was said in one or two sentences. Include only what this part says.";
    default:
        return "You take notes on one part of a longer document. Another step will combine the notes from every part, "
               "so record the facts, names, numbers, dates, decisions and arguments in this part, in order, as compact "
               "prose. If this part corrects something said earlier, say so. Include only what this part says. Don't "
               "add an introduction or conclusion.";
    }
}

std::string_view sourceKind(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::meeting: return "a meeting transcript";
    case SummaryStyle::chapters: return "a transcript";
    default: return "a document";
    }
}

std::string_view reduceLead(SummaryStyle style, bool final)
{
    switch (style) {
    case SummaryStyle::meeting:
        return final ? "These are timestamped notes on consecutive parts of one meeting. Write the minutes from them."
                     : "Merge these timestamped notes on consecutive parts of one meeting into one list, keeping the "
                       "timestamps, in at most 400 words.";
    case SummaryStyle::chapters:
        return final ? "These are timestamped notes on consecutive parts of one transcript. Split the whole transcript "
                       "into chapters from them."
                     : "Merge these timestamped notes on consecutive parts of one transcript into one list, keeping "
                       "the timestamps, in at most 400 words.";
    default:
        return final ? "These are notes on consecutive parts of one document. Summarize the whole document from them."
                     : "Merge these notes on consecutive parts of one document into one set of notes, in at most 400 "
                       "words.";
    }
}

std::string_view reduceSystemLead(SummaryStyle style)
{
    switch (style) {
    case SummaryStyle::meeting:
        return "You merge timestamped meeting notes on consecutive parts into one list. Keep every timestamp, "
               "decision, action item and open question, in time order; drop repetition.";
    case SummaryStyle::chapters:
        return "You merge timestamped notes on consecutive parts of one transcript into one list. Keep every timestamp "
               "and the time order, merge entries about the same topic, and drop repetition.";
    default:
        return "You merge notes taken on consecutive parts of one document into a single set of notes. Keep every "
               "important fact, name, number, date and decision; drop repetition; where a later note corrects an "
               "earlier one, keep only the correction. Keep the original order. Write compact prose.";
    }
}

std::string withRules(std::string_view lead)
{
    std::string text(lead);
    text += ' ';
    text += SummaryPrompt::rules;
    return text;
}

} // namespace

std::string SummaryPrompt::system() const
{
    return withRules(styleText(style));
}

std::string SummaryPrompt::user(std::string_view document) const
{
    std::string text(documentHeading(style));
    text += "\n\n<document>\n";
    text += document;
    text += "\n</document>";
    return text;
}

std::string SummaryPrompt::mapSystem() const
{
    return withRules(mapLead(style));
}

std::string SummaryPrompt::map(const Chunk& chunk, std::int64_t total) const
{
    std::string text = "Take notes on part ";
    text += std::to_string(chunk.index + 1);
    text += " of ";
    text += std::to_string(total);
    text += " of ";
    text += sourceKind(style);
    text += ", in at most 300 words.\n\n";
    if (!chunk.overlap.empty()) {
        text += "<previous_context>\n";
        text += chunk.overlap;
        text += "\n</previous_context>\n"
                "(The previous part ended with the text above. It is only for continuity; don't take notes on it.)\n\n";
    }
    text += "<part>\n";
    text += chunk.body;
    text += "\n</part>";
    return text;
}

std::string SummaryPrompt::reduceSystem() const
{
    return withRules(reduceSystemLead(style));
}

std::string SummaryPrompt::reduce(const std::vector<std::string>& notes, bool final) const
{
    std::string text(reduceLead(style, final));
    text += "\n\n";
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (i > 0) text += '\n';
        text += "<notes part=\"";
        text += std::to_string(i + 1);
        text += "\">\n";
        text += notes[i];
        text += "\n</notes>";
    }
    return text;
}

} // namespace BrevitorKit
