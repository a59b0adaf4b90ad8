// Writing and saving the summary of a finished run: the outcomes, the failures, the entry and
// its title, the pictures kept with it, retrying, the transcript-only entry, copying, and the
// journal cleared only once the history has stored the entry.
#include "FinishingFixture.h"

#include "BrevitorKit/Common/ErrorIdentity.h"
#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/ModelUnavailableReason.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// Drives the finishing steps of a run with a scripted summariser and checks what the model, the
// history and the disk hold afterwards. A test sets the model's state through the probe, gives the
// backend an answer or a failure, and runs the summary and its conclusion. Entries, their
// completion callbacks, problem reports and copied texts land in lists that the assertions read.
// Where the journal matters the order is fixed: the entry is handed over, its completion is called
// with an outcome, and the journal settles before its file is looked for. Tests of titles,
// pictures and outcomes skip the summariser and call saveToHistory on a worker.
const std::string chaptersSummary = "In short: a talk.\n[0:00] Intro - Welcome\n[2:30] Budget - Numbers";

class SummaryTest : public FinishingTest {
protected:
    // Both segments have text, so there is something to summarise and something to save. Tests of
    // a transcript without text build their own.
    void spoken() { probe->setTranscript(transcriptOf({segment(0, 2, "hello there"), segment(3, 5, "and more")})); }

    // A timeline with a frame folder and a picture folder, each holding a file.
    VisualTimeline timelineOnDisk()
    {
        VisualTimeline timeline;
        timeline.folder = folder / "frames";
        // A second folder beside the frames, so a test can see that both go with the run and not
        // just one of them.
        timeline.picturesFolder = folder / "pictures";
        pictureFile(timeline.folder, "00001.00.jpg");
        timeline.pictures.push_back({1, 5, false, pictureFile(*timeline.picturesFolder, "00001.00.jpg")});
        timeline.moments.push_back({1, FrameDecision::Use::textOnly, "Slide one", std::nullopt});
        return timeline;
    }
};

// Follows one good run to its stored entry and keeps two moments apart: handing the entry over,
// and the history's answer to it.
TEST_F(SummaryTest, AWrittenSummaryMakesOneEntryAndTheJournalGoesOnceStored)
{
    spoken();
    writeJournal();
    // The banked time becomes the entry's length: 75 here is the 75 expected in entry.seconds.
    probe->setBanked(75);
    backend->answer(chaptersSummary);
    summarizeAndConclude();

    EXPECT_EQ(model->summary(), chaptersSummary);
    EXPECT_EQ(model->summaryProblem(), std::nullopt);
    EXPECT_FALSE(model->summaryRetryable());
    // The mark is gone as soon as the entry is handed over. The completion is called only further
    // down, so this does not wait for the history; the journal does.
    EXPECT_FALSE(model->transcriptUnsaved());
    EXPECT_EQ(model->phase(), Phase::done);
    // The stage keeps its last value once the run is over, so the phase has to be asked whether
    // the run has ended.
    EXPECT_EQ(model->finishingStage(), FinishingStage::writing);
    ASSERT_EQ(entries.size(), 1u);
    const auto& entry = entries[0];
    // The prose line before the chapters is passed over. From "[0:00] Intro - Welcome" the time
    // and the part from the dash on are dropped, which leaves "Intro".
    EXPECT_EQ(entry.title, "Intro");
    EXPECT_EQ(entry.source, HistorySource::recording("A window"));
    EXPECT_EQ(entry.summary, chaptersSummary);
    EXPECT_EQ(entry.style, SummaryStyle::chapters);
    EXPECT_EQ(entry.backend, "proxy");
    EXPECT_EQ(entry.route, "cloud");
    EXPECT_EQ(entry.seconds, 75);
    EXPECT_EQ(entry.transcript, model->transcript()->timestampedText());
    EXPECT_EQ(entry.document, model->summarizedDocument());
    // Two missing documents would also compare equal above, so this shows that the spoken words
    // reached the saved one.
    EXPECT_TRUE(entry.document && entry.document->find("hello there") != std::string::npos);
    EXPECT_TRUE(entry.pictures.empty());
    // One request with the document, asking for 16000 output tokens.
    ASSERT_EQ(backend->callCount(), 1u);
    EXPECT_EQ(backend->requests()[0].maxOutputTokens, 16000);

    // Handed over, but the journal stays until the history answers.
    journalSettles();
    // Looked at after settling, so a removal begun at the hand-over would already show here.
    EXPECT_TRUE(journalExists());
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

// The entry owns copies of its pictures. The run's own folders go with the model, while the file
// in the picture store outlives it.
TEST_F(SummaryTest, TheResultsFramesAndPicturesGoWithTheModelAndTheEntryKeepsItsCopies)
{
    spoken();
    const auto timeline = timelineOnDisk();
    probe->setVisual(timeline);
    backend->answer(chaptersSummary);
    summarizeAndConclude();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].pictures.size(), 1u);
    // The path is worked out while the model is alive, because the store is reached through it,
    // and is used again after the model has gone.
    const auto kept = *model->pictureStore()->url(entries[0].pictures[0], entries[0].id);
    // The result still shows the run's pictures.
    EXPECT_TRUE(std::filesystem::exists(*timeline.picturesFolder));

    // As at the quit: nothing of the run is left in the frames folder until the next launch.
    probe.reset();
    model.reset();
    EXPECT_FALSE(std::filesystem::exists(timeline.folder));
    EXPECT_FALSE(std::filesystem::exists(*timeline.picturesFolder));
    EXPECT_TRUE(std::filesystem::is_regular_file(kept));
}

