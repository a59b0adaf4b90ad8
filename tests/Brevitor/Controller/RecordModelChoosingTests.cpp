// Choosing a source and starting, over a picker, snapshots and a microphone question that the
// test answers.
#include "ChoosingFixture.h"

#include "BrevitorKit/Capture/CaptureError.h"

#include <QCoreApplication>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using Style = ContentFilter::Style;

namespace {

TEST_F(ChoosingTest, ChooseConfiguresThePickerAddsOneObserverAndPresents)
{
    // A configuration that differs in both its fields is set first, so the comparison below shows
    // that choose() replaces it.
    picker->setDefaultConfiguration({{"Someone-else"}, false});
    model->choose();
    // The second call presents again but must not add a second observer, which would handle each
    // pick twice.
    model->choose();
    EXPECT_EQ(picker->presented, 2);
    EXPECT_EQ(picker->defaultConfiguration(),
        (ContentSharingPicker::Configuration {{QCoreApplication::applicationName().toStdString()}, true}));
    EXPECT_EQ(RecordModel::ownApplicationID(), "BrevitorTests");
    EXPECT_EQ(picker->observerCount(), 1u);
    ASSERT_TRUE(model->pickerObserver());
    // The default setPickerActive reaches the shared picker.
    EXPECT_TRUE(picker->isActive());
    // The picker's answer is handled through the event loop, so its effect is waited for and not
    // checked at once.
    picker->cancel();
    ASSERT_TRUE(handleEventsUntil([&] { return !picker->isActive(); }));
    EXPECT_EQ(model->phase(), Phase::choosing);
}

TEST_F(ChoosingTest, PickNamesTheSourceClearsTheLastOneAndIsReady)
{
    struct Case {
        const char* name;
        Style style;
        std::optional<std::string> owner;
        std::string sourceName;
        bool browser;
    };
    // The class of a window shows in the name only for a known browser: Gnome-terminal gives "A
    // window", while Google-chrome gives "Chrome" and sets the browser.
    const std::vector<Case> cases {
        {"a display", Style::display, std::nullopt, "Your screen", false},
        {"an application", Style::application, std::nullopt, "An app", false},
        {"a window of another program", Style::window, "Gnome-terminal", "A window", false},
        {"a window without a class", Style::window, std::nullopt, "A window", false},
        {"any other style", Style::none, std::nullopt, "A window", false},
        {"a window of a known browser", Style::window, "Google-chrome", "Chrome", true},
    };
    model->choose();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both counters run on through the cases, so each case compares with the values it started
        // from.
        const int lookupsBefore = lookups, readiesBefore = readies;
        // Everything a pick must clear is filled in first, as an earlier source would have left
        // it. Without these values the checks below would pass even if the pick cleared nothing.
        probe->setNotice(Notice::failed("Old"));
        probe->setTranscript(Transcript {});
        probe->setFile(RecordModel::File {"/tmp/old.mp4", {}});
        // Set for the cases without a browser too, so that they show the old one being dropped.
        probe->setBrowser(BrowserTabs::browser("Google-chrome"));
        probe->setTabsNotAllowed(true);
        model->setQuality(CaptureQuality::soundOnly);
        const auto filter = pickOf(c.style, c.owner);
        pickAndWait(filter);
        EXPECT_EQ(model->phase(), Phase::ready);
        EXPECT_EQ(model->sourceName(), c.sourceName);
        EXPECT_EQ(model->quality(), CaptureQuality::standard);
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_EQ(model->transcript(), std::nullopt);
        EXPECT_EQ(model->file(), std::nullopt);
        EXPECT_FALSE(model->tabsNotAllowed());
        EXPECT_EQ(model->browser().has_value(), c.browser);
        if (c.browser) {
            // The tab lookup may come after the ready phase, so it is waited for. The check after
            // it also shows that the other sources cause none by then.
            EXPECT_TRUE(handleEventsUntil([&] { return lookups - lookupsBefore == 1; }));
        }
        EXPECT_EQ(lookups - lookupsBefore, c.browser ? 1 : 0);
        EXPECT_EQ(readies - readiesBefore, 1);
        EXPECT_FALSE(picker->isActive());
    }
}

