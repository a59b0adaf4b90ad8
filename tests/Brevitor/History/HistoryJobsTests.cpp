/*
 * Drives the jobs HistoryModel runs on a saved entry: questions, translations, minutes and speaker
 * names. HeldExtras takes the place of the language model client: a test either gives it a reply
 * function up front, or starts a job, waits until its request arrives and then answers or fails
 * that request by index. `finish` is used where a job should run to its end, and a plain callback
 * where the test must act while the job is still running. The fixture's `model`, `store` and
 * `extras` are shared within a test, so results are checked both in the model's state and in what
 * the store holds, and store failures are switched on and off around single attempts.
 */
#include "HistoryModelFixture.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/History/MinutesParts.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "BrevitorKit/Platform/SQLite/SQLiteError.h"
#include "BrevitorKit/Server/HTTPTransport.h"

#include <sqlite3.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::minimalEntry;
using ExtraKind = HeldExtras::Kind;

namespace {

// Expected when `makeExtras` returns a null pointer, that is, when there is no client to ask.
const std::string setup = "Glanceway hasn't finished setting up your account.";
// Follows the failure's own sentence when finished parts are held for the next attempt. It starts
// with a space because it is appended directly.
const std::string suffix = " Try again to carry on where it stopped.";

// A text of `parts` minutes parts: one line each, every line too long to share a part.
std::string minutesText(int parts, const std::string& label = "")
{
    // Built once and reused: 60000 words of 7 bytes make 420000 bytes, and some tests need ten
    // such lines.
    static const std::string line = [] {
        std::string text;
        for (int word = 0; word < 60000; ++word)
            text += "budget ";
        return text;
    }();
    std::string text;
    for (int index = 0; index < parts; ++index) {
        if (!text.empty()) text += "\n";
        // The label goes on the second line alone, so renaming the speaker in it changes part 2
        // and leaves the others as they were. With "Speaker 1 said " that line begins "Speaker 1
        // said part2 budget".
        text += (index == 1 ? label : "") + "part" + std::to_string(index + 1) + " " + line;
    }
    return text;
}

// Takes the texts by value and moves them, which matters for minutes texts of several megabytes.
HistoryEntry entryWith(std::optional<std::string> transcript, std::optional<std::string> document = std::nullopt)
{
    auto entry = minimalEntry();
    entry.transcript = std::move(transcript);
    entry.document = std::move(document);
    return entry;
}

// Expected sentences come from the same function for every failure, so the tests check which
// failure is shown and not how it is worded.
std::string message(const std::exception_ptr& failure) { return UserMessage::text(failure); }

// The three kinds of job that share the rules of running one at a time.
struct JobKind {
    const char* name;
    std::function<void(HistoryModel&, const UUID&, std::function<void()>)> start;
    std::function<bool(const HistoryModel&)> running;
    std::function<std::optional<JobProblem>(const HistoryModel&)> problem;
    // The request an entry with one short text causes first. Minutes of a single part need no
    // notes, so for them this is already the request for the minutes.
    ExtraKind firstCall;
};

const std::vector<JobKind>& jobKinds()
{
    // The summary stands for both translations here, since they share one running state and one
    // problem; transcripts have tests of their own below.
    static const std::vector<JobKind> kinds = {
        {"question", [](HistoryModel& m, const UUID& id, auto done) { m.ask("Who spoke?", id, done); },
            [](const HistoryModel& m) { return m.asking().has_value(); },
            [](const HistoryModel& m) { return m.askProblem(); }, ExtraKind::ask},
        {"translation", [](HistoryModel& m, const UUID& id, auto done) { m.translateSummary(id, "fr", done); },
            [](const HistoryModel& m) { return m.translating().has_value(); },
            [](const HistoryModel& m) { return m.translateProblem(); }, ExtraKind::translateSummary},
        {"minutes", [](HistoryModel& m, const UUID& id, auto done) { m.makeMinutes(id, done); },
            [](const HistoryModel& m) { return m.makingMinutes().has_value(); },
            [](const HistoryModel& m) { return m.minutesProblem(); }, ExtraKind::minutes},
    };
    return kinds;
}

TEST_F(HistoryModelTest, EachKindOfJobRunsOneAtATimeNeedsItsEntryAndItsClient)
{
    const auto first = entryWith("[0:00] Speaker 1: Hello.");
    const auto second = entryWith("[0:00] Speaker 2: Hi.");
    seed({first, second});
    for (const auto& kind : jobKinds()) {
        SCOPED_TRACE(kind.name);
        // `extras` keeps its calls from one kind to the next, so counts and indexes are taken
        // relative to this number.
        const auto calls = extras->callCount();

        // A missing entry changes nothing.
        finish([&](auto done) { kind.start(*model, UUID::random(), done); });
        EXPECT_FALSE(kind.running(*model));
        EXPECT_EQ(kind.problem(*model), std::nullopt);

        // A missing client names the entry and starts nothing.
        model->makeExtras = [] { return std::shared_ptr<ExtrasProviding>(); };
        finish([&](auto done) { kind.start(*model, first.id, done); });
        EXPECT_EQ(kind.problem(*model), (JobProblem {first.id, setup}));
        EXPECT_FALSE(kind.running(*model));
        model->makeExtras = [this] { return std::shared_ptr<ExtrasProviding>(extras); };

        // A second call, about any entry, is ignored while one runs.
        bool firstEnded = false;
        // Started with a plain flag and not `finish`, because the job has to stay open while the
        // second start is tried.
        kind.start(*model, first.id, [&] { firstEnded = true; });
        ASSERT_TRUE(waitForCalls(calls + 1));
        EXPECT_TRUE(kind.running(*model));
        // The start cleared the setup problem left by the attempt without a client.
        EXPECT_EQ(kind.problem(*model), std::nullopt);
        // The ignored start still has to report that it is done, since `finish` hands it a
        // callback. It names another entry to show that the limit is per kind of job and not per
        // entry.
        finish([&](auto done) { kind.start(*model, second.id, done); });
        EXPECT_EQ(extras->callCount(), calls + 1);

        // The old count is the index of the new call, as calls are numbered from zero.
        const auto call = extras->calls()[calls];
        EXPECT_EQ(call.kind, kind.firstCall);
        extras->fail(calls, LLMError::overloaded());
        ASSERT_TRUE(handleEventsUntil([&] { return firstEnded; }));
        // A question, a summary translation and minutes of one part never carry on.
        EXPECT_EQ(
            kind.problem(*model), (JobProblem {first.id, message(std::make_exception_ptr(LLMError::overloaded()))}));
        EXPECT_FALSE(kind.running(*model));
    }
}

// Each failure of the server, the network or the store ends in its own sentence.
TEST_F(HistoryModelTest, EveryFailureOfAJobEndsInItsSentence)
{
    const auto entry = entryWith("[0:00] Speaker 1: Hello.");
    seed({entry});
    // The list mixes errors of the language model with a failed connection and a cancellation,
    // which also ends in a sentence when it comes from the client.
    std::vector<std::exception_ptr> failures = {std::make_exception_ptr(LLMError::unauthorized("No.")),
        std::make_exception_ptr(LLMError::rateLimited(3)), std::make_exception_ptr(LLMError::server(500, "")),
        std::make_exception_ptr(LLMError::contentBlocked("Blocked.")),
        std::make_exception_ptr(LLMError::transport("down")), std::make_exception_ptr(LLMError::decoding("bad")),
        std::make_exception_ptr(LLMError::emptyResponse()),
        std::make_exception_ptr(TransportError(TransportError::Code::cannotConnect, "refused")),
        std::make_exception_ptr(Cancelled())};
    for (const auto& kind : jobKinds()) {
        for (const auto& failure : failures) {
            // Throwing inside the reply function makes the request itself fail.
            extras->answerAll(
                [failure](const HeldExtras::Call&) -> HeldExtras::Reply { std::rethrow_exception(failure); });
            finish([&](auto done) { kind.start(*model, entry.id, done); });
            EXPECT_EQ(kind.problem(*model), (JobProblem {entry.id, message(failure)})) << kind.name;
            EXPECT_FALSE(kind.running(*model));
        }
        // The store's failure to save is the job's failure too.
        extras->answerAll([](const HeldExtras::Call& call) -> HeldExtras::Reply {
            // The reply must have the type the job expects: an answer for a question, translated
            // text for a summary and for minutes.
            if (call.kind == ExtraKind::ask) return AskAnswer {"Ana."};
            return TranslatedText {"Done."};
        });
        // The request now succeeds and the save fails, so the problem has to come from the store.
        store->failWith(Operation::update, SQLiteError(SQLITE_FULL));
        finish([&](auto done) { kind.start(*model, entry.id, done); });
        EXPECT_EQ(
            kind.problem(*model), (JobProblem {entry.id, message(std::make_exception_ptr(SQLiteError(SQLITE_FULL)))}))
            << kind.name;
        // Lets updates through again, so the next kind starts with a working store.
        store->pass(Operation::update);
    }
    // None of the failed attempts left a question, translation or minutes on the entry.
    EXPECT_EQ(stored(entry.id), entry);
}

TEST_F(HistoryModelTest, AQuestionSendsItsFirst500CharactersAndSavesItWhole)
{
    // Transcript and document differ on purpose: "Other line." is only in the document, so finding
    // it in the request shows that the document is preferred.
    auto entry = entryWith("[0:00] Speaker 1: The budget is ten.", "Speaker 1: The budget is ten.\nOther line.");
    entry.speakerNames = {{"Speaker 1", "Ana"}};
    seed({entry});

    // Only white space changes nothing, not even an earlier problem.
    model->makeExtras = [] { return std::shared_ptr<ExtrasProviding>(); };
    // Leaves a setup problem behind, which the blank question after it must not clear.
    finish([&](auto done) { model->ask("x", entry.id, done); });
    model->makeExtras = [this] { return std::shared_ptr<ExtrasProviding>(extras); };
    finish([&](auto done) { model->ask(" \n\t ", entry.id, done); });
    EXPECT_EQ(model->askProblem(), (JobProblem {entry.id, setup}));

    extras->answerAll([](const HeldExtras::Call&) -> HeldExtras::Reply { return AskAnswer {"Ten."}; });
    // Characters a user sees: an accented letter of two scalars counts once.
    std::string accented;
    // Each character is an "e" and a combining accent, 3 bytes in UTF-8. The 700 characters take
    // 2100 bytes, and the first 500 take 1500.
    for (int index = 0; index < 700; ++index)
        accented += "e\u0301";
    const std::string megabyte(1 << 20, 'q');
    std::string sentWhole;
    for (const auto& question : {accented, megabyte}) {
        // The white space around the question is removed before it is cut and saved.
        finish([&](auto done) { model->ask("  " + question + "\n", entry.id, done); });
        const auto call = extras->calls().back();
        // Cutting at 500 bytes or at 500 scalars would send too little of the accented question;
        // for plain letters 500 characters are 500 bytes.
        EXPECT_EQ(call.text, question.substr(0, question == accented ? 1500 : 500));
        // The text is sent line by line, with the speaker's label replaced by the name the user
        // gave.
        EXPECT_EQ(call.texts, (std::vector<std::string> {"Ana: The budget is ten.", "Other line."}));
        // The limit applies to the request; the entry keeps the question uncut.
        EXPECT_EQ(stored(entry.id)->questions.back().question, question);
        EXPECT_EQ(stored(entry.id)->questions.back().answer, "Ten.");
    }
    // The second question was added after the first and didn't replace it. The earlier question
    // "x", asked without a client, left no record.
    EXPECT_EQ(model->entries().front().questions.size(), 2u);
    EXPECT_EQ(model->asking(), std::nullopt);
    EXPECT_EQ(model->askProblem(), std::nullopt);
}

TEST_F(HistoryModelTest, JobsOfDifferentKindsRunSideBySideAndKeepEachOthersResults)
{
    const auto entry = entryWith("[0:00] Speaker 1: Hello.");
    seed({entry});
    int ended = 0;
    auto done = [&] { ++ended; };
    // All three start before the event loop runs again, so none can finish before the others
    // begin.
    model->ask("Who?", entry.id, done);
    model->makeMinutes(entry.id, done);
    model->translateSummary(entry.id, "de", done);
    ASSERT_TRUE(waitForCalls(3));
    // A second translation of either kind waits for the first.
    finish([&](auto d) { model->translateTranscript(entry.id, "fr", d); });
    // The count stays at three: the transcript translation was ignored because a summary
    // translation was running.
    EXPECT_EQ(extras->callCount(), 3u);

    // Answered in reverse order, each saved on the entry as the store holds it then.
    for (std::size_t index = 3; index-- > 0;) {
        // The three requests may arrive in any order, so the reply is picked by the kind of call
        // and not by its index.
        const auto call = extras->calls()[index];
        if (call.kind == ExtraKind::ask)
            extras->answer(index, AskAnswer {"Ana."});
        else
            extras->answer(index, TranslatedText {call.kind == ExtraKind::minutes ? "Attendees: Ana" : "Hallo."});
    }
    ASSERT_TRUE(handleEventsUntil([&] { return ended == 3; }));
    // Each job must add its result to the entry as saved by the others. One that saved the copy it
    // started with would wipe out the results stored before it.
    const auto saved = stored(entry.id);
    ASSERT_EQ(saved->questions.size(), 1u);
    EXPECT_EQ(saved->minutes, "Attendees: Ana");
    ASSERT_EQ(saved->translations.size(), 1u);
    EXPECT_EQ(saved->translations[0].summary, "Hallo.");
    // The list shown by the model matches the store after the last save.
    EXPECT_EQ(model->entries().front(), *saved);
}

// A job that ends after its entry was deleted saves nothing and shows nothing.
TEST_F(HistoryModelTest, AJobWhoseEntryWasDeletedSavesNothing)
{
    struct Case {
        const char* name;
        std::function<void(HistoryModel&, const UUID&, std::function<void()>)> start;
        // The reply must fit the request of the case, as the job reads it by type.
        HeldExtras::Reply reply;
    };
    const std::vector<Case> cases = {
        {"question", [](HistoryModel& m, const UUID& id, auto done) { m.ask("Who?", id, done); }, AskAnswer {"Ana."}},
        {"summary", [](HistoryModel& m, const UUID& id, auto done) { m.translateSummary(id, "fr", done); },
            TranslatedText {"Bonjour."}},
        {"transcript", [](HistoryModel& m, const UUID& id, auto done) { m.translateTranscript(id, "fr", done); },
            TranslatedParagraphs {{"[0:00] Bonjour."}}},
        {"minutes", [](HistoryModel& m, const UUID& id, auto done) { m.makeMinutes(id, done); },
            TranslatedText {"Attendees: Ana"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new entry for each case, since the one before it has been deleted.
        const auto entry = entryWith("[0:00] Speaker 1: Hello.");
        seed({entry});
        const auto calls = extras->callCount();
        bool ended = false;
        c.start(*model, entry.id, [&] { ended = true; });
        // The deletion must come after the request is out; otherwise the job would only meet a
        // missing entry at its start.
        ASSERT_TRUE(waitForCalls(calls + 1));
        finish([&](auto done) { model->deleteEntry(entry.id, done); });
        // The reply arrives for an entry that no longer exists, which is the moment under test.
        extras->answer(calls, c.reply);
        ASSERT_TRUE(handleEventsUntil([&] { return ended; }));
        EXPECT_EQ(stored(entry.id), std::nullopt);
        // Looks at the whole store, so a result saved as a new entry would be found too.
        EXPECT_TRUE(store->inner()->list({}).empty());
        EXPECT_EQ(model->asking(), std::nullopt);
        EXPECT_EQ(model->translating(), std::nullopt);
        EXPECT_EQ(model->makingMinutes(), std::nullopt);
        EXPECT_EQ(model->askProblem(), std::nullopt);
        EXPECT_EQ(model->translateProblem(), std::nullopt);
        EXPECT_EQ(model->minutesProblem(), std::nullopt);
        // The failed save isn't reported as a general problem either, because the user deleted the
        // entry on purpose.
        EXPECT_EQ(model->problem(), std::nullopt);
    }
}

TEST_F(HistoryModelTest, ATranscriptTranslationCarriesOnWhereItStopped)
{
    auto entry = entryWith(transcriptOfParts(5));
    // French has a summary and no transcript yet, which the new translation must keep. It also
    // comes first, so its move to the end after the save can be seen.
    entry.translations = {{"fr", "Résumé.", std::nullopt}, {"de", "Kurz.", std::nullopt}};
    seed({entry});
    std::vector<Translating> seen;
    // Records the progress while a job runs; the signal at its end finds no running translation
    // and is skipped.
    QObject::connect(model.get(), &HistoryModel::translatingChanged, [&] {
        if (model->translating()) seen.push_back(*model->translating());
    });
    // Marks each paragraph and keeps their number, so the joined result shows which parts were
    // translated and in what order.
    auto translated = [](const HeldExtras::Call& call) -> HeldExtras::Reply {
        std::vector<std::string> paragraphs;
        for (const auto& paragraph : call.texts)
            paragraphs.push_back(paragraph + " (fr)");
        return TranslatedParagraphs {paragraphs};
    };

    // The first part fails: nothing is done yet, so no suffix.
    extras->answerAll([](const HeldExtras::Call&) -> HeldExtras::Reply { throw LLMError::overloaded(); });
    finish([&](auto done) { model->translateTranscript(entry.id, "fr", done); });
    EXPECT_EQ(model->translateProblem()->message, message(std::make_exception_ptr(LLMError::overloaded())));

    // The third part fails after two were done.
    extras = std::make_shared<HeldExtras>();
    bool ended = false;
    model->translateTranscript(entry.id, "fr", [&] { ended = true; });
    ASSERT_TRUE(waitForCalls(1));
    // Starting again clears the problem of the failed first attempt.
    EXPECT_EQ(model->translateProblem(), std::nullopt);
    // The flag is true for a transcript, and the two numbers are parts done and parts in total: 0
    // of 5.
    EXPECT_EQ(model->translating(), (Translating {entry.id, "fr", true, 0, 5}));
    extras->answer(0, translated(extras->calls()[0]));
    ASSERT_TRUE(waitForCalls(2));
    // The second request brings the paragraph before it as context, in its original words and not
    // as translated.
    EXPECT_EQ(extras->calls()[1].context, (std::vector<std::string> {"[0:00] Speaker 1: part 1."}));
    extras->answer(1, translated(extras->calls()[1]));
    ASSERT_TRUE(waitForCalls(3));
    // Index 2 is the third request, so parts 1 and 2 are finished and held.
    extras->fail(2, LLMError::server(502, ""));
    ASSERT_TRUE(handleEventsUntil([&] { return ended; }));
    EXPECT_EQ(model->translateProblem(),
        (JobProblem {entry.id, message(std::make_exception_ptr(LLMError::server(502, ""))) + suffix}));
    EXPECT_EQ(seen.back().done, 2);

    // The next attempt starts at 2 of 5 and sends parts 3 to 5 only; its save fails.
    extras = std::make_shared<HeldExtras>(translated);
    // Emptied so that the first item shows where the next attempt begins.
    seen.clear();
    store->failWith(Operation::update, SQLiteError(SQLITE_FULL));
    finish([&](auto done) { model->translateTranscript(entry.id, "fr", done); });
    EXPECT_EQ(seen.front(), (Translating {entry.id, "fr", true, 2, 5}));
    // Three requests for five parts: the first two came from the held results.
    ASSERT_EQ(extras->callCount(), 3u);
    // Part 3 starts at (3 - 1) * 10 = 20 minutes.
    EXPECT_EQ(extras->calls()[0].texts, (std::vector<std::string> {"[20:00] Speaker 1: part 3."}));
    // A failed save gets the suffix as well, because the translated parts are still held and
    // needn't be asked for again.
    EXPECT_EQ(model->translateProblem()->message, message(std::make_exception_ptr(SQLiteError(SQLITE_FULL))) + suffix);

    // Every part is held: the next attempt only saves.
    store->pass(Operation::update);
    finish([&](auto done) { model->translateTranscript(entry.id, "fr", done); });
    // Still the three requests of the attempt before, so this one went straight to the save.
    EXPECT_EQ(extras->callCount(), 3u);
    EXPECT_EQ(model->translateProblem(), std::nullopt);
    EXPECT_EQ(model->translating(), std::nullopt);
    const auto saved = stored(entry.id);
    ASSERT_EQ(saved->translations.size(), 2u);
    // The updated translation moved behind the German one instead of adding a third.
    EXPECT_EQ(saved->translations.back().language, "fr");
    EXPECT_EQ(saved->translations.back().summary, "Résumé.");
    std::string expected;
    for (int part = 1; part <= 5; ++part) {
        if (!expected.empty()) expected += "\n\n";
        // Part 3, for example, gives "[20:00] Speaker 1: part 3. (fr)". Parts 1 and 2 were
        // translated in an earlier attempt and must join up without a gap or a repeat.
        expected += "[" + std::to_string((part - 1) * 10) + ":00] Speaker 1: part " + std::to_string(part) + ". (fr)";
    }
    EXPECT_EQ(saved->translations.back().transcript, expected);

    // Saved parts are let go: a new translation asks again; a summary after it keeps the transcript.
    finish([&](auto done) { model->translateTranscript(entry.id, "fr", done); });
    // The 3 requests from before and 5 new ones, one for each part.
    EXPECT_EQ(extras->callCount(), 8u);
    extras->answerAll([](const HeldExtras::Call&) -> HeldExtras::Reply { return TranslatedText {"Bref."}; });
    finish([&](auto done) { model->translateSummary(entry.id, "de", done); });
    finish([&](auto done) { model->translateSummary(entry.id, "fr", done); });
    const auto both = stored(entry.id);
    ASSERT_EQ(both->translations.size(), 2u);
    EXPECT_EQ(both->translations.back().language, "fr");
    EXPECT_EQ(both->translations.back().summary, "Bref.");
    // Translating the summary replaces that field and leaves the transcript saved for the same
    // language.
    EXPECT_EQ(both->translations.back().transcript, expected);
}

TEST_F(HistoryModelTest, TranscriptTranslationsWithoutPartsOrWithOddRepliesStillSave)
{
    // Three different inputs: no transcript at all, one of white space alone, and one with two
    // paragraphs.
    const auto none = entryWith(std::nullopt);
    const auto blank = entryWith(" \n\n ");
    const auto two = entryWith(transcriptOfParts(1) + "\n\n[0:30] Speaker 2: more.");
    seed({none, blank, two});

    // No transcript: nothing happens, and an earlier problem stays.
    model->makeExtras = [] { return std::shared_ptr<ExtrasProviding>(); };
    finish([&](auto done) { model->translateSummary(none.id, "fr", done); });
    model->makeExtras = [this] { return std::shared_ptr<ExtrasProviding>(extras); };
    finish([&](auto done) { model->translateTranscript(none.id, "fr", done); });
    // The problem set by the summary attempt is still there, so the start without a transcript
    // returned before clearing it.
    EXPECT_EQ(model->translateProblem(), (JobProblem {none.id, setup}));

    // No parts: an empty translated transcript, without a request.
    finish([&](auto done) { model->translateTranscript(blank.id, "fr", done); });
    EXPECT_EQ(extras->callCount(), 0u);
    // An empty string and not a missing value: the entry counts as translated although there was
    // nothing to send.
    EXPECT_EQ(stored(blank.id)->translation("fr")->transcript, "");

    // More, fewer and huge paragraphs all end in a saved translation.
    const std::string huge(10 << 20, 'x');
    for (const auto& reply : std::vector<std::vector<std::string>> {{"a", "b", "c"}, {"one"}, {huge}}) {
        extras->answerAll(
            [reply](const HeldExtras::Call&) -> HeldExtras::Reply { return TranslatedParagraphs {reply}; });
        // The transcript has two paragraphs and the replies have three, one and one. A differing
        // count is accepted, and each result replaces the one before.
        finish([&](auto done) { model->translateTranscript(two.id, "fr", done); });
        EXPECT_EQ(model->translateProblem(), std::nullopt);
        EXPECT_TRUE(stored(two.id)->translation("fr")->transcript.has_value());
    }
    // The saved text is the reply alone: the missing second paragraph isn't filled in from the
    // original.
    EXPECT_EQ(stored(two.id)->translation("fr")->transcript, huge);
}

TEST_F(HistoryModelTest, MinutesRefuseMoreThanNinePartsAndNeedNoNotesForOne)
{
    const auto empty = entryWith(" \n\t\n");
    const auto one = entryWith("[0:00] Speaker 1: Hello.\n[0:05] Speaker 2: Hi.");
    const auto nine = entryWith(std::nullopt, minutesText(9));
    const auto ten = entryWith(std::nullopt, minutesText(10));
    seed({empty, one, nine, ten});
    // Checks the helper itself: if lines shared a part, the limit below would not be reached.
    ASSERT_EQ(MinutesParts::split(*ten.document).size(), 10u);

    finish([&](auto done) { model->makeMinutes(ten.id, done); });
    // Nine parts are accepted and ten refused. The refusal comes before any request, so no notes
    // are paid for in vain.
    EXPECT_EQ(model->minutesProblem(), (JobProblem {ten.id, "This recording is too long to turn into minutes."}));
    EXPECT_EQ(extras->callCount(), 0u);
    // An empty text clears the problem and does nothing else.
    finish([&](auto done) { model->makeMinutes(empty.id, done); });
    EXPECT_EQ(model->minutesProblem(), std::nullopt);
    EXPECT_EQ(extras->callCount(), 0u);

    // Notes carry the number of their part, so the final request shows which ones it was given.
    extras->answerAll([](const HeldExtras::Call& call) -> HeldExtras::Reply {
        return TranslatedText {
            call.kind == ExtraKind::minutes ? "Attendees: Ana" : "notes " + std::to_string(call.index)};
    });
    finish([&](auto done) { model->makeMinutes(one.id, done); });
    ASSERT_EQ(extras->callCount(), 1u);
    EXPECT_EQ(extras->calls()[0].kind, ExtraKind::minutes);
    // With one part the text goes straight into the request for the minutes, so there are no notes
    // to pass along.
    EXPECT_TRUE(extras->calls()[0].texts.empty());
    EXPECT_EQ(stored(one.id)->minutes, "Attendees: Ana");

    finish([&](auto done) { model->makeMinutes(nine.id, done); });
    // One call from the single part and nine for this entry: notes for parts 1 to 8, then the
    // minutes.
    ASSERT_EQ(extras->callCount(), 10u);
    // Parts are numbered from 1, unlike the calls, where index 0 belongs to the entry before.
    EXPECT_EQ(extras->calls()[1].index, 1);
    EXPECT_EQ(extras->calls()[1].total, 9);
    // Eight notes for nine parts: the last part gets no request for notes of its own.
    EXPECT_EQ(extras->calls()[9].texts.size(), 8u);
    EXPECT_EQ(extras->calls()[9].texts[7], "notes 8");
    EXPECT_EQ(stored(nine.id)->minutes, "Attendees: Ana");
}

// Held notes count only while their part reads as it did: renaming a speaker changes the parts.
TEST_F(HistoryModelTest, MinutesCarryOnWithTheNotesOfUnchangedPartsOnly)
{
    // The speaker appears in the second part only, so a new name makes just that part's notes out
    // of date.
    auto entry = entryWith(std::nullopt, minutesText(4, "Speaker 1 said "));
    seed({entry});
    std::vector<MakingMinutes> seen;
    // Keeps the progress of each attempt, so its start and its last state can be compared.
    QObject::connect(model.get(), &HistoryModel::makingMinutesChanged, [&] {
        if (model->makingMinutes()) seen.push_back(*model->makingMinutes());
    });
    auto notes = [](const HeldExtras::Call& call) -> HeldExtras::Reply {
        // Stops at the third part, leaving notes 1 and 2 held.
        if (call.index == 3) throw LLMError::overloaded();
        return TranslatedText {
            call.kind == ExtraKind::minutes ? "Attendees: Ana" : "notes " + std::to_string(call.index)};
    };
    extras->answerAll(notes);
    finish([&](auto done) { model->makeMinutes(entry.id, done); });
    EXPECT_EQ(model->minutesProblem()->message, message(std::make_exception_ptr(LLMError::overloaded())) + suffix);
    EXPECT_EQ(seen.back(), (MakingMinutes {entry.id, 2, 4}));
    // Two requests for notes that succeeded and the one that failed; the minutes themselves were
    // not asked for.
    ASSERT_EQ(extras->callCount(), 3u);

    // Unchanged: the next attempt starts at 2 of 4 and asks for the third part's notes only.
    extras = std::make_shared<HeldExtras>();
    bool ended = false;
    model->makeMinutes(entry.id, [&] { ended = true; });
    ASSERT_TRUE(waitForCalls(1));
    // The held notes count as done from the start, before any reply has come.
    EXPECT_EQ(model->makingMinutes(), (MakingMinutes {entry.id, 2, 4}));
    EXPECT_EQ(extras->calls()[0].index, 3);
    // Failing again must not lose the two notes already held; the last attempt below still uses
    // the first.
    extras->fail(0, LLMError::overloaded());
    ASSERT_TRUE(handleEventsUntil([&] { return ended; }));

    // Renamed: the second part reads otherwise, so its notes are asked for again.
    finish([&](auto done) { model->nameSpeakers(entry.id, {{"Speaker 1", "Ana"}}, done); });
    extras = std::make_shared<HeldExtras>([](const HeldExtras::Call& call) -> HeldExtras::Reply {
        return TranslatedText {
            call.kind == ExtraKind::minutes ? "Attendees: Ana" : "new notes " + std::to_string(call.index)};
    });
    seen.clear();
    finish([&](auto done) { model->makeMinutes(entry.id, done); });
    // Starts at 1 of 4 and no longer at 2, because the notes of the renamed part don't count.
    EXPECT_EQ(seen.front(), (MakingMinutes {entry.id, 1, 4}));
    // Notes for parts 2 and 3, then the minutes.
    ASSERT_EQ(extras->callCount(), 3u);
    EXPECT_EQ(extras->calls()[0].index, 2);
    // Searching backwards from position 0 matches only at the very start, so this checks how the
    // text begins. The part was sent with the new name in it.
    EXPECT_EQ(extras->calls()[0].text.rfind("Ana said part2 ", 0), 0u);
    EXPECT_EQ(extras->calls()[1].index, 3);
    // The first note is from the first attempt and the other two are new, in the order of their
    // parts.
    EXPECT_EQ(extras->calls()[2].texts, (std::vector<std::string> {"notes 1", "new notes 2", "new notes 3"}));
    EXPECT_EQ(stored(entry.id)->minutes, "Attendees: Ana");
    EXPECT_EQ(model->minutesProblem(), std::nullopt);
}

TEST_F(HistoryModelTest, NamesAreTrimmedCutAndSavedWhole)
{
    auto entry = entryWith("[0:00] Speaker 1: Hello.");
    // This name isn't among the new ones and must be gone afterwards: saving replaces the whole
    // set and doesn't merge into it.
    entry.speakerNames = {{"Speaker 9", "Old"}};
    seed({entry});
    const std::string eighty(80, 'n');
    std::string longAccented;
    // 10000 characters of two scalars each. The cut at 60 must fall between characters, leaving
    // 180 bytes and no letter without its mark.
    for (int index = 0; index < 10000; ++index)
        longAccented += "a\u0308";
    std::string expectedAccented;
    for (int index = 0; index < 60; ++index)
        expectedAccented += "a\u0308";
    finish([&](auto done) {
        model->nameSpeakers(entry.id,
            {{"Speaker 1", "  Ana \n"}, {"Speaker 2", " \t\n"}, {"Speaker 3", eighty}, {"Speaker 4", longAccented},
                {"Speaker 5", "Bad \xff\xfe name"}, {"Speaker 6", "$1"}},
            done);
    });
    // Speaker 2 is absent because a name of white space alone isn't kept. The two invalid bytes
    // become one U+FFFD each, and "$1" stays as typed.
    const std::map<std::string, std::string> expected = {{"Speaker 1", "Ana"}, {"Speaker 3", std::string(60, 'n')},
        {"Speaker 4", expectedAccented}, {"Speaker 5", "Bad \uFFFD\uFFFD name"}, {"Speaker 6", "$1"}};
    EXPECT_EQ(stored(entry.id)->speakerNames, expected);
    EXPECT_EQ(model->entries().front().speakerNames, expected);
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(HistoryModelTest, DestroyingTheModelStopsARunningJob)
{
    const auto entry = entryWith("[0:00] Speaker 1: Hello.");
    seed({entry});
    bool ended = false;
    model->makeMinutes(entry.id, [&] { ended = true; });
    model->ask("Who?", entry.id, [&] { ended = true; });
    // Both jobs must be waiting for their replies, so the model is destroyed in the middle of
    // them.
    ASSERT_TRUE(waitForCalls(2));
    model.reset();
    // Gives anything still queued by the jobs a chance to run, so a late callback would show up in
    // the next check.
    QCoreApplication::processEvents();
    // Callbacks are dropped together with the model. Callers can't count on `done` once it is
    // gone.
    EXPECT_FALSE(ended);
    // Neither job changed the stored entry.
    EXPECT_EQ(stored(entry.id), entry);
}

} // namespace