// A failed summary ends the run without an entry. The transcript must stay marked as waiting and
// the journal must stay on disk, or the spoken words would be held nowhere for later.
TEST_F(SummaryTest, AFailedSummaryIsRetryableAndKeepsTheTranscriptWaiting)
{
    spoken();
    writeJournal();
    backend->fail(std::make_exception_ptr(LLMError::server(500, "busy")));
    summarizeAndConclude();

    EXPECT_EQ(model->summary(), std::nullopt);
    EXPECT_EQ(model->summaryProblem(),
        "The summary couldn't be written: " + LLMError::server(500, "busy").errorDescription());
    EXPECT_TRUE(model->summaryRetryable());
    EXPECT_TRUE(model->transcriptUnsaved());
    // The run counts as done even though it failed. That is needed for the retry, which is refused
    // in the other phases.
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, "summary_failed");
    // The report carries the error's identity and not its message: neither "busy" nor the status
    // 500 appears in it, while the user's text above includes the description.
    EXPECT_EQ(problems[0].second, "BrevitorKit.LLMError 4");
    journalSettles();
    EXPECT_TRUE(journalExists());
}

// Leaving at the very moment done is announced is the tightest timing. The waiting transcript has
// to be marked by then; marked later, leaving would find nothing to hand on.
TEST_F(SummaryTest, LeavingTheMomentTheRunIsDoneHandsTheTranscriptOnOnce)
{
    spoken();
    writeJournal();
    backend->fail(std::make_exception_ptr(LLMError::server(500, "busy")));
    // A pick made as the done phase is shown.
    QObject::connect(model.get(), &RecordModel::phaseChanged, model.get(), [this] {
        // The signal also comes for other phases, so the pick is tied to done.
        if (model->phase() == Phase::done) probe->leaveResult();
    });
    summarizeAndConclude();

    ASSERT_EQ(entries.size(), 1u);
    // With no summary to take a title from, the recording's name is used with a suffix that says
    // so.
    EXPECT_EQ(entries[0].title, "A window (no summary)");
    EXPECT_EQ(entries[0].transcript, model->transcript()->timestampedText());
    // Nothing waits to be handed on a second time.
    EXPECT_FALSE(model->transcriptUnsaved());
    probe->leaveResult();
    EXPECT_EQ(entries.size(), 1u);
    journalSettles();
    // No completion was called in this test, so the journal has to stay although the entry has
    // been handed over.
    EXPECT_TRUE(journalExists());
}

