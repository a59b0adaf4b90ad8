/*
 * Pins down a fake whose calls block until the test answers them by number, counted from 0 in
 * order of arrival. Calls run on async threads while the test thread waits for them to register,
 * then answers, fails or cancels them. An answer can also be stored before its call arrives.
 */
#include "support/HeldExtras.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

// The fake that the history and feedback models' tests hold their requests with.
TEST(HeldExtras, CallsWaitForTheirOwnAnswerInAnyOrder)
{
    HeldExtras extras;
    auto first = std::async(std::launch::async, [&] { return extras.translateSummary("one", "de", {}); });
    // Waiting here fixes the numbering: translateSummary is call 0 before minutesNotes can
    // register as call 1.
    ASSERT_TRUE(extras.waitForCalls(1));
    auto second = std::async(std::launch::async, [&] { return extras.minutesNotes("two", 1, 2, {}); });
    ASSERT_TRUE(extras.waitForCalls(2));

    extras.answer(1, TranslatedText {"zwei"});
    EXPECT_EQ(second.get(), TranslatedText {"zwei"});
    // A zero wait only polls; timeout shows that answering call 1 left call 0 blocked.
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    extras.fail(0, LLMError::rateLimited(std::nullopt));
    EXPECT_THROW(first.get(), LLMError);

    const auto calls = extras.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, HeldExtras::Kind::translateSummary);
    EXPECT_EQ(calls[0].into, "de");
    EXPECT_EQ(calls[1].index, 1);
    EXPECT_EQ(calls[1].total, 2);
}

TEST(HeldExtras, AStoppedTokenEndsAWaitingCallAndAnAnswererAnswersEveryCall)
{
    HeldExtras extras;
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] { return extras.ask("q", "s", {"p"}, stop.get_token()); });
    ASSERT_TRUE(extras.waitForCalls(1));
    stop.request_stop();
    EXPECT_THROW(waiting.get(), Cancelled);

    // The cancelled ask used up number 0, so this answer waits for the next call.
    extras.answer(1, AskAnswer {"early"});
    extras.answerAll([](const HeldExtras::Call& call) { return TranslatedText {call.text + "!"}; });
    EXPECT_EQ(extras.ask("q", "s", {}, {}), AskAnswer {"early"});
    EXPECT_EQ(extras.minutes("part", {"n"}, {}), TranslatedText {"part!"});
    // answerAll supplies a TranslatedText, which is not the AskAnswer that ask returns, hence the
    // logic_error.
    EXPECT_THROW(extras.ask("q", "s", {}, {}), std::logic_error);
}