TEST_F(ChoosingTest, PickWhileRecordingPausedOrFinishingOnlyEndsPicking)
{
    for (const auto phase : {Phase::recording, Phase::paused, Phase::finishing}) {
        SCOPED_TRACE(phaseName(phase));
        const auto recorded = pickOf(Style::display);
        probe->setFilter(recorded);
        probe->setSourceName("Your screen");
        probe->setPhase(phase);
        // Choosing is possible in these phases and makes the picker active; it is the pick that
        // must change nothing.
        model->choose();
        ASSERT_TRUE(picker->isActive());
        picker->pick(pickOf(Style::window, "Other"));
        ASSERT_TRUE(handleEventsUntil([&] { return !picker->isActive(); }));
        EXPECT_EQ(model->filter(), recorded);
        EXPECT_EQ(model->phase(), phase);
        EXPECT_EQ(model->sourceName(), "Your screen");
        // No snapshot and no ready call: the pick is dropped before any of the work for a new
        // source begins.
        EXPECT_EQ(snapshots->calls(), 0);
        EXPECT_EQ(readies, 0);
    }
}

TEST_F(ChoosingTest, OnlyThePreviewOfTheCurrentPickIsShown)
{
    model->choose();
    // Not const, as the test gives up its own hold on this filter before the late answer comes.
    auto first = pickOf(Style::window, "Editor", 1);
    pickAndWait(first);
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots->calls() == 1; }));
    const auto second = pickOf(Style::window, "Editor", 2);
    pickAndWait(second);
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots->calls() == 2; }));

    // Snapshots are answered by the order they were asked in, so 1 is the second pick's. Answering
    // it before 0 makes the older picture arrive last.
    snapshots->answer(1, [] { return picture(200); });
    ASSERT_TRUE(handleEventsUntil([&] { return greyOf(model->preview()) == 200; }));
    // The first pick's picture comes last, and is dropped.
    first.reset();
    snapshots->answer(0, [] { return picture(50); });
    // A dropped picture changes nothing that could be waited for, so the test waits for the
    // preview work to end and then looks for the grey of 200, not 50.
    ASSERT_TRUE(handleEventsUntil([&] { return previewsEnded(); }));
    EXPECT_EQ(greyOf(model->preview()), 200);

    // A failed snapshot clears the preview of its own pick only.
    const auto third = pickOf(Style::display);
    pickAndWait(third);
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots->calls() == 3; }));
    // Puts a picture in place by hand, so that the clearing by the failed snapshot can be seen.
    probe->setPreview(picture(90));
    // The return type is spelled out because a body that only throws would otherwise be taken to
    // return void.
    snapshots->answer(2, []() -> std::optional<Image> {
        throw CaptureError(CaptureError::Code::nothingToRecord, "The window is gone.");
    });
    ASSERT_TRUE(handleEventsUntil([&] { return !model->preview(); }));

    // Once the recording has begun, the picture is no longer the preview's to set.
    const auto fourth = pickOf(Style::display);
    pickAndWait(fourth);
    ASSERT_TRUE(handleEventsUntil([&] { return snapshots->calls() == 4; }));
    // The recording starts while the fourth snapshot is still unanswered, so its picture arrives
    // in the wrong phase and must leave the preview empty.
    model->start();
    ASSERT_EQ(model->phase(), Phase::recording);
    snapshots->answer(3, [] { return picture(120); });
    ASSERT_TRUE(handleEventsUntil([&] { return previewsEnded(); }));
    EXPECT_EQ(model->preview(), std::nullopt);
    // The recording is stopped and finished so that no work of the model is left running when the
    // test ends.
    model->stop();
    finishes();
}

