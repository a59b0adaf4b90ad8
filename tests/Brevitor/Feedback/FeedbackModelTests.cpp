/*
 * Drives a FeedbackModel through launches, refusals and sends, and checks its state, its signals
 * and what it leaves in the settings. The fixture gives it a settings file in a temporary folder,
 * a clock that the tests move, and a HeldExtras that keeps a send open until the test ends it. A
 * sending test therefore goes in a fixed order: open, setDraft, send, waitForCalls, then answer or
 * fail, then sendEnds, and only then the checks of the outcome. The last test puts a real client
 * and a local server in place of the held one.
 */
#include "Brevitor/Feedback/FeedbackModel.h"

#include "BrevitorKit/Feedback/FeedbackError.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/HTTP/CurlTransport.h"
#include "BrevitorKit/Server/ExtrasClient.h"
#include "BrevitorKit/Server/HTTPTransport.h"
#include "support/EventWait.h"
#include "support/HeldExtras.h"
#include "support/ManualClock.h"
#include "support/ServerStandIn.h"
#include "support/TemporaryFolder.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>

using namespace Brevitor;
using BrevitorKit::Feedback;
using BrevitorKit::FeedbackPrompt;
using BrevitorKit::Testing::HeldExtras;
using BrevitorKit::Testing::ManualClock;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

// In seconds, the unit the clock is advanced by. As a double it can be multiplied and reduced
// freely: 30 * day - 1 is 2591999 seconds.
constexpr double day = 86400;

class FeedbackModelTest : public ::testing::Test {
protected:
    // Models made in the same test share `defaults` and `clock`, so a second one starts from what
    // the first one stored, as a later launch would.
    std::unique_ptr<FeedbackModel> makeModel()
    {
        auto model = std::make_unique<FeedbackModel>(defaults, clock);
        // The lambda captures the fixture, not the pointer, so it reads `extras` when the model
        // asks for a client. The count shows whether a send got as far as asking.
        model->setMakeExtras([this] {
            ++clientsMade;
            return std::shared_ptr<BrevitorKit::ExtrasProviding>(extras);
        });
        return model;
    }

    // The prompt as the settings file holds it.
    nlohmann::json stored() const
    {
        // Opens the same path a second time, so that the answer comes from what was written and
        // not from what `defaults` holds in memory.
        UserDefaults reread(defaults.filePath());
        const QVariant value = reread.object(FeedbackModel::promptKey);
        // The prompt is kept as one string of JSON, not as a nested object. Another type is
        // reported here, before the parse.
        EXPECT_EQ(value.typeId(), QMetaType::QString);
        return nlohmann::json::parse(value.toString().toStdString());
    }

    // The members not set here keep their defaults, so two notes with the same rating and text
    // compare equal.
    static Feedback note(int rating, std::string text = "It works.")
    {
        Feedback feedback;
        feedback.rating = rating;
        feedback.text = std::move(text);
        return feedback;
    }

    // Handles events for up to the default 5000 ms and returns false if the send is still running
    // then. Callers assert the result, because what they check next holds only after the send has
    // ended.
    static bool sendEnds(const FeedbackModel& model)
    {
        return Brevitor::Testing::handleEventsUntil([&] { return !model.sending(); });
    }

    // Must stay above `defaults`, whose initializer takes its path from the folder. Members are
    // destroyed in reverse order, so the settings object also goes before its folder.
    TemporaryFolder folder;
    UserDefaults defaults {QString::fromStdString((folder / "settings.json").string())};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<HeldExtras> extras = std::make_shared<HeldExtras>();
    int clientsMade = 0;
};

} // namespace

TEST_F(FeedbackModelTest, TheFirstLaunchIsRecordedAndWrittenAndLaterLaunchesKeepEverything)
{
    const auto launch = clock->now().systemClock();
    {
        // The inner scope ends the first model before the second is made, so that what the second
        // knows can only come from the settings.
        auto model = makeModel();
        EXPECT_EQ(model->prompt().firstLaunch, launch);
        EXPECT_EQ(model->prompt().summaries, 0);
        EXPECT_EQ(model->prompt().notNowCount, 0);
        // Checked before any other call on the model: constructing it is enough to write the
        // record, without waiting for a first change.
        EXPECT_EQ(stored(), nlohmann::json(model->prompt().json()));
        EXPECT_EQ(model->draft(), Feedback());
        EXPECT_TRUE(model->includesDetails());
        EXPECT_FALSE(model->isPresenting() || model->sending() || model->sent() || model->problem());
        EXPECT_EQ(model->technicalDetails(), "");
        EXPECT_EQ(model->now()(), launch);
        // A model that was given no factory has one that can still be called and returns null.
        // This is the case WithoutAClientOnlyTheProblemIsSet relies on.
        EXPECT_EQ(FeedbackModel(defaults).makeExtras()(), nullptr);

        model->summaryFinished();
        clock->advance(day);
        model->notNow();
    }
    // The second model starts 11 days after the first. Its firstLaunch must still be `launch`, and
    // lastNotNow must be one day, 86400 seconds, after it.
    clock->advance(10 * day);
    auto again = makeModel();
    EXPECT_EQ(again->prompt().firstLaunch, launch);
    EXPECT_EQ(again->prompt().summaries, 1);
    EXPECT_EQ(again->prompt().notNowCount, 1);
    EXPECT_EQ(again->prompt().lastNotNow, launch + std::chrono::seconds(86400));
    EXPECT_FALSE(again->prompt().sent);
}

