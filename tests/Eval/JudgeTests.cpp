#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Eval/EvalError.h"
#include "BrevitorKit/Eval/Judge.h"
#include "BrevitorKit/Eval/JudgePrompt.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include "support/LLMFailure.h"
#include "support/ScriptedBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>
#include <string>
#include <vector>

using namespace BrevitorKit;
using BrevitorKit::Testing::ScriptedBackend;

namespace {

EvalError parseFailure(const std::string& reply)
{
    try {
        const auto verdict = Judge::parse(reply);
        ADD_FAILURE() << "read a score of " << verdict.score << " in " << reply.substr(0, 300);
    } catch (const EvalError& error) {
        return error;
    }
    return EvalError::duplicateDocumentID("none");
}

std::vector<std::string> outputLines(const std::string& text)
{
    std::vector<std::string> result(1);
    for (const char c : text) {
        if (c == '\n')
            result.emplace_back();
        else
            result.back() += c;
    }
    return result;
}

TEST(Judge, GradesWithOneRequestOfTheInstructionAndBothTexts)
{
    auto backend = std::make_shared<ScriptedBackend>();
    backend->answer(R"({"score": 4, "notes": "Leaves out the date of the launch."})");
    const Judge judge(backend);

    EXPECT_EQ(judge.grade("D", "S", {}), (JudgeVerdict {4, "Leaves out the date of the launch."}));
    ASSERT_EQ(backend->callCount(), 1u);
    const auto request = backend->requests().front();
    EXPECT_EQ(request.maxOutputTokens, 8000);
    EXPECT_EQ(request.task, std::nullopt);
    EXPECT_EQ(request.prompt, "<document>\nD\n</document>\n\n<summary>\nS\n</summary>");
    EXPECT_EQ(outputLines(request.prompt),
        (std::vector<std::string> {"<document>", "D", "</document>", "", "<summary>", "S", "</summary>"}));

    ASSERT_TRUE(request.system);
    const auto& system = *request.system;
    EXPECT_EQ(system, JudgePrompt::system);
    EXPECT_EQ(system.size(), 566u);
    EXPECT_TRUE(UnicodeText::isASCII(system));
    const auto instruction = outputLines(system);
    ASSERT_EQ(instruction.size(), 8u);
    EXPECT_EQ(instruction[0], "You grade a summary of a document for a busy reader. Score it from 1 to 5:");
    EXPECT_EQ(instruction[4], "2 = misses several main points, or has a factual error.");
    EXPECT_EQ(instruction[7],
        R"(Reply with only a JSON object: {"score": <1-5>, "notes": "<one or two sentences: the biggest problem, or 'none'>"})");

    // Nothing is trimmed or escaped.
    EXPECT_EQ(JudgePrompt::user(" <b>\n", ""), "<document>\n <b>\n\n</document>\n\n<summary>\n\n</summary>");
}

TEST(Judge, TheBackendsFailuresAndAStopPassThrough)
{
    auto backend = std::make_shared<ScriptedBackend>();
    const Judge judge(backend);
    backend->fail(std::make_exception_ptr(LLMError::server(503, "Busy.")));
    EXPECT_EQ(Testing::failureOf([&] { judge.grade("D", "S", {}); }), LLMError::server(503, "Busy."));

    // The caller's stop reaches the backend, whose Cancelled comes back as it is.
    std::stop_source stop;
    stop.request_stop();
    backend->then([](const LLMRequest&, std::stop_token token) -> LLMResponse {
        throwIfCancelled(token);
        return {"{\"score\": 5, \"notes\": \"none\"}", {}, {}, false, {}};
    });
    EXPECT_THROW(judge.grade("D", "S", stop.get_token()), Cancelled);

    // A reply without a verdict fails; nothing is asked again.
    backend->answer("I would give it a four.");
    try {
        judge.grade("D", "S", {});
        ADD_FAILURE() << "graded";
    } catch (const EvalError& error) {
        EXPECT_EQ(error, EvalError::judgeReplyUnparseable("I would give it a four."));
    }
    EXPECT_EQ(backend->callCount(), 3u);
}

TEST(Judge, ReadsTheVerdictAroundTheObject)
{
    const struct {
        std::string reply;
        JudgeVerdict verdict;
    } cases[] = {
        {R"({"score": 4, "notes": "Misses the budget."})", {4, "Misses the budget."}},
        {"Here is my grade:\n```json\n{\"score\": 4, \"notes\": \"Misses the budget.\"}\n```\nThat is all.",
            {4, "Misses the budget."}},
        {R"({"notes": "none", "score": 1, "confidence": 0.9, "issues": [{"a": {}}]})", {1, "none"}},
        {R"({"score": 5, "notes": ""})", {5, ""}},
        {R"({"score": 3, "notes": "  spaced \n"})", {3, "  spaced \n"}},
        // An integer written with a fraction part or an exponent is still that integer.
        {R"({"score": 4.0, "notes": "n"})", {4, "n"}},
        {R"({"score": 5e0, "notes": "n"})", {5, "n"}},
        {R"({"score": 2, "notes": "Says \"7 May\" {wrongly}."})", {2, "Says \"7 May\" {wrongly}."}},
    };
    for (const auto& [reply, verdict] : cases)
        EXPECT_EQ(Judge::parse(reply), verdict) << reply;

    // Objects nested deep inside the reply's object are passed over like any other key.
    const std::string deep
        = R"({"score": 3, "notes": "n", "trace": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_EQ(Judge::parse(deep), (JudgeVerdict {3, "n"}));
}

