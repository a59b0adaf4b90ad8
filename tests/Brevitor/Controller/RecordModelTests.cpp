// The recording controller's construction, fields and their observers, and what it reads and
// tells about itself.
#include "RecordModelFixture.h"

#include "BrevitorKit/Capture/CaptureError.h"
#include "BrevitorKit/Capture/CaptureSettings.h"
#include "BrevitorKit/Diagnostics/Diagnostics.h"

#include <QSignalSpy>

#include <cmath>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

// Checks the recording controller from the outside: its state after construction, which stored
// settings it accepts, when its observers hear of a change, and what it reports in the log and in
// its technical details. Tests build a model through the fixture, push state into it through the
// probe, and then read the model, the signal spies, the settings store, the log or the keep-awake
// counts. Stored settings have to be in place before a model is made wherever construction is what
// reads them. Time comes from the fixture's clock, which moves only when a test moves it, so times
// and durations can be compared exactly.
TEST_F(RecordModelTest, StartsChoosingWithNothingAndTheDefaultsInPlace)
{
    auto& model = makeModel();
    // Read after the construction, yet equal to the times the model took during it, because the
    // clock stands still in between. Both start times therefore hold a real time from the
    // beginning, although nothing has been recorded or finished yet.
    const auto constructedAt = sleep.clock()->now();
    EXPECT_EQ(model.phase(), Phase::choosing);
    EXPECT_EQ(model.quality(), CaptureQuality::standard);
    EXPECT_EQ(model.format(), SummaryStyle::chapters);
    EXPECT_FALSE(model.includesMicrophone());
    EXPECT_FALSE(model.showsCaptions());
    EXPECT_EQ(model.sourceName(), "");
    EXPECT_EQ(model.preview(), std::nullopt);
    EXPECT_EQ(model.notice(), std::nullopt);
    EXPECT_EQ(model.lastHeard(), "");
    EXPECT_EQ(model.transcript(), std::nullopt);
    EXPECT_EQ(model.summarizedStyle(), SummaryStyle::chapters);
    EXPECT_EQ(model.finishingStage(), FinishingStage::listening);
    EXPECT_EQ(model.finishingStartedAt(), constructedAt);
    EXPECT_EQ(model.recordingStartedAt(), constructedAt);
    EXPECT_EQ(model.idleLimit(), 600);
    EXPECT_EQ(model.idleCheckInterval(), 5);
    EXPECT_EQ(probe->idle(), (IdleWatch {600, 0, 0}));
    EXPECT_EQ(probe->journalInterval(), 15);
    EXPECT_EQ(model.filter(), nullptr);
    EXPECT_EQ(model.file(), std::nullopt);
    EXPECT_EQ(model.banked(), 0);
    EXPECT_EQ(model.resumedAt(), std::nullopt);
    EXPECT_EQ(model.stats().frames(), 0);
    EXPECT_FALSE(model.stats().isMeasuring());
    // One check for all the task handles: a single one that exists makes the whole expression
    // true, so construction alone must start no background work.
    EXPECT_FALSE(model.journal() || model.consumer() || model.idleWatcher() || model.tabWatch() || model.fileTask()
        || model.preparing() || model.retrying());
    EXPECT_FALSE(model.recovery() || model.pictureStore() || model.saveBeforeQuit);
    EXPECT_EQ(keepAwake->counts->begun, 0);
    EXPECT_EQ(probe->awake(), nullptr);
    EXPECT_TRUE(log.messages("record").empty());
}