// Having nothing to summarise is an ordinary end and not a failure: no problem is shown or
// reported, and no retry is offered.
TEST_F(SummaryTest, NothingToSummarizeLeavesNoTextNoEntryAndAnEmptyDocument)
{
    // Noted in the factory, so making a backend without sending it a request would be caught too.
    bool asked = false;
    model->makeSummaryBackend = [&] {
        asked = true;
        return backend;
    };
    // No transcript, or one without text, and no timeline.
    for (const auto& transcript : {std::optional<Transcript>(), std::optional(transcriptOf({segment(0, 1, "")}))}) {
        // The pass before ended in done, so the phase is put back before the next one.
        probe->setPhase(Phase::finishing);
        probe->setTranscript(transcript);
        summarizeAndConclude();
        // An empty document, not a missing one. A run dropped for its content leaves nullopt here
        // instead.
        EXPECT_EQ(model->summarizedDocument(), "");
        EXPECT_EQ(model->summary(), std::nullopt);
        EXPECT_EQ(model->summaryProblem(), std::nullopt);
        EXPECT_FALSE(model->summaryRetryable());
        // A segment without text still waits to be saved on its own.
        EXPECT_EQ(model->transcriptUnsaved(), transcript.has_value());
        EXPECT_EQ(model->phase(), Phase::done);
    }
    EXPECT_FALSE(asked);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(problems.empty());
}

// Two causes with one outcome: a picture marked explicit ends the run before the summariser is
// asked, a contentBlocked failure ends it after. Neither is treated as a failed summary, so there
// is no report, no retry and no transcript left waiting.
TEST_F(SummaryTest, AnExplicitPictureOrBlockedTextDropsTheWholeRun)
{
    for (const bool explicitPicture : {true, false}) {
        SCOPED_TRACE(explicitPicture ? "explicit picture" : "blocked text");
        probe->setPhase(Phase::finishing);
        // The first pass leaves this notice set. Unless it is cleared, the second pass could
        // succeed on what the first one left behind.
        probe->setNotice(std::nullopt);
        spoken();
        writeJournal();
        // The folders are made again in each pass, as the pass before removed them.
        auto timeline = timelineOnDisk();
        if (explicitPicture) timeline.explicitAt = 1;
        probe->setVisual(timeline);
        probe->setDescriptions({{1, "a slide"}});
        // Set in both passes but used in just one, since the explicit picture ends its pass
        // earlier. The call count after the loop shows it.
        backend->fail(std::make_exception_ptr(LLMError::contentBlocked("no")));
        summarizeAndConclude();

        EXPECT_FALSE(std::filesystem::exists(timeline.folder));
        EXPECT_FALSE(std::filesystem::exists(*timeline.picturesFolder));
        journalSettles();
        // This removal does not wait for the history, because no entry is made. A journal kept
        // here would still hold the content that was dropped.
        EXPECT_FALSE(journalExists());
        EXPECT_EQ(model->transcript(), std::nullopt);
        EXPECT_EQ(model->visual(), std::nullopt);
        EXPECT_TRUE(model->descriptions().empty());
        EXPECT_EQ(model->summary(), std::nullopt);
        EXPECT_EQ(model->summarizedDocument(), std::nullopt);
        EXPECT_EQ(model->summaryProblem(), std::string(LLMError::contentBlockedMessage));
        EXPECT_FALSE(model->summaryRetryable());
        EXPECT_EQ(model->notice(), Notice::contentBlocked());
        EXPECT_FALSE(model->transcriptUnsaved());
        EXPECT_EQ(model->phase(), Phase::done);
        EXPECT_TRUE(entries.empty());
        EXPECT_TRUE(problems.empty());
        // An accepted retry would turn the phase to finishing at once, so a phase that is still
        // done shows the refusal.
        model->retrySummary();
        EXPECT_EQ(model->phase(), Phase::done);
    }
    // The explicit picture was never summarised.
    EXPECT_EQ(backend->callCount(), 1u);
}

