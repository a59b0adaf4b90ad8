/*
 * Checks the parser that turns the text of a summary into meeting minutes. It goes line by line: a
 * label such as "In short:" or "Attendees:" carries its value on the same line, while a label such
 * as "Decisions:" opens a section that the following lines add items to. A time in brackets is
 * taken out of an item and stored as seconds. The tests cover this layout, line breaks, trimming,
 * isMinutes and very large or malformed input.
 */
#include "BrevitorKit/History/MeetingMinutes.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using Item = MeetingMinutes::Item;

namespace BrevitorKit {
// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stand in the
// namespace of the types. This one also prints the items inside the vectors of the overload below.
void PrintTo(const MeetingMinutes::Item& item, std::ostream* out)
{
    *out << "{\"" << item.text << "\", " << (item.time ? std::to_string(*item.time) : "none") << "}";
}
void PrintTo(const MeetingMinutes& minutes, std::ostream* out)
{
    *out << "overview " << ::testing::PrintToString(minutes.overview) << " attendees "
         << ::testing::PrintToString(minutes.attendees) << " decisions " << ::testing::PrintToString(minutes.decisions)
         << " actions " << ::testing::PrintToString(minutes.actionItems) << " questions "
         << ::testing::PrintToString(minutes.openQuestions) << " topics " << ::testing::PrintToString(minutes.topics);
}
} // namespace BrevitorKit