// The model is used here with the factories and hand-overs it was built with. Those that would
// build a server client return null, the capture factory throws, and the tab lookups answer that
// nothing is available.
TEST_F(RecordModelTest, DefaultFactoriesGiveNoServerClientAndNoCaptureWithoutAPick)
{
    auto& model = makeModel();
    EXPECT_EQ(model.makeCloudTranscriber({150, 200, 0.01f}), nullptr);
    EXPECT_EQ(model.makeFrameDescriber(), nullptr);
    EXPECT_EQ(model.makePictureModerator(), nullptr);
    EXPECT_EQ(model.makeSummaryBackend(), nullptr);
    // Two things are checked here: returning normally reaches the added failure, and an error of
    // the expected type must also carry the code for other problems. An exception of another type
    // isn't caught here and fails the test by itself.
    try {
        model.makeCapture(nullptr, CaptureSettings(CaptureQuality::standard, false, true, true));
        ADD_FAILURE() << "a capture without a pick";
    } catch (const CaptureError& error) {
        EXPECT_EQ(error.code(), CaptureError::Code::other);
    }
    EXPECT_TRUE(model.microphoneAccess({}));
    EXPECT_EQ(model.lookUpTabs(BrowserTabs::supported().front(), Rect {0, 0, 800, 600}, "Tab", {}),
        BrowserTabAccess::Lookup::unavailable());
    EXPECT_EQ(model.tabShowing(BrowserTabs::supported().front(), "1", {}), std::nullopt);

    // The history's answer never comes from the default hand-over.
    bool answered = false;
    // The callback writes to a local variable by reference, and the flag is read straight after
    // the call, so an answer given during the call would show.
    model.onFinished(HistoryEntry {}, [&](SaveOutcome) { answered = true; });
    EXPECT_FALSE(answered);
    // The remaining calls have no expectations. They pass by returning, which shows that the
    // hand-overs can be called before anyone has replaced them.
    model.onRecordingChanged(true);
    model.onReady();
    model.onProblem("picker_failed", std::nullopt);
    model.contactSupport();
    model.setPickerActive(true);
}

// Only the exact text "meeting" gives the meeting style. A missing key, another style's name, a
// different capitalisation or a number all end as chapters, and the result is stored even if the
// key was absent, so "{}" becomes "chapters" on disk.
TEST_F(RecordModelTest, SummaryFormatBecomesMeetingOrChaptersAndIsWrittenBack)
{
    const std::vector<std::tuple<std::string, SummaryStyle, const char*>> cases = {
        {"{}", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"chapters"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"brief"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"bullets"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"detailed"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"minutes"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"Meeting"})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":4})", SummaryStyle::chapters, "chapters"},
        {R"({"summaryFormat":"meeting"})", SummaryStyle::meeting, "meeting"},
    };
    for (const auto& [json, style, stored] : cases) {
        // The settings must be written before the model is made, as the format is taken from them
        // during construction. Each case therefore needs a new model.
        writeSettings(json);
        auto& model = makeModel();
        EXPECT_EQ(model.format(), style) << json;
        EXPECT_EQ(storedSettings().object(RecordModel::summaryFormatKey), QVariant(QString(stored))) << json;
    }
}

// The setter stores the style before or regardless of its check for a change; only the signal
// depends on that check. It also keeps a style such as detailed, which construction would have
// turned into chapters.
TEST_F(RecordModelTest, FormatIsWrittenOnEveryAssignmentAndToldOnlyOnAChange)
{
    auto& model = makeModel();
    QSignalSpy changed(&model, &RecordModel::formatChanged);
    model.setFormat(SummaryStyle::detailed);
    EXPECT_EQ(storedSettings().object(RecordModel::summaryFormatKey), QVariant(QStringLiteral("detailed")));
    // Someone else writes the key; the same style assigned again writes it back.
    defaults->setString(RecordModel::summaryFormatKey, QStringLiteral("brief"));
    model.setFormat(SummaryStyle::detailed);
    EXPECT_EQ(storedSettings().object(RecordModel::summaryFormatKey), QVariant(QStringLiteral("detailed")));
    // Two assignments, one signal: the step from chapters to detailed is told, the repeated
    // detailed is only stored.
    EXPECT_EQ(changed.count(), 1);
}