// One model goes through the failures in turn. The user sees the error's own description after a
// fixed opening, while the report gets the identity of the same exception.
TEST_F(SummaryTest, EveryFailureOfTheSummariserAsTheUserAndTheReportSeeIt)
{
    struct Case {
        std::string name;
        std::exception_ptr failure;
        // Empty when the user is to be shown nothing.
        std::optional<std::string> problem;
        bool retryable;
        bool reported;
    };
    const auto written = [](const std::string& description) {
        return std::optional("The summary couldn't be written: " + description);
    };
    std::vector<Case> cases;
    // These LLMErrors share one treatment: a text, a retry and one report. contentBlocked is left
    // out because it drops the run and is tested above.
    for (const auto& error : {LLMError::missingAPIKey("KEY"), LLMError::unauthorized("who"), LLMError::rateLimited(30),
             LLMError::invalidRequest("bad"), LLMError::server(502, "down"), LLMError::refused(std::nullopt),
             LLMError::decoding("json"), LLMError::transport("reset"), LLMError::inputTooLong(10, 5),
             LLMError::modelUnavailable(ModelUnavailableReason::other("off")), LLMError::unsupportedRequest("x"),
             LLMError::onDevice("x"), LLMError::overloaded(), LLMError::emptyResponse(),
             LLMError::unsupportedLanguage()})
        cases.push_back(
            {error.errorDescription(), std::make_exception_ptr(error), written(error.errorDescription()), true, true});
    cases.push_back(
        {"another type", std::make_exception_ptr(std::runtime_error("disk gone")), written("disk gone"), true, true});
    // An int is not a std::exception and has no message to show, so a fixed text takes its place.
    cases.push_back(
        {"no exception at all", std::make_exception_ptr(42), written("An unknown error occurred."), true, true});
    // Being cancelled is not a failure: the phase still turns to done, but there is no text, no
    // retry and no report.
    cases.push_back({"cancelled", std::make_exception_ptr(Cancelled()), std::nullopt, false, false});

    spoken();
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Reports pile up from case to case, and the check below expects exactly one for this
        // case.
        problems.clear();
        probe->setPhase(Phase::finishing);
        backend->fail(testCase.failure);
        summarizeAndConclude();
        EXPECT_EQ(model->summaryProblem(), testCase.problem);
        EXPECT_EQ(model->summaryRetryable(), testCase.retryable);
        EXPECT_EQ(model->summary(), std::nullopt);
        EXPECT_EQ(model->phase(), Phase::done);
        if (testCase.reported) {
            ASSERT_EQ(problems.size(), 1u);
            EXPECT_EQ(
                problems[0], std::pair(std::string("summary_failed"), ErrorIdentity::of(testCase.failure).text()));
        } else {
            EXPECT_TRUE(problems.empty());
        }
    }
    EXPECT_TRUE(entries.empty());

    // No backend: the account text, nothing to retry, nothing reported.
    model->makeSummaryBackend = [] { return std::shared_ptr<LLMBackend>(); };
    problems.clear();
    summarizeAndConclude();
    EXPECT_EQ(model->summaryProblem(),
        "Glanceway hasn't finished setting up your account, so it can't summarize. "
        "Check your internet connection.");
    // A problem text does not by itself mean that a retry is offered; the two are set apart from
    // each other.
    EXPECT_FALSE(model->summaryRetryable());
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(model->finishingStage(), FinishingStage::writing);
}