TEST(Judge, RepliesWithoutAUsableVerdictFailWithTheirExcerpt)
{
    const std::string replies[] = {
        "",
        "A solid summary: 4 out of 5.",
        "{",
        "{\"score\": 4, \"notes\": \"n\"",
        "}",
        "{}",
        "} then {",
        "}{\"score\": 4, \"notes\": \"n\"",
        // The span runs to the last "}", past the object.
        R"({"score": 4, "notes": "n"} (I used the {usual} scale))",
        R"({"score": 4, "notes": "n"}{"score": 5, "notes": "m"})",
        R"({"outer": {"score": 4, "notes": "n"}})",
        R"({"score": 0, "notes": "n"})",
        R"({"score": 6, "notes": "n"})",
        R"({"score": -1, "notes": "n"})",
        R"({"score": 4.5, "notes": "n"})",
        R"({"score": "4", "notes": "n"})",
        R"({"score": 1e3, "notes": "n"})",
        R"({"score": 9223372036854775808, "notes": "n"})",
        R"({"score": 18446744073709551621, "notes": "n"})",
        R"({"score": 1e400, "notes": "n"})",
        R"({"score": null, "notes": "n"})",
        R"({"score": true, "notes": "n"})",
        R"({"notes": "n"})",
        R"({"score": 4})",
        R"({"score": 4, "notes": null})",
        R"({"score": 4, "notes": 7})",
        R"({"score": 4, "notes": ["n"]})",
        R"({score: 4, notes: "n"})",
    };
    for (const auto& reply : replies) {
        const auto error = parseFailure(reply);
        EXPECT_EQ(error, EvalError::judgeReplyUnparseable(reply)) << reply;
    }
    EXPECT_STREQ(parseFailure("").what(), "The judge's reply didn't contain a score from 1 to 5: ");
    EXPECT_STREQ(parseFailure("no").what(), "The judge's reply didn't contain a score from 1 to 5: no");
}

TEST(Judge, TheExcerptIsTheRepliesFirst200Characters)
{
    // A thousand characters: only the first 200 travel.
    std::string thousand;
    for (int i = 0; i < 100; ++i)
        thousand += "0123456789";
    EXPECT_EQ(parseFailure(thousand).text(), thousand.substr(0, 200));

    // Characters, not bytes: an accent written as a mark and a flag each count once.
    std::string wide;
    for (int i = 0; i < 250; ++i)
        wide += i % 2 ? "e\xCC\x81" : "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";
    const auto taken = parseFailure(wide).text();
    EXPECT_EQ(UnicodeText::characterCount(taken), 200u);
    EXPECT_TRUE(wide.starts_with(taken));
    EXPECT_EQ(taken.size(), 100u * (8 + 3));

    // Thousands of marks on one letter are one character, taken whole.
    std::string marks = "a";
    for (int i = 0; i < 3000; ++i)
        marks += "\xCC\x81";
    EXPECT_EQ(parseFailure(marks + "b").text(), marks + "b");

    // Megabytes of text: still 200 characters, and a verdict at the end is still found.
    const std::string filler(4 << 20, 'x');
    EXPECT_EQ(parseFailure(filler).text(), filler.substr(0, 200));
    EXPECT_EQ(Judge::parse(filler + R"({"score": 2, "notes": "n"})" + filler).score, 2);
}

TEST(Judge, AnExcerptOfIllFormedTextIsWellFormed)
{
    for (const std::string reply :
        {"\xFF\xFE score 4", "ok \xE2\x82", "\xED\xA0\x80 score", "{\"score\": 4, \"notes\": \"\xC3\x28\"}"}) {
        const auto error = parseFailure(reply);
        EXPECT_TRUE(UnicodeText::isValidUTF8(error.text())) << reply;
        EXPECT_EQ(error.text(), UnicodeText::wellFormed(reply)) << reply;
    }
    // Ill-formed bytes outside the object do not spoil the verdict.
    EXPECT_EQ(Judge::parse("\xFF {\"score\": 3, \"notes\": \"n\"} \xFE").score, 3);
}

} // namespace