// Unlike the summary format, this setting is left alone by construction: a missing key stays
// missing and an unsuitable value stays as it was. Only a stored Boolean counts, so the text "yes"
// and the number 1 both read as false.
TEST_F(RecordModelTest, LiveCaptionsAreReadWithoutWritingBackAndWrittenOnEveryAssignment)
{
    {
        auto& model = makeModel();
        EXPECT_FALSE(model.showsCaptions());
        EXPECT_FALSE(storedSettings().contains(RecordModel::showsLiveCaptionsKey));
    }
    for (const auto& [json, shows] :
        {std::pair {R"({"showsLiveCaptions":true})", true}, std::pair {R"({"showsLiveCaptions":false})", false},
            std::pair {R"({"showsLiveCaptions":"yes"})", false}, std::pair {R"({"showsLiveCaptions":1})", false}}) {
        writeSettings(json);
        auto& model = makeModel();
        EXPECT_EQ(model.showsCaptions(), shows) << json;
    }
    // The last file held 1; reading it wrote nothing back.
    EXPECT_EQ(storedSettings().object(RecordModel::showsLiveCaptionsKey), QVariant(qint64(1)));

    // The loop's reference is gone, so the last model is reached through the fixture's own
    // pointer. Its captions are off, because the stored 1 was read as false.
    QSignalSpy changed(model.get(), &RecordModel::showsCaptionsChanged);
    // The value doesn't change for the model, so no signal follows, but the stored number 1 is
    // still replaced by a real false.
    model->setShowsCaptions(false);
    EXPECT_EQ(storedSettings().object(RecordModel::showsLiveCaptionsKey), QVariant(false));
    EXPECT_EQ(changed.count(), 0);
    model->setShowsCaptions(true);
    EXPECT_EQ(storedSettings().object(RecordModel::showsLiveCaptionsKey), QVariant(true));
    EXPECT_EQ(changed.count(), 1);
}

// One model serves all the cases, so a changed setting must show at the next call without a new
// construction. Anything but a stored Boolean counts as unset and gives the default, true: even
// the text "false" and the number 0 do.
TEST_F(RecordModelTest, PictureSettingsAreReadAtEveryAccess)
{
    auto& model = makeModel();
    EXPECT_TRUE(model.keepsPictures());
    EXPECT_TRUE(model.usesVideoArea());
    const std::vector<std::tuple<const char*, QVariant, bool>> cases = {
        {"text", QStringLiteral("false"), true},
        {"number", qint64(0), true},
        {"false", false, false},
        {"true", true, true},
    };
    for (const auto& [name, value, expected] : cases) {
        // Each value is stored with the setter for its own type, because the type decides the
        // outcome: 0 stored as a number reads as true, while a Boolean false reads as false.
        if (value.typeId() == QMetaType::Bool) {
            defaults->setBool(QStringLiteral("keepsScreenPictures"), value.toBool());
            defaults->setBool(QStringLiteral("usesOnlyPlayingVideo"), value.toBool());
        } else if (value.typeId() == QMetaType::QString) {
            defaults->setString(QStringLiteral("keepsScreenPictures"), value.toString());
            defaults->setString(QStringLiteral("usesOnlyPlayingVideo"), value.toString());
        } else {
            defaults->setInteger(QStringLiteral("keepsScreenPictures"), value.toLongLong());
            defaults->setInteger(QStringLiteral("usesOnlyPlayingVideo"), value.toLongLong());
        }
        EXPECT_EQ(model.keepsPictures(), expected) << name;
        EXPECT_EQ(model.usesVideoArea(), expected) << name;
    }
}