// The style decides where in the summary the title is looked for. If nothing is found there, the
// name of the window or the file is used, and an empty summary adds "(no summary)" to it.
TEST_F(SummaryTest, TheTitleOfAnEntry)
{
    const RecordModel::File file {"/media/talks/Keynote.mp4", MediaSource {"Keynote.mp4", 60, true, true}};
    struct Case {
        std::string name;
        SummaryStyle style;
        std::string summary;
        bool fromFile;
        std::string title;
    };
    // In the second row the meeting style takes the first topic, "- [0:00] Budget - next steps".
    // The bullet, the time and the part from the second dash on are dropped, which leaves
    // "Budget".
    const std::vector<Case> cases = {
        {"first chapter", SummaryStyle::chapters, "[0:00] Intro - Welcome\n[1:00] Next - more", false, "Intro"},
        {"first topic", SummaryStyle::meeting, "Topics:\n- [0:00] Budget - next steps\n- [5:00] Hiring", false,
            "Budget"},
        {"a topic without a dash", SummaryStyle::meeting, "Topics:\n- Roadmap", false, "Roadmap"},
        {"minutes without topics", SummaryStyle::meeting, "Decisions:\n- Ship it", false, "A window"},
        {"no chapter line", SummaryStyle::chapters, "Just some prose.", false, "A window"},
        {"a file's name", SummaryStyle::chapters, "Just some prose.", true, "Keynote.mp4"},
        {"an empty summary", SummaryStyle::chapters, "", false, "A window (no summary)"},
        {"an empty summary of a file", SummaryStyle::meeting, "", true, "Keynote.mp4 (no summary)"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        entries.clear();
        // Without a file the run counts as a recording, and its fallback title and its source come
        // from the window.
        probe->setFile(testCase.fromFile ? std::optional(file) : std::nullopt);
        probe->setSummarizedStyle(testCase.style);
        probe->setSummary(testCase.summary);
        onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].title, testCase.title);
        EXPECT_EQ(entries[0].style, testCase.style);
        EXPECT_EQ(entries[0].source,
            testCase.fromFile ? HistorySource::file("Keynote.mp4", "/media/talks/Keynote.mp4")
                              : HistorySource::recording("A window"));
    }
    // Without a summary nothing is saved.
    entries.clear();
    // A missing summary is not the same as an empty one: the empty ones in the table each made an
    // entry, this one makes none.
    probe->setSummary(std::nullopt);
    onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
    EXPECT_TRUE(entries.empty());
}

// The text is first read as minutes, and as chapters only if it is not minutes. The starts come
// back in seconds.
TEST_F(SummaryTest, SectionStartsOfMinutesAndChapters)
{
    // In the first row "Budget" has no time but still takes its place in the list, with 0, so the
    // starts keep in step with the topics; 5:00 gives 300. In the second, 2:30 gives 2 * 60 + 30 =
    // 150.
    const std::vector<std::pair<std::string, std::vector<double>>> cases = {
        {"Topics:\n- [0:00] Welcome\n- Budget\n- [5:00] Hiring", {0, 0, 300}},
        {"[1:00] One - a\n[2:30] Two - b", {60, 150}},
        // Minutes without topics are minutes: their chapters are not tried.
        {"Decisions:\n- Ship it\n[1:00] One - a", {}},
        {"no sections at all", {}},
        {"", {}},
    };
    for (const auto& [text, starts] : cases)
        EXPECT_EQ(RecordModel::sectionStarts(text), starts) << text;
}

// Long runs of one character are hard on a parser. One that recursed or went back for each
// character could use up the stack or take far too long on these.
TEST_F(SummaryTest, SummariesOfAnyShapeGiveATitleAndSections)
{
    // 1 << 20 is 1,048,576 characters. The third shape is half opening and half closing brackets,
    // so it has the same length as the first two.
    const std::vector<std::string> shapes
        = {std::string(1 << 20, 'x'), std::string(1 << 20, '['), std::string(1 << 19, '[') + std::string(1 << 19, ']'),
            "Topics:\n" + std::string(1 << 20, '-'), "[0:00]" + std::string(1 << 20, ' ')};
    for (const auto& shape : shapes) {
        entries.clear();
        EXPECT_NO_THROW(RecordModel::sectionStarts(shape));
        probe->setSummary(shape);
        // The same text goes through the save as well, which looks for a title in it on top of the
        // sections.
        onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
        ASSERT_EQ(entries.size(), 1u);
    }
}