TEST_F(ChoosingTest, QuickStart)
{
    struct Case {
        const char* name;
        Phase phase;
        bool picked; // a filter is there before the quick start
        bool presents;
        Phase after; // once it has been handled
    };
    // A filter counts only in the ready phase: done has one too, yet asks for a new source. Asking
    // leaves the phase as it was, since only the pick can change it.
    const std::vector<Case> cases {
        {"ready with a pick starts at once", Phase::ready, true, false, Phase::recording},
        {"ready without a source asks", Phase::ready, false, true, Phase::ready},
        {"choosing asks", Phase::choosing, false, true, Phase::choosing},
        {"done asks", Phase::done, true, true, Phase::done},
        {"recording does nothing", Phase::recording, true, false, Phase::recording},
        {"finishing does nothing", Phase::finishing, true, false, Phase::finishing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new model, as a recording begun or a start still pending in one case
        // would decide the next.
        remake();
        const int presented = picker->presented;
        probe->setFilter(c.picked ? pickOf(Style::display) : nullptr);
        probe->setPhase(c.phase);
        model->quickStart();
        EXPECT_EQ(picker->presented - presented, c.presents ? 1 : 0);
        // The start is remembered exactly when the picker was asked. When the recording begins at
        // once, or nothing happens, no later pick may start one.
        EXPECT_EQ(model->startsAfterPick(), c.presents);
        EXPECT_EQ(model->phase(), c.after);
    }
}

TEST_F(ChoosingTest, QuickStartFromChoosingStartsRightAfterThePickButNotAfterACancel)
{
    model->quickStart();
    pickAndWait(pickOf(Style::display));
    EXPECT_EQ(model->phase(), Phase::recording);
    // The pick leads straight into the recording, so the ready call is left out. The remembered
    // start is used up by it.
    EXPECT_EQ(readies, 0);
    EXPECT_FALSE(model->startsAfterPick());
    // The phase changes before the recorder has been started, so its start is waited for
    // separately.
    ASSERT_TRUE(handleEventsUntil([&] { return script->starts == 1; }));
    model->stop();
    finishes();

    remake();
    model->quickStart();
    picker->cancel();
    // The cancel has to clear the remembered start; otherwise the ordinary pick below would begin
    // a recording nobody asked for.
    ASSERT_TRUE(handleEventsUntil([&] { return !model->startsAfterPick(); }));
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_FALSE(picker->isActive());
    // A pick that comes later is an ordinary one.
    pickAndWait(pickOf(Style::display));
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(readies, 1);
}

TEST_F(ChoosingTest, QuickStartWithAFileReadsItWithoutAskingForTheMicrophone)
{
    // The microphone is wanted, so the count of 0 questions at the end shows that reading a file
    // skips the question, not that the setting was off.
    model->setIncludesMicrophone(true);
    // The path lies in the test's own folder and nothing is written there, so the reading is
    // certain to fail after it has begun.
    probe->setFile(RecordModel::File {folder.path() / "gone.mp4", {"gone.mp4", 12, true, true}});
    probe->setPhase(Phase::ready);
    model->quickStart();
    EXPECT_EQ(picker->presented, 0);
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_TRUE(model->fileTask());
    // The file is not there, so the reading fails and the file waits again.
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->notice(); }));
    // Only the beginning is compared, as the rest is the reader's own account of the error.
    EXPECT_TRUE(model->notice()->payload().starts_with("Couldn't read gone.mp4: ")) << model->notice()->payload();
    EXPECT_EQ(access->calls(), 0);
    EXPECT_EQ(script->starts, 0);
}

TEST_F(ChoosingTest, StartIgnoredOutsideReadyOrWithoutASource)
{
    for (const auto phase : {Phase::choosing, Phase::done, Phase::finishing}) {
        // With a filter in place, the phase is the only thing that can hold the start back. Below
        // it is the other way round: the phase is right and the filter is missing.
        probe->setFilter(pickOf(Style::display));
        probe->setPhase(phase);
        model->start();
        EXPECT_EQ(model->phase(), phase);
    }
    probe->setFilter(nullptr);
    probe->setPhase(Phase::ready);
    model->start();
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(script->starts, 0);
    // A start without a source is passed over silently, not reported as a failure.
    EXPECT_EQ(model->notice(), std::nullopt);
}

TEST_F(ChoosingTest, MicrophoneIsAskedOnceAtATimeAndADenialShows)
{
    model->setIncludesMicrophone(true);
    pickAndWait(pickOf(Style::display));
    model->start();
    // While the question is open the model only notes that it is checking; the phase turns to
    // recording after a yes.
    EXPECT_TRUE(model->checkingMicrophone());
    ASSERT_TRUE(handleEventsUntil([&] { return access->calls() == 1; }));
    model->start(); // ignored while the question runs
    access->answer(0, [] { return false; });
    ASSERT_TRUE(handleEventsUntil([&] { return !model->checkingMicrophone(); }));
    // Still one call, so the second start neither asked again nor queued a question for later.
    EXPECT_EQ(access->calls(), 1);
    EXPECT_EQ(model->notice(), Notice::microphoneDenied());
    EXPECT_EQ(model->phase(), Phase::ready);

    // Start again: the refusal is read again, nothing is recorded and the notice stays.
    model->start();
    // Answers go by the number of the question: 1 is for the second start, 2 for the third.
    access->answer(1, [] { return false; });
    ASSERT_TRUE(handleEventsUntil([&] { return !model->checkingMicrophone(); }));
    EXPECT_EQ(model->notice(), Notice::microphoneDenied());
    EXPECT_EQ(script->starts, 0);

    // Allowed: the recording begins, with the microphone.
    model->start();
    access->answer(2, [] { return true; });
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::recording; }));
    ASSERT_TRUE(handleEventsUntil([&] { return script->starts == 1; }));
    // Checked in the settings the recorder was started with, so the choice has come all the way
    // through.
    EXPECT_TRUE(script->settings->capturesMicrophone);
    model->stop();
    finishes();
}

