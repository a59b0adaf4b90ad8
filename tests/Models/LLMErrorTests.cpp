/*
 * Fixes the exact sentences a user sees for a failure, and the rule that tells a cancellation from
 * a failure. LLMError and ModelUnavailableReason compose their own text. UserMessage::text chooses
 * a sentence for whatever was thrown, using the error's own words where it knows the type and a
 * general sentence where it doesn't. isCancellation looks at the stop token as well as at the
 * exception, so the same exception can count either way.
 */
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/SupportContact.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Server/HTTPTransport.h"
#include "BrevitorKit/Input/InputError.h"
#include "BrevitorKit/BrevitorKit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace BrevitorKit;

namespace {

// Completes a sentence that ends in "email ". Taking the address from SupportContact keeps the
// expected texts right when it changes.
std::string support(std::string beginning) { return beginning + std::string(SupportContact::address) + "."; }

struct MessageCase {
    const char* name;
    LLMError error;
    std::string message;
};

TEST(LLMError, EveryCaseHasItsFixedMessage)
{
    // Some payloads are shown and others withheld: the refusal category and the onDevice text
    // appear, while "bad key", "bad json", the 3.0 seconds and the counts 10 and 5 don't. An empty
    // category still prints its brackets; nullopt leaves them out. contentBlocked shows its own
    // text trimmed, and falls back on the fixed message when that text is empty or holds markup.
    const std::vector<MessageCase> cases = {
        {"missingAPIKey", LLMError::missingAPIKey("OPENAI_API_KEY"), "OPENAI_API_KEY is not set."},
        {"unauthorized", LLMError::unauthorized("bad key"),
         support("Glanceway's account key wasn't accepted. Quit and reopen Glanceway; if it keeps happening, email ")},
        {"rateLimited", LLMError::rateLimited(3.0), "Too many requests right now. Try again in a minute."},
        {"invalidRequest", LLMError::invalidRequest("x"), support("Something went wrong. Try again; if it keeps happening, email ")},
        {"refused none", LLMError::refused(std::nullopt), "The model refused this request."},
        {"refused category", LLMError::refused("violence"), "The model refused this request (category: violence)."},
        {"refused empty category", LLMError::refused(""), "The model refused this request (category: )."},
        {"decoding", LLMError::decoding("bad json"),
         support("Glanceway couldn't read the server's answer. Try again; if it keeps happening, email ")},
        {"transport", LLMError::transport("timed out"), "Our server couldn't be reached. Check your connection and try again."},
        {"inputTooLong", LLMError::inputTooLong(10, 5), "This is too long to summarize in one go. Try a shorter recording."},
        {"modelUnavailable", LLMError::modelUnavailable(ModelUnavailableReason::modelNotReady()),
         "The on-device model isn't ready yet (it may still be downloading). Try again in a few minutes."},
        {"contentBlocked empty", LLMError::contentBlocked(""), std::string(LLMError::contentBlockedMessage)},
        {"contentBlocked showable", LLMError::contentBlocked("  This video can't be summarized.\n"),
         "This video can't be summarized."},
        {"contentBlocked markup", LLMError::contentBlocked("<b>No.</b>"), std::string(LLMError::contentBlockedMessage)},
        {"unsupportedRequest", LLMError::unsupportedRequest("x"),
         support("This version of Glanceway can't do that. Check for updates; if it keeps happening, email ")},
        {"onDevice", LLMError::onDevice("the session ended"), "The on-device model failed: the session ended"},
        {"overloaded", LLMError::overloaded(), "Our server is busy right now. Try again in a minute."},
        {"emptyResponse", LLMError::emptyResponse(), "The summary came back empty. Try again."},
        {"unsupportedLanguage", LLMError::unsupportedLanguage(),
         "The on-device model doesn't support this document's language."},
    };
    for (const auto& c : cases) {
        // what() and text() must agree, so it makes no difference which of them a caller shows.
        EXPECT_EQ(c.error.what(), c.message) << c.name;
        EXPECT_EQ(UserMessage::text(c.error), c.message) << c.name;
    }
    // The rows above compare with the constant itself, so its wording has to be pinned separately.
    EXPECT_EQ(std::string(LLMError::contentBlockedMessage),
        "Glanceway doesn't summarize sexual content or graphic violence, so this recording was stopped.");
}

TEST(LLMError, ServerMessageRule)
{
    const std::string offline = "Our server couldn't be reached. Check your connection and try again.";
    const std::string tooMany = "Too many requests right now. Try again in a minute.";
    struct Case {
        int status;
        std::string message;
        std::string shown;
    };
    // A message fit to show is trimmed and wins over the status, as "Slow down." does for 429.
    // Otherwise the status picks the sentence: the offline one for 500, 502 and 503, the rate
    // limit one for 429, and the general one for 400 and 418. "HTTP 418" and "bad request" are
    // among the texts that stay hidden.
    const std::vector<Case> cases = {
        {503, "The summarizer is down for maintenance.", "The summarizer is down for maintenance."},
        {503, "<html><body><h1>503 Service Unavailable</h1></body></html>", offline},
        {502, "   ", offline},
        {500, "", offline},
        {429, "", tooMany},
        {429, "Slow down.", "Slow down."},
        {418, "HTTP 418", UserMessage::somethingWentWrong()},
        {400, "bad request", UserMessage::somethingWentWrong()},
        {404, "\n  Not here!  \n", "Not here!"},
    };
    for (const auto& c : cases) EXPECT_EQ(LLMError::server(c.status, c.message).what(), c.shown) << c.status << " " << c.message;
}

TEST(ModelUnavailableReason, Messages)
{
    // Only other() builds its text from a payload; the other three sentences are fixed.
    EXPECT_EQ(ModelUnavailableReason::other("no model").message(), "The on-device model is unavailable: no model");
    EXPECT_EQ(ModelUnavailableReason::deviceNotEligible().message(),
        "This Mac can't run Apple Intelligence, so the on-device model is unavailable. Use a cloud backend instead.");
    EXPECT_EQ(ModelUnavailableReason::appleIntelligenceNotEnabled().message(),
        "Apple Intelligence is turned off. Turn it on in System Settings > Apple Intelligence & Siri, then try again.");
    EXPECT_EQ(ModelUnavailableReason::modelNotReady().message(),
        "The on-device model isn't ready yet (it may still be downloading). Try again in a few minutes.");
    EXPECT_NE(ModelUnavailableReason::other("a"), ModelUnavailableReason::other("b"));
}

TEST(LLMError, EqualityIsCaseAndPayload)
{
    EXPECT_EQ(LLMError::server(503, "a"), LLMError::server(503, "a"));
    EXPECT_NE(LLMError::server(503, "a"), LLMError::server(503, "b"));
    EXPECT_NE(LLMError::server(503, "a"), LLMError::server(502, "a"));
    // The payload is the same, so only the kind can tell these two apart.
    EXPECT_NE(LLMError::decoding("a"), LLMError::transport("a"));
    // A known wait and an unknown one are different errors.
    EXPECT_NE(LLMError::rateLimited(1.0), LLMError::rateLimited(std::nullopt));
    EXPECT_EQ(LLMError::overloaded(), LLMError::overloaded());
    // The estimate comes first and the limit second. Both are plain integers, so swapped arguments
    // would still compile.
    EXPECT_EQ(LLMError::inputTooLong(3, 4).estimatedTokens(), 3);
    EXPECT_EQ(LLMError::inputTooLong(3, 4).limit(), 4);
}

TEST(UserMessage, TextForAnyFailure)
{
    const std::string offline = "Our server couldn't be reached. Check your connection and try again.";
    EXPECT_EQ(UserMessage::text(TransportError(TransportError::Code::timedOut, "Timeout was reached")), offline);
    // text() gives the offline sentence for a cancelled transfer and the general one for
    // Cancelled. It singles out neither as a cancellation, so code that wants to stay quiet about
    // one has to ask isCancellation first.
    EXPECT_EQ(UserMessage::text(TransportError(TransportError::Code::cancelled, "Cancelled")), offline);
    EXPECT_EQ(UserMessage::text(Cancelled()), UserMessage::somethingWentWrong());
    // The what() text of an exception from elsewhere is not shown to the user.
    EXPECT_EQ(UserMessage::text(std::runtime_error("disk on fire")), UserMessage::somethingWentWrong());
    EXPECT_EQ(UserMessage::text(InputError::noSpeech("talk.m4a")), "No speech was found in talk.m4a.");
    EXPECT_EQ(UserMessage::text(std::make_exception_ptr(LLMError::overloaded())),
        "Our server is busy right now. Try again in a minute.");
    // The thrown value need not be a std::exception, so text() needs a catch-all as well as typed
    // handlers.
    EXPECT_EQ(UserMessage::text(std::make_exception_ptr(42)), UserMessage::somethingWentWrong());
    EXPECT_EQ(UserMessage::somethingWentWrong(), support("Something went wrong. Try again; if it keeps happening, email "));
}

TEST(UserMessage, SomethingWentWrongIsComposedOnceAcrossThreads)
{
    // Sized before the threads start, so each one writes only its own element and the vector
    // doesn't reallocate under them. That is why no lock is needed.
    std::vector<const std::string*> seen(8);
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &UserMessage::somethingWentWrong(); });
    // Destroying a jthread joins it, so all writes are finished and visible before the loop below
    // reads them.
    threads.clear();
    // Comparing addresses, not text, shows that the calls hand out one shared string and not equal
    // copies.
    for (const auto* address : seen) EXPECT_EQ(address, seen.front());
}