TEST(MeetingMinutes, ReadsTheLayoutLeniently)
{
    struct Case {
        const char* name;
        std::string text;
        // The braces follow the member order overview, attendees, decisions, action items, open
        // questions, topics. Times are in seconds: [12:34] is 12 * 60 + 34 = 754 and [1:00:00] is
        // 3600. With two marks at the end of an item the last one counts, and the earlier one
        // stays in the text.
        MeetingMinutes expected;
    } cases[] = {
        {"bold label and a marked decision",
         "In short: We agreed on the plan.\n**Decisions:**\n- Ship in May [12:34]",
         {"We agreed on the plan.", {}, {{"Ship in May", 754}}, {}, {}, {}}},
        {"attendee pieces, a later line replaces",
         "Attendees:  Ana , ,Ben,  Cy  \nAttendees: Dee, Eve",
         {std::nullopt, {"Dee", "Eve"}, {}, {}, {}, {}}},
        {"three trimmed attendees", "ATTENDEES: Ana , ,Ben,\tCy ", {std::nullopt, {"Ana", "Ben", "Cy"}, {}, {}, {}, {}}},
        {"words after a section label are no item", "Decisions: ship it\n- Real one",
         {std::nullopt, {}, {{"Real one", std::nullopt}}, {}, {}, {}}},
        {"items before any section and none lines",
         "- Stray\nAction items:\n- None\n* NONE.\nnone\n\u2022 Call Ben [1:00]",
         {std::nullopt, {}, {}, {{"Call Ben", 60}}, {}, {}}},
        {"empty overview", "In short:", {"", {}, {}, {}, {}, {}}},
        {"an overview ends the section", "Open questions:\n- Who?\nIn short: x\n- Lost",
         {"x", {}, {}, {}, {{"Who?", std::nullopt}}, {}}},
        {"topics with leading, trailing and no times",
         "Topics:\n[0:00] Welcome\nBudget review [1:00:00]\n[Intro] Who is who\n- [2:05]   Roadmap  ",
         {std::nullopt, {}, {}, {}, {}, {{"Welcome", 0}, {"Budget review", 3600}, {"[Intro] Who is who", std::nullopt}, {"Roadmap", 125}}}},
        {"a non-time bracket and two marks",
         "Action items:\n- Send notes [Ben]\n- Check [1:00] and [2:00]",
         {std::nullopt, {}, {}, {{"Send notes [Ben]", std::nullopt}, {"Check [1:00] and", 120}}, {}, {}}},
        {"a bullet is dropped once and not trimmed again", "Decisions:\n-  - Twice",
         {std::nullopt, {}, {{" - Twice", std::nullopt}}, {}, {}, {}}},
        {"bold marks anywhere", "**In short:** A **bold** day", {"A bold day", {}, {}, {}, {}, {}}},
        {"brackets without a close", "Topics:\n[0:05 Unclosed\nOpen [ended", 
         {std::nullopt, {}, {}, {}, {}, {{"[0:05 Unclosed", std::nullopt}, {"Open [ended", std::nullopt}}}},
        {"nothing recognised", "Just a summary.\nWith two lines.", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(MeetingMinutes::parse(c.text), c.expected) << c.name;
}

TEST(MeetingMinutes, EveryLineBreakFormCounts)
{
    const MeetingMinutes expected{"A", {"Ana"}, {{"One", std::nullopt}}, {}, {}, {}};
    // The doubled "\r\n" puts an empty line between the parts, which must neither end the section
    // nor add an item.
    for (const std::string lineBreak : {"\n", "\r", "\r\n", "\v", "\f", "\u0085", "\u2028", "\u2029", "\r\n\r\n"}) {
        const auto text = "In short: A" + lineBreak + "Attendees: Ana" + lineBreak + "Decisions:" + lineBreak + "- One";
        EXPECT_EQ(MeetingMinutes::parse(text), expected);
    }
    // A carriage return alone between items is a break, not part of the text.
    EXPECT_EQ(MeetingMinutes::parse("Decisions:\r\n- One\r\n").decisions, (std::vector<Item>{{"One", std::nullopt}}));
}

TEST(MeetingMinutes, OnlyTrimsSpacesAndTabs)
{
    // A no-break space is not trimmed, so "\u00a0Decisions:" is an item line, skipped outside a section.
    EXPECT_EQ(MeetingMinutes::parse("\u00a0Decisions:\n- x"), MeetingMinutes{});
    // Spaces and tabs go from both ends of a line before the label or bullet is looked for, so the
    // indented bullet still counts.
    EXPECT_EQ(MeetingMinutes::parse("\t Decisions: \t\n\t- x \t").decisions, (std::vector<Item>{{"x", std::nullopt}}));
}

TEST(MeetingMinutes, DropsCharactersNotBytes)
{
    // The label with a combining mark on its colon is still "in short:" followed by a mark.
    EXPECT_EQ(MeetingMinutes::parse("In short:\u0301 x").overview, std::nullopt);
    // The label matches in any case and needs no space after its colon. Each of the accented
    // letters takes two bytes in UTF-8, and the first must come through whole right after the
    // label is cut off.
    EXPECT_EQ(MeetingMinutes::parse("in SHORT:\u00e9t\u00e9").overview, "\u00e9t\u00e9");
}

TEST(MeetingMinutes, IsMinutesNeedsMoreThanAnOverview)
{
    EXPECT_FALSE(MeetingMinutes::parse("In short: only this.").isMinutes());
    // One attendee or one topic is enough, and a topic needs no bullet, whereas an overview alone
    // could belong to an ordinary summary.
    EXPECT_TRUE(MeetingMinutes::parse("Attendees: Ana").isMinutes());
    EXPECT_TRUE(MeetingMinutes::parse("Topics:\nBudget").isMinutes());
    EXPECT_FALSE(MeetingMinutes{}.isMinutes());
}

TEST(MeetingMinutes, HostileTextsParse)
{
    // 1 << 20 is 1048576 characters, enough to make a parser that rescans the text for each
    // bracket, or recurses on each one, very slow or run out of stack.
    const std::string big(1 << 20, 'x');
    const std::string texts[] = {
        big,
        "Decisions:\n- " + big + "]",
        "Topics:\n[" + big + "]",
        "Topics:\n[" + std::string(1 << 20, '[') + std::string(1 << 20, ']'),
        "Action items:\n" + std::string(1 << 20, '['),
        "Decisions:\n- \xff\xfe [1:00]\n\xc3",
        std::string(1 << 20, '\n'),
        std::string(1 << 20, '*'),
    };
    // The results are dropped: the point is that parse returns for these texts, without a crash or
    // an exception.
    for (const auto& text : texts) (void)MeetingMinutes::parse(text);
    // Bytes that are not valid UTF-8 do not stop the time from being read. The call to at throws
    // if no item was found, which also fails the test.
    EXPECT_EQ(MeetingMinutes::parse("Decisions:\n- \xff\xfe [1:00]").decisions.at(0).time, 60);
}