TEST_F(ChoosingTest, AnswerAboutAnotherSourceStartsNothing)
{
    struct Case {
        const char* name;
        bool granted;
        // Runs between the question and its answer, and changes the source that the question was
        // asked for.
        std::function<void()> meanwhile;
    };
    const std::vector<Case> cases {
        {"another pick, then allowed", true, [&] { pickAndWait(pickOf(Style::window, "Other")); }},
        {"another pick, then refused", false, [&] { pickAndWait(pickOf(Style::window, "Other")); }},
        // The same window picked again is a new pick.
        {"the same content picked again", true, [&] { pickAndWait(pickOf(Style::display)); }},
        {"started over", true, [&] { model->startOver(); }},
    };
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model->setIncludesMicrophone(true);
        pickAndWait(pickOf(Style::display));
        model->start();
        ASSERT_TRUE(handleEventsUntil([&] { return access->calls() == calls + 1; }));
        c.meanwhile();
        // A copy for the answer to capture by value, so that it does not depend on the loop's
        // variables when it runs.
        const bool granted = c.granted;
        access->answer(calls++, [granted] { return granted; });
        ASSERT_TRUE(handleEventsUntil([&] { return !model->checkingMicrophone(); }));
        // Only recording is ruled out, as a new pick and starting over need not end in the same
        // phase.
        EXPECT_NE(model->phase(), Phase::recording);
        // A refusal is not shown either, since it answers a question about a source that is no
        // longer the chosen one.
        EXPECT_EQ(model->notice(), std::nullopt);
        EXPECT_EQ(script->starts, 0);
    }
}

TEST_F(ChoosingTest, PickerFailureShowsTheNoticeAndReportsItsIdentity)
{
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string notice;
        std::string detail;
    };
    // The detail is the error's type and its number, as in "Brevitor.PickerError 2" for a failed
    // listing. An exception without a code of its own is reported by its type name with 0.
    const std::vector<Case> cases {
        {"no picker", std::make_exception_ptr(PickerError(PickerError::Code::noPicker, "no picker is installed")),
            "Couldn't open the picker: no picker is installed", "Brevitor.PickerError 1"},
        {"no listing",
            std::make_exception_ptr(PickerError(PickerError::Code::listingFailed, "No X server could be reached.")),
            "Couldn't open the picker: No X server could be reached.", "Brevitor.PickerError 2"},
        {"any other failure", std::make_exception_ptr(std::runtime_error("boom")), "Couldn't open the picker: boom",
            "std::runtime_error 0"},
    };
    model->choose();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        picker->fail(c.error);
        // The notice of the case before is still there, so the wait goes by the problems, which
        // were emptied just before the failure.
        ASSERT_TRUE(handleEventsUntil([&] { return !problems.empty(); }));
        EXPECT_EQ(model->notice(), Notice::failed(c.notice));
        EXPECT_EQ(problems, (std::vector<std::pair<std::string, std::string>> {{"picker_failed", c.detail}}));
        EXPECT_EQ(model->phase(), Phase::choosing);
    }

    // The stand-in that is shared until the application installs its picker.
    ContentSharingPicker::setShared(nullptr);
    problems.clear();
    remake();
    model->choose();
    ASSERT_TRUE(handleEventsUntil([&] { return !problems.empty(); }));
    EXPECT_EQ(model->notice(), Notice::failed("Couldn't open the picker: no picker is installed"));
    EXPECT_EQ(problems.front(), (std::pair<std::string, std::string> {"picker_failed", "Brevitor.PickerError 1"}));
}

TEST_F(ChoosingTest, AnswerAfterTheModelHasGoneReachesNothing)
{
    model->choose();
    // The probe and the model go while the picker is still active, so its answers below arrive
    // with no model to take them.
    probe.reset();
    model.reset();
    // One answer of each kind, since each has its own way back to the model.
    picker->pick(pickOf(Style::display));
    picker->cancel();
    picker->fail(std::make_exception_ptr(std::runtime_error("late")));
    // Queued after the three answers, so they have all been handled when it runs.
    bool handled = false;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(handleEventsUntil([&] { return handled; }));
    // A pick that had reached a model would have asked for a snapshot of its source.
    EXPECT_EQ(snapshots->calls(), 0);
}

} // namespace