TEST_F(FeedbackModelTest, AStoredPromptThatCannotBeReadIsReplacedByAFreshOneAtOnce)
{
    const std::string megabyte(1 << 20, 'x');
    // Each case puts a value straight under the prompt's key, past the model, and the next model
    // made has to cope with it. One bad member is enough to give up the whole record: where a
    // count is text, the valid "sent":true beside it is lost too.
    const struct {
        const char* what;
        std::function<void(UserDefaults&)> store;
    } cases[] = {
        {"not JSON", [](UserDefaults& d) { d.setString(FeedbackModel::promptKey, "{\"summaries\": 3,"); }},
        {"without sent",
            [](UserDefaults& d) { d.setString(FeedbackModel::promptKey, R"({"summaries":5,"notNowCount":0})"); }},
        {"a count as text",
            [](UserDefaults& d) {
                d.setString(FeedbackModel::promptKey, R"({"summaries":"5","notNowCount":0,"sent":true})");
            }},
        {"a date as text",
            [](UserDefaults& d) {
                d.setString(FeedbackModel::promptKey,
                    R"({"firstLaunch":"2026-01-01","summaries":5,"notNowCount":0,"sent":true})");
            }},
        {"absurd seconds",
            [](UserDefaults& d) {
                // Well-formed JSON and a real number, but far beyond what a system clock's time
                // point can hold, so the value has to be checked before it is converted.
                d.setString(
                    FeedbackModel::promptKey, R"({"firstLaunch":1e300,"summaries":5,"notNowCount":0,"sent":true})");
            }},
        {"an array", [](UserDefaults& d) { d.setString(FeedbackModel::promptKey, "[1,2,3]"); }},
        {"a megabyte of text",
            [&](UserDefaults& d) { d.setString(FeedbackModel::promptKey, QString::fromStdString(megabyte)); }},
        {"a number, not a string", [](UserDefaults& d) { d.setInteger(FeedbackModel::promptKey, 7); }},
        {"a Boolean", [](UserDefaults& d) { d.setBool(FeedbackModel::promptKey, true); }},
    };
    // The loop variable hides the fixture's stored(), which is why the last check of the loop
    // calls it through `this`.
    for (const auto& stored : cases) {
        stored.store(defaults);
        auto model = makeModel();
        // The expected prompt is built the way a first launch builds it. The clock stands still
        // during this test, so both launches carry the same time.
        FeedbackPrompt fresh;
        fresh.launched(clock->now().systemClock());
        EXPECT_EQ(model->prompt(), fresh) << stored.what;
        EXPECT_EQ(this->stored(), nlohmann::json(fresh.json())) << stored.what;
    }

    // Only the members the prompt needs: read, dates missing.
    defaults.setString(FeedbackModel::promptKey, R"({"summaries":1,"notNowCount":0,"sent":false})");
    // Missing dates are accepted, while the missing `sent` in the cases above was not. The count
    // of 1 shows that the record was kept and not replaced.
    EXPECT_EQ(makeModel()->prompt().summaries, 1);
}

