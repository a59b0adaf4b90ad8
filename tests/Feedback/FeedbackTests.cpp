/*
 * Checks in tables which feedback notes count as complete and what JSON they become, then when a
 * prompt for feedback is due. Notes are built by position, so the field order matters: rating,
 * text, name, role, quoting permission, details. The prompt tests either set the state directly,
 * to place a date exactly on a limit, or drive it through its calls and read back the counters and
 * stored JSON. Times are plain seconds given by the test, so no clock is read.
 */
#include "BrevitorKit/Feedback/Feedback.h"
#include "BrevitorKit/Feedback/FeedbackPrompt.h"
#include "support/GeneratedText.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using nlohmann::json;

namespace {

using BrevitorKit::Testing::repeated;

// A family emoji: seven code points, one character.
const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";

} // namespace

// Limits apply to trimmed text and count what a reader sees as one character: 500 family emojis
// pass although they are 3,500 code points and 12,500 bytes.
TEST(Feedback, IsCompleteTable)
{
    struct Case {
        Feedback note;
        bool complete;
    };
    // Ratings run from 1 to 5, so 0 and 6 sit just outside. Name and role may be empty but hold at
    // most 60 characters each once trimmed.
    const std::vector<Case> cases = {
        {{0, "Nice.", "", "", false, {}}, false},
        {{6, "Nice.", "", "", false, {}}, false},
        {{1, "Nice.", "", "", false, {}}, true},
        {{5, " \n\t ", "", "", false, {}}, false},
        {{4, "  word  ", "", "", false, {}}, true},
        {{4, " " + repeated("a", 500) + " \n", "", "", false, {}}, true},
        {{4, repeated("a", 501), "", "", false, {}}, false},
        {{4, repeated(family, 500), "", "", false, {}}, true},
        {{2, "Meh.", repeated("n", 61), "", false, {}}, false},
        {{2, "Meh.", " " + repeated("n", 60) + " ", repeated("r", 60), false, {}}, true},
        {{5, "Good.", "", repeated("r", 61), false, {}}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].note.isComplete(), cases[i].complete) << "case " << i;
    EXPECT_TRUE((Feedback{4, "x", "", "", false, {}}).isPraise());
    EXPECT_FALSE((Feedback{3, "x", "", "", false, {}}).isPraise());
}

// Name and role depend on the stars, not on the quoting permission: at four stars without
// permission the role is still sent, at three stars with permission both are dropped. quote_ok
// needs the permission and a high rating together.
TEST(Feedback, BodyTable)
{
    struct Case {
        Feedback note;
        std::optional<std::string> version;
        json expected;
    };
    // A missing version leaves its key out, but an empty one is sent as it is. Details are trimmed
    // before they are cut to 4,000 characters; were the two leading spaces counted, the last case
    // would keep just 3,998 emojis.
    const std::vector<Case> cases = {
        // The Part's two examples: five stars, then the same note with three.
        {{5, "  Love it.\n", "Ana", "", true, {}}, "1.2", {{"rating", 5}, {"text", "Love it."}, {"quote_ok", true}, {"name", "Ana"}, {"app_version", "1.2"}}},
        {{3, "  Love it.\n", "Ana", "", true, {}}, "1.2", {{"rating", 3}, {"text", "Love it."}, {"quote_ok", false}, {"app_version", "1.2"}}},
        {{3, "Ok.", "Ana", "Student", true, {}}, std::nullopt, {{"rating", 3}, {"text", "Ok."}, {"quote_ok", false}}},
        {{4, "Ok.", "   ", " Student ", false, {}}, "", {{"rating", 4}, {"text", "Ok."}, {"quote_ok", false}, {"role", "Student"}, {"app_version", ""}}},
        {{4, "Ok.", "", "", false, ""}, std::nullopt, {{"rating", 4}, {"text", "Ok."}, {"quote_ok", false}}},
        {{4, "Ok.", "", "", false, " \n "}, std::nullopt, {{"rating", 4}, {"text", "Ok."}, {"quote_ok", false}}},
        {{4, "Ok.", "", "", false, " os: 12 "}, std::nullopt, {{"rating", 4}, {"text", "Ok."}, {"quote_ok", false}, {"details", "os: 12"}}},
        {{1, "Ok.", "", "", false, "  " + repeated(family, 5000)}, std::nullopt,
            {{"rating", 1}, {"text", "Ok."}, {"quote_ok", false}, {"details", repeated(family, 4000)}}},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].note.body(cases[i].version), cases[i].expected) << "case " << i;

    // Ill-formed text is counted and cut without failing; the body still serialises.
    const Feedback broken{5, "caf\xe9", "", "", false, repeated("\xff", 5000)};
    const auto body = broken.body(std::nullopt);
    // By default dump() throws on invalid UTF-8, so the replacing handler is needed here.
    EXPECT_NO_THROW(body.dump(-1, ' ', false, json::error_handler_t::replace));
    // Each stray byte counts as one character, so 5,000 bytes are cut to 4,000.
    EXPECT_EQ(body["details"].get<std::string>().size(), 4000u);
}