// Choosing and copying are separate steps: the choice is limited to 150 pictures, and a copy that
// fails costs the entry that picture but not the entry itself.
TEST_F(SummaryTest, PicturesAreChosenPerSectionCappedAndCopiedIntoTheStore)
{
    VisualTimeline timeline;
    timeline.picturesFolder = folder / "pictures";
    // Pictures lie 1 s apart, from 0 to 399, so a chapter of 2 s has two to choose from.
    for (int i = 0; i < 400; ++i) {
        const auto name = std::to_string(i) + ".jpg";
        timeline.pictures.push_back({double(i), double(i % 7), false, pictureFile(*timeline.picturesFolder, name)});
    }
    // One chapter every 2 s: two pictures each would be 400.
    std::string summary;
    // Times are written with two digits for the seconds: i = 34 is 68 s, which gives 1 minute and
    // 8 seconds, written "[1:08]".
    for (int i = 0; i < 200; ++i)
        summary += "[" + std::to_string(i * 2 / 60) + ":" + (i * 2 % 60 < 10 ? "0" : "") + std::to_string(i * 2 % 60)
            + "] Part - x\n";
    probe->setVisual(timeline);
    probe->setSummary(summary);
    // The choice names the original files and copies nothing yet, which is what allows two of them
    // to be deleted before the save.
    const auto chosen = model->notePictures();
    EXPECT_EQ(chosen.size(), 150u);

    // Two files are gone before the copy: the entry is saved with fewer pictures.
    std::filesystem::remove(chosen[0].url);
    std::filesystem::remove(chosen[1].url);
    onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
    ASSERT_EQ(entries.size(), 1u);
    // 150 chosen less the 2 deleted. The gaps are not filled from the pictures that were passed
    // over.
    EXPECT_EQ(entries[0].pictures.size(), 148u);
    for (const auto& picture : entries[0].pictures)
        EXPECT_TRUE(std::filesystem::exists(*model->pictureStore()->url(picture, entries[0].id)));

    // Without a picture store, no pictures.
    entries.clear();
    model->setPictureStore(std::nullopt);
    onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].pictures.empty());

    // Nothing is chosen without a summary or without pictures.
    probe->setSummary(std::nullopt);
    EXPECT_TRUE(model->notePictures().empty());
    probe->setSummary(summary);
    timeline.pictures.clear();
    probe->setVisual(timeline);
    EXPECT_TRUE(model->notePictures().empty());
}

// A retry needs both the done phase and the retryable mark. The refusals are tried first, then one
// that goes through to a saved entry.
TEST_F(SummaryTest, RetryOnlyInDoneWhenRetryableThenSaved)
{
    spoken();
    // The first two rows are retryable but in the wrong phase, the third is done but not
    // retryable, so each row breaks just one condition.
    const std::vector<std::pair<Phase, bool>> refused
        = {{Phase::finishing, true}, {Phase::recording, true}, {Phase::done, false}};
    for (const auto& [phase, retryable] : refused) {
        probe->setPhase(phase);
        probe->setSummaryRetryable(retryable);
        model->retrySummary();
        EXPECT_EQ(model->phase(), phase);
        EXPECT_FALSE(model->retrying());
    }

    probe->setPhase(Phase::done);
    probe->setSummaryRetryable(true);
    probe->setTranscriptUnsaved(true);
    // Set to a different stage beforehand, so that the change to writing can be seen as the
    // retry's own.
    probe->setFinishingStage(FinishingStage::listening);
    backend->answer(chaptersSummary);
    model->retrySummary();
    // These hold as soon as the call returns, before an event is handled: the state changes at
    // once and the answer comes later.
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_EQ(model->finishingStage(), FinishingStage::writing);
    EXPECT_TRUE(model->retrying());
    ASSERT_TRUE(handleEventsUntil([&] { return entries.size() == 1; }));
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_FALSE(model->retrying());
    EXPECT_EQ(model->summary(), chaptersSummary);
    // The mark may still be set at the moment the entry arrives, so it gets a wait of its own.
    ASSERT_TRUE(handleEventsUntil([&] { return !model->transcriptUnsaved(); }));
    EXPECT_EQ(entries[0].title, "Intro");
}