TEST_F(FeedbackModelTest, FieldsSignalOnlyOnARealChange)
{
    auto model = makeModel();
    // The spies are attached after the model is made, so the recording of the launch isn't
    // counted.
    QSignalSpy prompt(model.get(), &FeedbackModel::promptChanged), draft(model.get(), &FeedbackModel::draftChanged),
        details(model.get(), &FeedbackModel::includesDetailsChanged),
        presenting(model.get(), &FeedbackModel::isPresentingChanged),
        problem(model.get(), &FeedbackModel::problemChanged), sent(model.get(), &FeedbackModel::sentChanged),
        sending(model.get(), &FeedbackModel::sendingChanged);

    // These three setters are given the values a new model already has, so none of them may
    // signal.
    model->setDraft(Feedback());
    model->setIncludesDetails(true);
    model->setPresenting(false);
    model->open(0); // the same empty note: only the sheet is new
    EXPECT_EQ(draft.count() + details.count() + problem.count() + sent.count(), 0);
    EXPECT_EQ(presenting.count(), 1);
    model->open(0);
    EXPECT_EQ(presenting.count(), 1);

    model->setDraft(note(2));
    model->setDraft(note(2));
    EXPECT_EQ(draft.count(), 1);
    // Opening with another rating starts a new note: the text typed before is dropped and the
    // draft becomes four stars with empty text. That is one more change, so the count goes from 1
    // to 2.
    model->open(4);
    EXPECT_EQ(draft.count(), 2);
    EXPECT_EQ(model->draft(), note(4, ""));
    model->setIncludesDetails(false);
    model->setIncludesDetails(false);
    EXPECT_EQ(details.count(), 1);

    // One change of the prompt, then a save.
    model->summaryFinished();
    EXPECT_EQ(prompt.count(), 1);
    EXPECT_EQ(stored()["summaries"], 1);
    model->notNow();
    EXPECT_EQ(prompt.count(), 2);
    EXPECT_EQ(stored()["notNowCount"], 1);
    EXPECT_EQ(sending.count(), 0);
}

TEST_F(FeedbackModelTest, TwoRefusalsStopTheCardForGoodTheFirstForThirtyDays)
{
    auto model = makeModel();
    for (int i = 0; i < 3; ++i)
        model->summaryFinished();
    // Three finished summaries and three days since the launch are enough for the card to ask,
    // which the refusals below need as their starting point.
    clock->advance(3 * day);
    const auto asks = [&] { return model->prompt().shouldAsk(model->now()()); };
    EXPECT_TRUE(asks());
    model->notNow();
    EXPECT_FALSE(asks());
    // One second short of thirty days, 2591999 seconds after the refusal, the card still keeps
    // quiet. The next second makes it 2592000 and it asks again, so the bound itself counts as
    // passed.
    clock->advance(30 * day - 1);
    EXPECT_FALSE(asks());
    clock->advance(1);
    EXPECT_TRUE(asks());
    model->notNow();
    clock->advance(3650 * day);
    EXPECT_FALSE(asks());
}

TEST_F(FeedbackModelTest, WithoutAClientOnlyTheProblemIsSet)
{
    // Made without makeModel(), so no factory is set and send() gets no client.
    auto model = std::make_unique<FeedbackModel>(defaults, clock);
    model->open(5);
    model->setDraft(note(5));
    // Attached after open() and setDraft(), so that only what send() does is counted. The sending
    // flag must not even flicker, and the draft stays for another try.
    QSignalSpy sending(model.get(), &FeedbackModel::sendingChanged), prompt(model.get(), &FeedbackModel::promptChanged);
    model->send();
    EXPECT_EQ(model->problem(), "Glanceway isn't set up yet. Try again after your first summary.");
    EXPECT_EQ(sending.count() + prompt.count(), 0);
    EXPECT_EQ(model->draft(), note(5));
}

TEST_F(FeedbackModelTest, AnIncompleteNoteOrASecondPressSendsNothing)
{
    auto model = makeModel();
    model->open(0);
    // First a text without a rating, then a rating whose text is only white space. Both are turned
    // away before a client is asked for, so clientsMade stays 0.
    model->setDraft(note(0));
    model->send();
    model->setDraft(note(3, " \n "));
    model->send();
    EXPECT_EQ(clientsMade, 0);
    EXPECT_FALSE(model->sending());

    model->setDraft(note(3));
    model->send();
    // No events have been handled since send(), so the flag is set inside the call itself. That is
    // what lets the second press right after it be ignored.
    EXPECT_TRUE(model->sending()); // before anything left
    model->send();
    ASSERT_TRUE(extras->waitForCalls(1));
    EXPECT_EQ(clientsMade, 1);
    extras->answer(0, {});
    ASSERT_TRUE(sendEnds(*model));
    EXPECT_EQ(extras->callCount(), 1u);
}