namespace {

using PromptDate = FeedbackPrompt::Date;

// The optional is dereferenced unchecked, so pass only seconds that DateCoding::date accepts.
PromptDate dateAt(double seconds) { return *DateCoding::date(seconds); }

// Three summaries are just enough, so a case can vary the dates or the refusals alone.
FeedbackPrompt ready(double firstLaunch, std::optional<double> lastNotNow = std::nullopt, std::int64_t refusals = 0)
{
    FeedbackPrompt prompt;
    prompt.firstLaunch = dateAt(firstLaunch);
    prompt.summaries = 3;
    prompt.notNowCount = refusals;
    if (lastNotNow) prompt.lastNotNow = dateAt(*lastNotNow);
    return prompt;
}

} // namespace

TEST(FeedbackPrompt, ShouldAskTable)
{
    // Three days are 3 times 86,400 = 259,200 seconds and thirty days are 2,592,000; both limits
    // are inclusive. Cases about refusals, sending or summaries put the first launch at 0, far in
    // the past, so that its age cannot be what says no.
    const double now = 800'000'000;
    struct Case {
        const char* name;
        FeedbackPrompt prompt;
        bool asks;
    };
    auto sentPrompt = ready(0);
    sentPrompt.didSend();
    auto twoSummaries = ready(0);
    twoSummaries.summaries = 2;
    const std::vector<Case> cases = {
        {"three days exactly", ready(now - 259200), true},
        {"a second short of three days", ready(now - 259199), false},
        {"a refusal thirty days ago", ready(0, now - 2592000, 1), true},
        {"a refusal a second short of thirty days", ready(0, now - 2591999, 1), false},
        {"two refusals long ago", ready(0, 0, 2), false},
        {"sent", sentPrompt, false},
        {"two summaries", twoSummaries, false},
        {"no first launch", FeedbackPrompt{std::nullopt, 9, 0, std::nullopt, false}, false},
        {"a first launch in the future", ready(now + 10), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.prompt.shouldAsk(dateAt(now)), c.asks) << c.name;
}

TEST(FeedbackPrompt, StateChanges)
{
    FeedbackPrompt prompt;
    prompt.launched(dateAt(10));
    // A later launch must not move the first date, or the three days would start again.
    prompt.launched(dateAt(20));
    EXPECT_EQ(prompt.firstLaunch, dateAt(10));
    prompt.summaryFinished();
    prompt.notNow(dateAt(30));
    // A refusal does move its date, because the thirty days count from the latest one.
    prompt.notNow(dateAt(40));
    EXPECT_EQ(prompt.summaries, 1);
    EXPECT_EQ(prompt.notNowCount, 2);
    EXPECT_EQ(prompt.lastNotNow, dateAt(40));
    // Set by hand to reach the top, where one more would overflow a signed integer. The count
    // stays there instead.
    prompt.summaries = std::numeric_limits<std::int64_t>::max();
    prompt.summaryFinished();
    EXPECT_EQ(prompt.summaries, std::numeric_limits<std::int64_t>::max());
}

TEST(FeedbackPrompt, StoredForm)
{
    FeedbackPrompt prompt;
    // The exact text is compared, so key order is part of the stored form, and an unset date
    // leaves its key out.
    EXPECT_EQ(prompt.json().dump(), R"({"summaries":0,"notNowCount":0,"sent":false})");
    prompt.launched(dateAt(100.5));
    for (int i = 0; i < 4; ++i) prompt.summaryFinished();
    prompt.notNow(dateAt(200));
    EXPECT_EQ(prompt.json().dump(), R"({"firstLaunch":100.5,"summaries":4,"notNowCount":1,"lastNotNow":200.0,"sent":false})");
    EXPECT_EQ(FeedbackPrompt::fromJSON(json::parse(prompt.json().dump())), prompt);

    const auto minimal = FeedbackPrompt::fromJSON(json::parse(R"({"summaries":1,"notNowCount":0,"sent":false,"extra":[1]})"));
    EXPECT_EQ(minimal, (FeedbackPrompt{std::nullopt, 1, 0, std::nullopt, false}));
    EXPECT_EQ(FeedbackPrompt::fromJSON(json::parse(R"({"firstLaunch":null,"summaries":1,"notNowCount":0,"sent":true})")).firstLaunch,
        std::nullopt);

    // Both counts and the sent flag are required and strictly typed, so 0 does not pass for false.
    // 18446744073709551615 is 2^64 - 1, too big for a signed 64-bit count, and 1e300 is a valid
    // JSON number but not an accepted date.
    for (const char* text : {R"({"summaries":1,"notNowCount":0})", R"({"notNowCount":0,"sent":false})",
             R"({"summaries":1,"sent":false})", R"({"summaries":"1","notNowCount":0,"sent":false})",
             R"({"summaries":1.5,"notNowCount":0,"sent":false})", R"({"summaries":1,"notNowCount":0,"sent":0})",
             R"({"summaries":18446744073709551615,"notNowCount":0,"sent":false})",
             R"({"firstLaunch":"2024-01-01","summaries":1,"notNowCount":0,"sent":false})",
             R"({"lastNotNow":1e300,"summaries":1,"notNowCount":0,"sent":false})", R"([1,2])"})
        EXPECT_THROW(FeedbackPrompt::fromJSON(json::parse(text)), FeedbackPromptDecodingError) << text;
}