// A retry that is dropped while the summariser is busy must end its task and must not write an
// outcome into the model.
TEST_F(SummaryTest, ACancelledRetryEndsAtOnceAndSavesNothing)
{
    spoken();
    probe->setPhase(Phase::done);
    probe->setSummaryRetryable(true);
    probe->setTranscriptUnsaved(true);
    // Atomic because the summariser sets these on another thread while the test polls them.
    std::atomic<bool> asked = false;
    std::atomic<bool> left = false;
    // A summariser that never answers on its own.
    backend->then([&](const LLMRequest&, std::stop_token token) -> LLMResponse {
        asked = true;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        // The predicate stays false, so a stop request is the one thing that ends this wait. It
        // takes a condition_variable_any, since the plain kind has no wait with a stop token.
        never.wait(lock, token, [] { return false; });
        left = true;
        throw Cancelled();
    });
    model->retrySummary();
    ASSERT_TRUE(handleEventsUntil([&] { return asked.load(); }));
    // Emptying this is what stops the task's token. Without it the summariser would wait on and
    // the next line would time out.
    probe->setRetrying(std::nullopt);
    ASSERT_TRUE(handleEventsUntil([&] { return left.load(); }));
    // Nothing was concluded, so the phase stays where the retry had put it and the transcript is
    // still waiting.
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_EQ(model->summary(), std::nullopt);
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(model->transcriptUnsaved());
    // The summariser refers to the two flags on this stack, so the model goes while they are still
    // alive.
    model.reset();
}

// Taking the entry clears the waiting mark in the same step, which is why a second call gets
// nothing and the transcript cannot be saved twice.
TEST_F(SummaryTest, TheTranscriptOnlyEntryIsTakenOnce)
{
    spoken();
    writeJournal();
    probe->setBanked(12);
    // Not while there is a summary, nor without a waiting transcript.
    probe->setTranscriptUnsaved(false);
    EXPECT_EQ(model->takeUnsummarizedEntry(), std::nullopt);
    probe->setTranscriptUnsaved(true);
    probe->setSummary("written");
    EXPECT_EQ(model->takeUnsummarizedEntry(), std::nullopt);
    probe->setSummary(std::nullopt);

    VisualTimeline timeline;
    timeline.pictures.push_back({1, 5, false, pictureFile(folder / "pictures", "1.jpg")});
    probe->setVisual(timeline);
    const auto entry = model->takeUnsummarizedEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->title, "A window (no summary)");
    EXPECT_EQ(entry->summary, "");
    EXPECT_EQ(entry->transcript, model->transcript()->timestampedText());
    EXPECT_EQ(entry->seconds, 12);
    EXPECT_TRUE(entry->pictures.empty());
    // The timeline does have a picture, but an entry without a summary has no sections to put it
    // in, so nothing is copied.
    EXPECT_FALSE(std::filesystem::exists(folder / "kept"));
    EXPECT_FALSE(model->transcriptUnsaved());
    EXPECT_EQ(model->takeUnsummarizedEntry(), std::nullopt);
    // The journal stays for the history's answer.
    journalSettles();
    EXPECT_TRUE(journalExists());
}