TEST_F(RecordModelTest, ObserversAreToldOnlyOfRealChanges)
{
    auto& model = makeModel();

    // Notices compare by content, text included: a second "Disk full." made separately is no
    // change, while "Disk almost full." is one, although both are failures.
    QSignalSpy notice(&model, &RecordModel::noticeChanged);
    probe->setNotice(Notice::failed("Disk full."));
    probe->setNotice(Notice::failed("Disk full."));
    EXPECT_EQ(notice.count(), 1);
    probe->setNotice(Notice::failed("Disk almost full."));
    EXPECT_EQ(notice.count(), 2);

    // The file and the tab gate tell on every assignment.
    QSignalSpy file(&model, &RecordModel::fileChanged);
    const RecordModel::File talk {"/home/someone/talk.m4a", {"talk.m4a", 60, false, true}};
    probe->setFile(talk);
    probe->setFile(talk);
    EXPECT_EQ(file.count(), 2);
    QSignalSpy tabGate(&model, &RecordModel::tabGateChanged);
    probe->setTabGate(std::nullopt);
    EXPECT_EQ(tabGate.count(), 1);

    // Pictures compare by their pixels' identity: equal pixels in another buffer count as new.
    QSignalSpy preview(&model, &RecordModel::previewChanged);
    const auto red = Image::filled(4, 4, 0, 0, 255);
    probe->setPreview(red);
    probe->setPreview(red);
    EXPECT_EQ(preview.count(), 1);
    probe->setPreview(Image::filled(4, 4, 0, 0, 255));
    EXPECT_EQ(preview.count(), 2);

    // Filters compare by identity, whatever they hold.
    QSignalSpy filter(&model, &RecordModel::filterChanged);
    const auto window = std::make_shared<const ContentFilter>();
    // The local pointer keeps the first filter alive, so the later one can't get the same address.
    // The three assignments give two signals: none to the first, nothing for the repeat, then the
    // first to the second.
    probe->setFilter(window);
    probe->setFilter(window);
    probe->setFilter(std::make_shared<const ContentFilter>());
    EXPECT_EQ(filter.count(), 2);

    // Task handles: none after none tells nothing; every new task tells.
    QSignalSpy fileTask(&model, &RecordModel::fileTaskChanged);
    probe->setFileTask(std::nullopt);
    EXPECT_EQ(fileTask.count(), 0);
    // The tasks do nothing and share a name, yet each handle is told as new. With the final
    // clearing that makes three signals.
    probe->setFileTask(BackgroundTask<void>("Test", [](std::stop_token) {}));
    probe->setFileTask(BackgroundTask<void>("Test", [](std::stop_token) {}));
    probe->setFileTask(std::nullopt);
    EXPECT_EQ(fileTask.count(), 3);

    QSignalSpy tabs(&model, &RecordModel::tabsChanged);
    probe->setTabs({{"1", "Plan", "https://example.com"}});
    probe->setTabs({{"1", "Plan", "https://example.com"}});
    EXPECT_EQ(tabs.count(), 1);
}

// Recording, paused and finishing count as work; choosing, ready and done don't. The hold is taken
// on entering the first group from the second and released on the way back, so moves within a
// group leave it alone.
TEST_F(RecordModelTest, TheComputerIsKeptAwakeExactlyWhileWorkRuns)
{
    auto& model = makeModel();
    QSignalSpy phase(&model, &RecordModel::phaseChanged);
    probe->setPhase(Phase::ready);
    EXPECT_EQ(keepAwake->counts->begun, 0);
    probe->setPhase(Phase::recording);
    EXPECT_EQ(keepAwake->counts->holding(), 1);
    EXPECT_EQ(keepAwake->counts->reasons, std::vector<std::string> {"Recording or summarizing"});
    // The same phase again: no second hold and no line.
    probe->setPhase(Phase::recording);
    probe->setPhase(Phase::paused);
    probe->setPhase(Phase::finishing);
    // Still one hold after recording, paused and finishing: it is carried across these phases
    // rather than released and taken again.
    EXPECT_EQ(keepAwake->counts->begun, 1);
    probe->setPhase(Phase::done);
    EXPECT_EQ(keepAwake->counts->holding(), 0);
    probe->setPhase(Phase::done);
    probe->setPhase(Phase::finishing);
    EXPECT_EQ(keepAwake->counts->holding(), 1);
    probe->setPhase(Phase::choosing);
    EXPECT_EQ(keepAwake->counts->holding(), 0);
    EXPECT_EQ(keepAwake->counts->begun, 2);

    EXPECT_EQ(log.messages("record"),
        (std::vector<std::string> {"Phase choosing → ready", "Phase ready → recording", "Phase recording → paused",
            "Phase paused → finishing", "Phase finishing → done", "Phase done → finishing",
            "Phase finishing → choosing"}));
    // Nine assignments were made, and two repeated the current phase (recording and done), which
    // leaves seven signals and the seven log lines above.
    EXPECT_EQ(phase.count(), 7);
}