TEST_F(FeedbackModelTest, DetailsGoOnlyWhenIncludedAndNotEmpty)
{
    // `calls` is how often the model may ask for the details: once when they are included, even if
    // they turn out empty, and not at all when they are left out. Empty details are sent as no
    // value, not as an empty string.
    const struct {
        bool included;
        std::string details;
        std::optional<std::string> sent;
        int calls;
    } cases[] = {
        {true, "Glanceway 1.0, Debian 12", "Glanceway 1.0, Debian 12", 1},
        {true, "", std::nullopt, 1},
        {false, "Glanceway 1.0", std::nullopt, 0},
    };
    // The held extras outlives the models of this loop and keeps counting, so the calls of the
    // three cases have the places 0, 1 and 2.
    std::size_t index = 0;
    for (const auto& example : cases) {
        auto model = makeModel();
        int calls = 0;
        model->technicalDetails = [&] {
            ++calls;
            return example.details;
        };
        model->setIncludesDetails(example.included);
        model->open(4);
        Feedback written = note(4, "Handy.");
        written.name = "Ana";
        written.quoteOK = true;
        model->setDraft(written);
        model->send();
        ASSERT_TRUE(extras->waitForCalls(index + 1));
        const auto call = extras->calls().at(index);
        // Stops the test before the optional is dereferenced below.
        ASSERT_TRUE(call.feedback);
        Feedback expected = written;
        expected.details = example.sent;
        EXPECT_EQ(*call.feedback, expected) << example.details;
        EXPECT_EQ(calls, example.calls) << example.details;
        EXPECT_EQ(model->draft(), written); // the draft itself keeps no details
        extras->answer(index++, {});
        ASSERT_TRUE(sendEnds(*model));
    }
}

TEST_F(FeedbackModelTest, ASuccessfulSendThanksAndIsRememberedForGood)
{
    auto model = makeModel();
    model->open(5);
    model->setDraft(note(5));
    QSignalSpy sent(model.get(), &FeedbackModel::sentChanged);
    model->send();
    ASSERT_TRUE(extras->waitForCalls(1));
    // The note has left but is not yet answered. The prompt may be marked only after a success, or
    // a failed send would stop the card as well.
    EXPECT_FALSE(model->prompt().sent);
    extras->answer(0, {});
    ASSERT_TRUE(sendEnds(*model));
    EXPECT_TRUE(model->sent());
    EXPECT_EQ(sent.count(), 1);
    EXPECT_TRUE(model->prompt().sent);
    EXPECT_EQ(stored()["sent"], true);
    EXPECT_TRUE(model->isPresenting()); // the sheet stays, showing its thanks

    // Reopened from the menu: the form again, and the card never comes back.
    model->open(0);
    EXPECT_FALSE(model->sent());
    EXPECT_TRUE(model->prompt().sent);
    // A further model reads the mark back from the settings, so it outlasts both the reopened form
    // and the model that set it.
    EXPECT_EQ(makeModel()->prompt().sent, true);
}

TEST_F(FeedbackModelTest, AFailureShowsAKitMessageAsItStandsAndOurWordsForAnythingElse)
{
    const std::string fallback = "That couldn't be sent. Check your connection and try again.";
    // The first two failures carry wording that is shown unchanged. A transport error also comes
    // from the kit, but its text holds connection details, so the fallback replaces it. The thrown
    // 42 doesn't derive from std::exception, so a handler for that type alone would miss it.
    const struct {
        const char* what;
        std::exception_ptr failure;
        std::string shown;
    } cases[] = {
        {"refused", std::make_exception_ptr(BrevitorKit::FeedbackError("Feedback is too long.")),
            "Feedback is too long."},
        {"busy server", std::make_exception_ptr(BrevitorKit::LLMError::overloaded()),
            BrevitorKit::LLMError::overloaded().what()},
        {"no connection",
            std::make_exception_ptr(BrevitorKit::TransportError(
                BrevitorKit::TransportError::Code::cannotConnect, "Failed to connect to 10.0.0.7 port 443")),
            fallback},
        {"no kit error", std::make_exception_ptr(std::runtime_error("bad_alloc somewhere")), fallback},
        {"not even an exception", std::make_exception_ptr(42), fallback},
    };
    auto model = makeModel();
    // Taken before the first send and compared after the last, to show that five failures leave
    // the stored prompt as it was.
    const nlohmann::json before = stored();
    model->open(2);
    model->setDraft(note(2));
    std::size_t index = 0;
    for (const auto& example : cases) {
        // The sheet isn't reopened between the cases: a failed send must leave the model ready to
        // send the same draft again.
        model->send();
        ASSERT_TRUE(extras->waitForCalls(index + 1));
        extras->fail(index++, example.failure);
        ASSERT_TRUE(sendEnds(*model)) << example.what;
        EXPECT_EQ(model->problem(), example.shown) << example.what;
        EXPECT_FALSE(model->sent());
        EXPECT_EQ(model->draft(), note(2)); // ready to be sent again
    }
    EXPECT_FALSE(model->prompt().sent);
    EXPECT_EQ(stored(), before);
}