// The journal goes only when the entry was stored and the journal on disk is still the one that
// belongs to it. Refused or kept in memory, the entry could still be lost, so the file stays.
TEST_F(SummaryTest, TheJournalByTheHistorysAnswer)
{
    struct Case {
        SaveOutcome outcome;
        bool newerRun;
        bool journalStays;
    };
    const std::vector<Case> cases = {{SaveOutcome::stored, false, false}, {SaveOutcome::refused, false, true},
        {SaveOutcome::keptInMemory, false, true}, {SaveOutcome::stored, true, true}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(int(testCase.outcome) * 10 + testCase.newerRun);
        entries.clear();
        // Emptied so that completions[0] answers the save of this case.
        completions.clear();
        writeJournal();
        probe->setSummary("[0:00] Intro - hi");
        // The save has to come before the newer journal is written, or its answer would not be a
        // late one.
        onWorker([&](std::stop_token token) { probe->saveToHistory(token); });
        ASSERT_EQ(completions.size(), 1u);
        // A newer recording's journal was written before the older entry's answer.
        if (testCase.newerRun) writeJournal();
        completions[0](testCase.outcome);
        journalSettles();
        EXPECT_EQ(journalExists(), testCase.journalStays);
    }
}

// Summarising must not block the GUI thread: while the answer is held back, the thread still has
// to handle its events.
TEST_F(SummaryTest, TheGUIThreadTurnsWhileTheSummariserHoldsItsAnswer)
{
    spoken();
    std::mutex mutex;
    std::condition_variable_any changed;
    // The mutex guards both flags. The summariser gives it up while it waits, so the test can read
    // one and set the other.
    bool entered = false;
    bool released = false;
    backend->then([&](const LLMRequest&, std::stop_token token) -> LLMResponse {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        // The wait watches the token too, so stopping the task ends it even when the answer is
        // never released.
        changed.wait(lock, token, [&] { return released; });
        return {"[0:00] Held - answer", std::nullopt, std::nullopt, false, std::nullopt};
    });
    // Runs the two steps in the order a run needs: concluding works on what the summary step left
    // in the model.
    BackgroundTask<void> task("Test", [this](std::stop_token token) {
        model->describeAndSummarize(token);
        model->concludeResult(token);
    });
    ASSERT_TRUE(handleEventsUntil([&] {
        std::lock_guard lock(mutex);
        return entered;
    }));
    bool fired = false;
    // A timer of 0 ms fires at the next turn of the event loop, so it cannot fire if this thread
    // is stuck behind the summariser.
    QTimer::singleShot(0, [&] { fired = true; });
    ASSERT_TRUE(handleEventsUntil([&] { return fired; }));
    // Still finishing, so the timer did fire while the answer was held and not after it.
    EXPECT_EQ(model->phase(), Phase::finishing);
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    ASSERT_TRUE(handleEventsUntil([&] { return task.isFinished(); }));
    EXPECT_EQ(model->summary(), "[0:00] Held - answer");
    EXPECT_EQ(entries.size(), 1u);
}

// Copying the summary falls back to the transcript when there is no summary, and does nothing when
// there is neither.
TEST_F(SummaryTest, CopyingTheSummaryAndTheTranscript)
{
    // Neither: nothing is copied.
    model->copySummary();
    model->copyTranscript();
    EXPECT_TRUE(copied.empty());

    spoken();
    const auto timed = model->transcript()->timestampedText();
    model->copySummary();
    model->copyTranscript();
    probe->setSummary("The summary");
    model->copySummary();
    // The first text is that fallback, the second the transcript asked for by name; the third
    // shows that a summary takes precedence once there is one.
    EXPECT_EQ(copied, (std::vector<std::string> {timed, timed, "The summary"}));

    // A transcript without text gives nothing to copy.
    copied.clear();
    probe->setTranscript(transcriptOf({segment(0, 1, "")}));
    model->copyTranscript();
    EXPECT_TRUE(copied.empty());
}

TEST_F(SummaryTest, TheClipboardHoldsPlainText)
{
    // Puts the real clipboard function in place of the one that collects texts in a list.
    model->copyText = Clipboard::putPlainText;
    probe->setSummary("<b>not markup</b>");
    model->copySummary();
    const auto* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Exactly one format is allowed: with an HTML one beside it, the program pasted into could
    // show bold text instead of the tags.
    EXPECT_EQ(data->formats(), QStringList {QStringLiteral("text/plain")});
    EXPECT_EQ(data->text(), QStringLiteral("<b>not markup</b>"));
}

} // namespace