TEST(IsCancellation, Rules)
{
    // This source is not stopped at any point, so with its token the exception alone decides.
    std::stop_source running;
    std::stop_source stopped;
    stopped.request_stop();
    const TransportError timedOut(TransportError::Code::timedOut, "Timeout was reached");
    const TransportError cancelledSend(TransportError::Code::cancelled, "Callback aborted");

    // Two exceptions count by themselves: Cancelled, and a transport failure whose code is
    // cancelled. A timeout is an ordinary failure.
    EXPECT_TRUE(isCancellation(Cancelled(), running.get_token()));
    EXPECT_TRUE(isCancellation(cancelledSend, running.get_token()));
    EXPECT_FALSE(isCancellation(timedOut, running.get_token()));
    EXPECT_FALSE(isCancellation(LLMError::overloaded()));
    // Once the work is cancelled, every failure counts as a cancellation.
    EXPECT_TRUE(isCancellation(timedOut, stopped.get_token()));
    EXPECT_TRUE(isCancellation(std::runtime_error("anything"), stopped.get_token()));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(7), stopped.get_token()));
    EXPECT_TRUE(isCancellation(std::make_exception_ptr(Cancelled())));
    // A null pointer holds no failure, so there is nothing to call a cancellation, and it must be
    // tested for before any rethrow.
    EXPECT_FALSE(isCancellation(std::exception_ptr()));
}

TEST(BrevitorKit, VersionAndUserAgent)
{
    // The user agent contains the version, so both expectations change with a new one.
    EXPECT_EQ(version, "0.0.1");
    EXPECT_EQ(userAgent(), "BrevitorKit/0.0.1");
}

} // namespace