// The phase stays at recording to the end, so only the model's destruction can give the hold back.
// The probe is dropped before the model it works on, and the counts are read through the fixture,
// which outlives both.
TEST_F(RecordModelTest, ADestroyedModelLetsTheComputerSleep)
{
    makeModel();
    probe->setPhase(Phase::recording);
    probe.reset();
    model.reset();
    EXPECT_EQ(keepAwake->counts->holding(), 0);
}

// Attention is asked for by the notices about missing sound and protected video, only while
// recording or paused, and only when the notice changes. A notice that carries a text of its own,
// such as a tab's title, is logged by its kind with the text replaced.
TEST_F(RecordModelTest, NoticesAreLoggedWithTheirTextsPrivateAndTwoAskForAttention)
{
    makeModel();
    probe->setPhase(Phase::recording);
    // Drops the line about entering the recording phase, so that the list compared at the end
    // starts with the first notice.
    log.clear();

    probe->setNotice(Notice::noSound());
    EXPECT_EQ(attentionRequests, 1);
    probe->setNotice(Notice::noSound());
    EXPECT_EQ(attentionRequests, 1);
    probe->setNotice(Notice::protectedVideo());
    EXPECT_EQ(attentionRequests, 2);
    probe->setNotice(Notice::otherTab("Bank statement"));
    // Clearing a notice writes no line and asks for no attention, which is why the expected list
    // has nothing between the other tab's notice and the pause.
    probe->setNotice(std::nullopt);
    probe->setPhase(Phase::paused);
    probe->setNotice(Notice::noSound());
    EXPECT_EQ(attentionRequests, 3);
    probe->setNotice(Notice::stoppedBySystem("window 0x3a00007 closed"));

    // Not while ready, finishing or done, and not for the other notices.
    for (const auto phase : {Phase::ready, Phase::finishing, Phase::done}) {
        // The phase changes first, so each round adds its phase line and then two notice lines:
        // nine lines for the three phases, after the six from recording and paused.
        probe->setPhase(phase);
        probe->setNotice(std::nullopt);
        probe->setNotice(Notice::protectedVideo());
        probe->setNotice(Notice::microphoneDenied());
    }
    EXPECT_EQ(attentionRequests, 3);

    const auto lines = log.messages("record");
    const std::vector<std::string> expected
        = {"Notice: noSound", "Notice: protectedVideo", "Notice: otherTab(<private>)", "Phase recording → paused",
            "Notice: noSound", "Notice: stoppedBySystem(<private>)", "Phase paused → ready", "Notice: protectedVideo",
            "Notice: microphoneDenied", "Phase ready → finishing", "Notice: protectedVideo", "Notice: microphoneDenied",
            "Phase finishing → done", "Notice: protectedVideo", "Notice: microphoneDenied"};
    EXPECT_EQ(lines, expected);
}