// A note sent, the sheet closed and opened again for a new note: the old send still counts in
// the prompt, but neither thanks for the new note nor shows its failure under it.
TEST_F(FeedbackModelTest, ASendThatEndsAfterANewNoteBeganLeavesTheNewNoteAlone)
{
    for (const bool succeeds : {true, false}) {
        // A new HeldExtras for each round starts its calls at 0 again. It has to be in place
        // before the send, when the model's factory reads the member.
        extras = std::make_shared<HeldExtras>();
        // The first round succeeds and leaves the prompt marked as sent. Carried over, that mark
        // would break the second round, which expects it to be false after a failure.
        defaults.setString(FeedbackModel::promptKey, QString()); // a fresh prompt each time
        auto model = makeModel();
        model->open(4);
        model->setDraft(note(4));
        model->send();
        ASSERT_TRUE(extras->waitForCalls(1));
        // Closing the sheet doesn't end the send. open(2) then begins a new note while the first
        // one is still waiting for its answer.
        model->setPresenting(false);
        model->open(2);
        if (succeeds)
            extras->answer(0, {});
        else
            extras->fail(0, BrevitorKit::FeedbackError("Try again."));
        ASSERT_TRUE(sendEnds(*model));
        EXPECT_FALSE(model->sent()) << succeeds;
        EXPECT_EQ(model->problem(), std::nullopt) << succeeds;
        // The outcome of the old note still counts here: a success marks the prompt, a failure
        // doesn't.
        EXPECT_EQ(model->prompt().sent, succeeds);
        EXPECT_EQ(stored()["sent"], succeeds);

        // The new note goes out as any other.
        model->setDraft(note(2, "Slow."));
        model->send();
        // Call 0 was the old note, so the new one is the second call and is answered at index 1.
        ASSERT_TRUE(extras->waitForCalls(2));
        extras->answer(1, {});
        ASSERT_TRUE(sendEnds(*model));
        EXPECT_TRUE(model->sent());
    }
}

TEST_F(FeedbackModelTest, GoingWhileASendRunsStopsItAndWaitsForIt)
{
    auto model = makeModel();
    model->open(3);
    model->setDraft(note(3));
    model->send();
    // Makes sure the send has reached the client, so that the model goes in the middle of a call
    // that is not answered.
    ASSERT_TRUE(extras->waitForCalls(1));
    model.reset(); // returns only once the send's thread has ended
    // Delivers whatever the send may have posted before the model went. There is no value to
    // check: the test passes if this runs through.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    SUCCEED();
}

TEST_F(FeedbackModelTest, ANoteReachesTheServerAndItsRefusalReachesTheSheet)
{
    BrevitorKit::Testing::ServerStandIn server;
    server.start();
    auto client = std::make_shared<BrevitorKit::ExtrasClient>(
        server.baseURL(), "key-123", std::make_shared<BrevitorKit::CurlTransport>());
    auto model = std::make_unique<FeedbackModel>(defaults, clock);
    model->setMakeExtras([client] { return client; });
    model->technicalDetails = [] { return std::string("Glanceway 1.0"); };
    // The replies are used in order: the first note is accepted, the second refused with a message
    // in the body.
    server.script("POST", "/v1/feedback",
        {BrevitorKit::Testing::StandInReply::json(200, {{"ok", true}}),
            BrevitorKit::Testing::StandInReply::json(400, {{"error", {{"message", "Feedback is too long."}}}})});

    model->open(5);
    Feedback written = note(5, "  Love it. ");
    written.quoteOK = true;
    model->setDraft(written);
    model->send();
    ASSERT_TRUE(sendEnds(*model));
    EXPECT_TRUE(model->sent());
    const auto requests = server.requests();
    // Asserted, not just expected, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/v1/feedback");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer key-123");
    const auto body = requests[0].json();
    EXPECT_EQ(body["rating"], 5);
    // The draft was "  Love it. ": the spaces around the text are gone by the time it reaches the
    // server.
    EXPECT_EQ(body["text"], "Love it.");
    EXPECT_EQ(body["quote_ok"], true);
    EXPECT_EQ(body["details"], "Glanceway 1.0");

    model->open(1);
    model->setDraft(note(1, "Too slow."));
    model->send();
    ASSERT_TRUE(sendEnds(*model));
    // The message inside the server's error object arrives as the problem, word for word.
    EXPECT_EQ(model->problem(), "Feedback is too long.");
    EXPECT_FALSE(model->sent());
    server.stop();
}