// The elapsed time is the banked seconds plus, while a resume time is set, the monotonic time
// since then: 12.5 alone, then 12.5 + 10 = 22.5.
TEST_F(RecordModelTest, ElapsedTimeLeavesPausesOutAndIgnoresTheWallClock)
{
    auto& model = makeModel();
    const auto now = sleep.clock()->monotonic();
    probe->setBanked(12.5);
    EXPECT_EQ(model.elapsed(now), 12.5);
    probe->setResumedAt(now - 10);
    EXPECT_EQ(model.elapsed(now), 22.5);
    EXPECT_EQ(model.elapsed(), 22.5);
    // The user sets the clock back an hour: the recording's time runs on.
    sleep.clock()->setNow(Date(sleep.clock()->now().timeIntervalSinceReferenceDate - 3600));
    // Only these two seconds count, giving 24.5. A duration taken from the wall clock would have
    // been off by the hour just removed.
    sleep.advance(2);
    EXPECT_EQ(model.elapsed(), 24.5);
}

TEST_F(RecordModelTest, StartingAFinishingResetsItsProgress)
{
    auto& model = makeModel();
    probe->setFinishingStage(FinishingStage::writing);
    probe->setMomentsToDescribe(9);
    // Moves the clock away from the construction time, which the start time held until now.
    // Without this step, the check of the new start time would pass even if it were never set.
    sleep.advance(30);
    QSignalSpy stage(&model, &RecordModel::finishingStageChanged);
    QSignalSpy looks(&model, &RecordModel::looksAtPicturesChanged);
    probe->startFinishing(true);
    EXPECT_EQ(model.finishingStage(), FinishingStage::listening);
    EXPECT_TRUE(model.looksAtPictures());
    EXPECT_EQ(model.momentsToDescribe(), 0);
    EXPECT_EQ(model.finishingStartedAt(), sleep.clock()->now());
    EXPECT_EQ(stage.count(), 1);
    probe->startFinishing(true);
    // The second start passes the same flag, so only the first one, which turned it from false to
    // true, is told.
    EXPECT_EQ(looks.count(), 1);
}

// The details are built from optional lines for the notice, the summary problem and the audio
// problem, in that order, then a line with the versions, then the statistics report. Without
// notices and problems the text starts directly with the versions.
TEST_F(RecordModelTest, TechnicalDetailsWithAndWithoutNoticesAndProblems)
{
    auto& model = makeModel();
    const std::string versions = "Glanceway " + Diagnostics::appVersion() + ", " + Diagnostics::osVersion();
    probe->setSourceName("A window");
    probe->setBanked(75);

    const auto plain = model.technicalDetails();
    EXPECT_EQ(plain.substr(0, versions.size() + 1), versions + "\n");
    // The report receives the banked 75 seconds as the elapsed time, since no resume time is set.
    // The extra character skipped is the line break after the versions.
    EXPECT_EQ(plain.substr(versions.size() + 1),
        model.stats().report("A window", CaptureQuality::standard, false, 75, std::nullopt));
    EXPECT_NE(plain.back(), '\n');

    probe->setNotice(Notice::failed("Couldn't start recording."));
    probe->setSummaryProblem("The summary couldn't be written: the server is busy.");
    probe->setAudioProblem("The audio couldn't be transcribed because of a problem on our side.");
    const auto details = model.technicalDetails();
    // The versions line serves as the divider: what stands before it must be exactly the three
    // problem lines, and the rest must equal the earlier text, so problems are put in front
    // without changing what follows.
    EXPECT_EQ(details.substr(0, details.find(versions)),
        "Notice: Couldn't start recording.\n"
        "Summary: The summary couldn't be written: the server is busy.\n"
        "Audio: The audio couldn't be transcribed because of a problem on our side.\n");
    EXPECT_EQ(details.substr(details.find(versions)), plain);

    probe->setSummaryProblem(std::nullopt);
    probe->setAudioProblem(std::nullopt);
    probe->setNotice(Notice::otherTab("Plan"));
    // Only the first line is compared. It holds the notice's full text, which the log replaces
    // with a placeholder for this kind of notice.
    EXPECT_EQ(model.technicalDetails().substr(0, model.technicalDetails().find('\n')),
        "Notice: " + Notice::otherTab("Plan").text());
}
