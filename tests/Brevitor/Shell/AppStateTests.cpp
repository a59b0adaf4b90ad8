// The application state as the rest of the application meets it: its members, sections and
// main window, finished entries, files opened with the application, the hot keys, the pill and
// what the test host switches off.
#include "AppStateFixture.h"
#include "Brevitor/Record/RecordingPill.h"

#include "Brevitor/Record/PickerDialog.h"
#include "Brevitor/Record/PickerService.h"
#include "Brevitor/Shell/TestHost.h"
#include "BrevitorKit/History/InMemoryHistoryStore.h"

#include "support/CapturedLog.h"
#include "support/EventWait.h"
#include "support/HeldHistoryStore.h"
#include "support/HelperWindows.h"
#include "support/HistoryFixtures.h"
#include "support/MediaFixtures.h"
#include "support/RecordModelProbe.h"
#include "support/X11TestWindow.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <stdexcept>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::Testing::CapturedLog;
using BrevitorKit::Testing::HeldHistoryStore;

namespace {

// What the history answered a hand-over, once it has.
struct Answer {
    std::optional<SaveOutcome> outcome;
    SaveCompletion completion()
    {
        return [this](SaveOutcome value) { outcome = value; };
    }
    bool arrive()
    {
        return handleEventsUntil([this] { return outcome.has_value(); });
    }
};

} // namespace

TEST_F(AppStateTest, StartsAsItsMembersSayAndShowsSections)
{
    auto& state = make();
    EXPECT_TRUE(state.hotKeyRegistered());
    EXPECT_TRUE(state.quitHotKeyRegistered());
    EXPECT_EQ(state.section(), MainSection::summarize);
    EXPECT_EQ(state.historyFolder(), history());
    EXPECT_FALSE(state.showsHistoryAlert());
    EXPECT_EQ(state.keyStore(), keyStore);

    // The sections, in the sidebar's order, and their raw values.
    std::vector<std::string_view> names;
    for (const auto section : allMainSections)
        names.push_back(rawValue(section));
    EXPECT_EQ(names, (std::vector<std::string_view> {"summarize", "history", "settings"}));
    EXPECT_EQ(mainSection("history"), MainSection::history);
    EXPECT_EQ(mainSection("History"), std::nullopt);

    // openRecordWindow tells on every assignment; the section only on a change.
    QSignalSpy windowActions(&state, &AppState::openRecordWindowChanged);
    QSignalSpy sections(&state, &AppState::sectionChanged);
    int opened = 0;
    state.setOpenRecordWindow([&] { ++opened; });
    state.setOpenRecordWindow([&] { ++opened; });
    EXPECT_EQ(windowActions.count(), 2);

    // Without a main window, showing a section opens one.
    state.show(MainSection::history);
    state.show(MainSection::history);
    EXPECT_EQ(state.section(), MainSection::history);
    EXPECT_EQ(sections.count(), 1);
    EXPECT_EQ(opened, 2);

    // With one, it is brought forward instead.
    QWidget window;
    state.recordWindow = &window;
    state.show(MainSection::settings);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(AppStateTest, AHistoryFolderThatCantBeMadeKeepsSummariesInMemoryWithTheAlert)
{
    std::ofstream(history()) << "a file where the folder should be";
    auto& state = make();
    EXPECT_TRUE(state.showsHistoryAlert());
    EXPECT_NE(dynamic_cast<BrevitorKit::InMemoryHistoryStore*>(state.history().store().get()), nullptr);

    Answer answer;
    state.record().onFinished(BrevitorKit::Testing::minimalEntry(), answer.completion());
    ASSERT_TRUE(answer.arrive());
    EXPECT_EQ(answer.outcome, SaveOutcome::keptInMemory);
    EXPECT_EQ(state.history().entries().size(), 1u);

    QSignalSpy alerts(&state, &AppState::showsHistoryAlertChanged);
    state.setShowsHistoryAlert(false);
    state.setShowsHistoryAlert(false);
    EXPECT_EQ(alerts.count(), 1);
}

TEST_F(AppStateTest, FinishedEntriesCountForFeedbackAndAnswerAsTheStoreDid)
{
    auto held = std::make_shared<HeldHistoryStore>();
    auto& state = make(held);
    QSignalSpy prompts(&state.feedback(), &FeedbackModel::promptChanged);

    // An entry without a summary is stored and counts for nothing.
    auto unsummarised = BrevitorKit::Testing::minimalEntry();
    unsummarised.summary.clear();
    Answer plain;
    state.record().onFinished(unsummarised, plain.completion());
    EXPECT_EQ(prompts.count(), 0);
    ASSERT_TRUE(plain.arrive());
    EXPECT_EQ(plain.outcome, SaveOutcome::stored);
    EXPECT_EQ(state.feedback().prompt().summaries, 0);

    // One with a summary raises the count by one, in one change, and saves it.
    auto summarised = BrevitorKit::Testing::minimalEntry();
    summarised.summary = "In short: the plan holds.";
    Answer counted;
    state.record().onFinished(summarised, counted.completion());
    EXPECT_EQ(prompts.count(), 1);
    EXPECT_EQ(state.feedback().prompt().summaries, 1);
    EXPECT_TRUE(UserDefaults(defaults->filePath()).contains(FeedbackModel::promptKey));
    ASSERT_TRUE(counted.arrive());
    EXPECT_EQ(counted.outcome, SaveOutcome::stored);

    // A store that refuses: refused, also while quitting; a duplicate id counts as stored.
    held->failWith(HeldHistoryStore::Operation::insert, std::runtime_error("disk full"));
    Answer refused, refusedAtQuit;
    state.record().onFinished(unsummarised, refused.completion());
    state.record().saveBeforeQuit(summarised, refusedAtQuit.completion());
    ASSERT_TRUE(refused.arrive());
    ASSERT_TRUE(refusedAtQuit.arrive());
    EXPECT_EQ(refused.outcome, SaveOutcome::refused);
    EXPECT_EQ(refusedAtQuit.outcome, SaveOutcome::refused);
    held->pass(HeldHistoryStore::Operation::insert);
    Answer again;
    state.record().saveBeforeQuit(summarised, again.completion());
    ASSERT_TRUE(again.arrive());
    EXPECT_EQ(again.outcome, SaveOutcome::stored);
    EXPECT_EQ(state.feedback().prompt().summaries, 1);
}

TEST_F(AppStateTest, OpensTheFirstMediaFileAmongThoseGiven)
{
    auto& state = make();
    std::vector<std::filesystem::path> opened;
    state.openFileInRecord = [&](const std::filesystem::path& file) { opened.push_back(file); };
    const auto file = [](const char* path) { return QUrl::fromLocalFile(QString::fromUtf8(path)); };
    const struct {
        std::vector<QUrl> urls;
        std::optional<std::filesystem::path> opens;
        std::vector<std::string> log;
    } cases[] = {
        {{file("/notes/agenda.txt"), file("/talks/keynote.MP4")}, "/talks/keynote.MP4",
            {"Opening <private> (2 item(s))"}},
        {{QUrl(QStringLiteral("https://example.com/talk.mp4")), QUrl(QStringLiteral("ftp://example.com/a.mov"))},
            std::nullopt, {}},
        {{file("/notes/agenda.txt"), file("/notes/no-extension")}, std::nullopt, {}},
        {{}, std::nullopt, {}},
        // Missing files and line breaks in names go on to the controller, which says what it can't read.
        {{file("/gone/line\nbreak.mov")}, "/gone/line\nbreak.mov", {"Opening <private> (1 item(s))"}},
    };
    for (const auto& example : cases) {
        opened.clear();
        state.setSection(MainSection::settings);
        CapturedLog log;
        state.open(example.urls);
        EXPECT_EQ(log.messages("open"), example.log);
        if (example.opens) {
            EXPECT_EQ(opened, std::vector<std::filesystem::path> {*example.opens});
            EXPECT_EQ(state.section(), MainSection::summarize);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(state.section(), MainSection::settings);
        }
    }
}

TEST_F(AppStateTest, AFileOpenedWithTheApplicationReachesTheRecordingController)
{
    auto& state = make();
    const auto tone
        = BrevitorKit::Testing::MediaFixtures::shared().path(BrevitorKit::Testing::MediaFixtures::Fixture::toneWAV);
    state.open({QUrl::fromLocalFile(QString::fromStdString(tone.string()))});
    ASSERT_TRUE(handleEventsUntil([&] { return state.record().file().has_value(); }));
    EXPECT_EQ(state.record().file()->url, tone);
    EXPECT_EQ(state.record().phase(), RecordModel::Phase::ready);
}

TEST_F(AppStateTest, ChoosingFromTheStartedStatePicksThroughTheApplicationsPickerDialog)
{
    BREVITOR_REQUIRE_SERVICE(BrevitorKit::Testing::missingXServer());
    BrevitorKit::Testing::HelperWindows helpers(
        {{"Helper from the start", "helper-start", "Helper-start", 80, 60, 320, 240}});
    auto& state = make();
    EXPECT_EQ(ContentSharingPicker::shared().get(), &state.picker());
    state.record().makeLiveTranscriber = {};
    state.record().choose();
    ASSERT_TRUE(handleEventsUntil([&] { return state.picker().dialog() && !state.picker().dialog()->isListing(); }));
    auto* dialog = state.picker().dialog();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    QTest::keyClicks(dialog->filterField(), "from the start");
    QTest::keyClick(dialog->filterField(), Qt::Key_Return);
    ASSERT_TRUE(handleEventsUntil([&] { return state.record().phase() == RecordModel::Phase::ready; }));
    EXPECT_EQ(state.record().filter()->content.window, helpers.ids()[0]);
    EXPECT_EQ(state.record().sourceName(), "A window");
}

TEST_F(AppStateTest, TheRecordHotKeyWelcomesStopsOrQuickStarts)
{
    auto& state = make();
    int opened = 0, quickStarts = 0;
    state.setOpenRecordWindow([&] { ++opened; });
    state.quickStart = [&] { ++quickStarts; };
    RecordModelProbe probe(state.record());

    // Before the disclosure is accepted: only the main window.
    state.setSection(MainSection::history);
    state.shortcutPressed();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quickStarts, 0);
    EXPECT_EQ(state.section(), MainSection::history);

    // On the History section: Summarize, without bringing the window forward, then a quick start.
    settings->setAcceptedDisclosure(AppSettings::currentDisclosure);
    state.shortcutPressed();
    EXPECT_EQ(state.section(), MainSection::summarize);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(quickStarts, 1);

    // While recording or paused: the recording stops.
    for (const auto phase : {Phase::recording, Phase::paused}) {
        probe.setPhase(phase);
        state.shortcutPressed();
        EXPECT_EQ(state.record().phase(), Phase::finishing);
        EXPECT_EQ(quickStarts, 1);
    }

    // Pressing the record combination goes through the same action.
    probe.setPhase(Phase::recording);
    ASSERT_TRUE(hotKeys->press);
    hotKeys->press(1);
    EXPECT_EQ(state.record().phase(), Phase::finishing);
}

TEST_F(AppStateTest, ShortcutRegistrationsFollowTheSettings)
{
    // Ctrl+Alt+Super+S is taken by another program from the start.
    hotKeys->taken.insert({1, 0x1900});
    auto& state = make();
    EXPECT_FALSE(state.hotKeyRegistered());
    EXPECT_TRUE(state.quitHotKeyRegistered());
    EXPECT_FALSE(state.hotKeys().holds(HotKeyCenter::Slot::record));
    QSignalSpy changes(&state, &AppState::hotKeyRegisteredChanged);

    const struct {
        HotKeyChoice choice;
        bool registered;
        bool holds;
        int changes;
    } steps[] = {
        {HotKeyChoice(HotKeyChoice::controlOptionS), true, true, 1},
        {HotKeyChoice(HotKeyChoice::off), true, false, 1},
        {HotKeyChoice(HotKeyChoice::controlOptionCommandS), false, false, 2},
        {HotKeyChoice(HotKeyChoice::controlShiftS), true, true, 3},
    };
    for (const auto& step : steps) {
        settings->setHotKey(step.choice);
        state.applyHotKey();
        EXPECT_EQ(state.hotKeyRegistered(), step.registered);
        EXPECT_EQ(state.hotKeys().holds(HotKeyCenter::Slot::record), step.holds);
        EXPECT_EQ(changes.count(), step.changes);
    }
    EXPECT_EQ(hotKeys->registered.size(), 1u);

    // The quit combination asks the application to terminate through the quit path given.
    int quits = 0;
    state.requestQuit = [&] { ++quits; };
    settings->setQuitHotKey(QuitKeyChoice(QuitKeyChoice::controlShiftQ));
    state.applyQuitHotKey();
    ASSERT_TRUE(state.quitHotKeyRegistered());
    hotKeys->press(2);
    EXPECT_EQ(quits, 1);
}

TEST_F(AppStateTest, ThePillTakesTheMainWindowsPlaceWhileRecording)
{
    auto& state = make();
    QWidget window;
    window.show();
    state.recordWindow = &window;
    state.setSection(MainSection::history);

    // A recording begins: the window goes (hidden, not closed) and the pill comes up, and its
    // Show Glanceway button brings the window back.
    state.record().onRecordingChanged(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(pillUp());
    auto* openButton = pillPanel()->findChild<RecordingPill*>()->readyOpenButton();
    QTest::mouseClick(openButton, Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(pillUp());
    state.record().onRecordingChanged(true);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(pillUp());
    // It ends: the pill goes and the window returns on Summarize.
    state.record().onRecordingChanged(false);
    EXPECT_FALSE(pillUp());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(state.section(), MainSection::summarize);

    // A closed main window is opened again instead.
    int opened = 0;
    state.setOpenRecordWindow([&] { ++opened; });
    state.recordWindow = nullptr;
    state.record().onRecordingChanged(false);
    EXPECT_EQ(opened, 1);
}

TEST_F(AppStateTest, AReadyPillComesUnlessTheMainWindowIsInFrontAndActivationTakesItDown)
{
    auto& state = make();
    RecordModelProbe probe(state.record());

    // Picked while the main window is not in front: the ready pill.
    state.record().onReady();
    EXPECT_TRUE(pillUp());
    // Becoming active takes a ready pill down.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(pillUp());
    // Never the pill of a running or paused recording.
    for (const auto phase : {Phase::recording, Phase::paused}) {
        probe.setPhase(phase);
        state.record().onReady();
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_TRUE(pillUp());
    }
    probe.setPhase(Phase::ready);
    emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_TRUE(pillUp());
    state.showRecordWindow();
    EXPECT_FALSE(pillUp());

    // Picked while the main window is the active window of the active application: no pill.
    QWidget window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(handleEventsUntil([&] {
        return window.isActiveWindow() && QGuiApplication::applicationState() == Qt::ApplicationActive;
    })) << "the window never became active";
    state.recordWindow = &window;
    state.record().onReady();
    EXPECT_FALSE(pillUp());
}

TEST_F(AppStateTest, TheTestHostLeavesTheUsersRealFolderAlone)
{
    EXPECT_TRUE(TestHost::isRunning()) << "the application's test program sets " << TestHost::variable;
    EXPECT_FALSE(TestHost::isRunning([](const std::string&) { return std::nullopt; }));
    EXPECT_TRUE(TestHost::isRunning([](const std::string& name) {
        return name == "BREVITOR_TEST_HOST" ? std::optional<std::string>("") : std::nullopt;
    }));

    // Under the test host with the standard folder: no pictures, no journal, no subscription,
    // no activation handling, no kept update settings, and feedback in a fresh file of its own.
    {
        auto& app
            = make(std::make_shared<BrevitorKit::InMemoryHistoryStore>(), true, AppState::standardHistoryFolder());
        EXPECT_FALSE(app.history().pictureStore.has_value());
        EXPECT_FALSE(app.record().pictureStore().has_value());
        EXPECT_FALSE(app.record().recovery().has_value());
        EXPECT_FALSE(app.subscribedToDiagnostics());
        EXPECT_FALSE(app.observesActivation());
        EXPECT_FALSE(app.updates().hasController());
        const auto feedbackFile = app.feedback().defaults().filePath();
        EXPECT_TRUE(
            feedbackFile.startsWith(QDir(QDir::tempPath()).filePath(QStringLiteral("BrevitorTests-host-feedback-"))))
            << feedbackFile.toStdString();
        EXPECT_NE(feedbackFile, defaults->filePath());
        app.updates().setAutomaticallyDownloads(true);
        EXPECT_FALSE(defaults->contains(Updates::automaticallyDownloadsKey));
        app.feedback().defaults().setBool(QStringLiteral("written"), true);
        ASSERT_TRUE(QFile::exists(feedbackFile));
        state.reset();
        // Nor is the fresh file left behind.
        EXPECT_FALSE(QFile::exists(feedbackFile));
    }
    // Under the test host with a folder of its own, and normally: all of it.
    for (const bool testHost : {true, false}) {
        SCOPED_TRACE(testHost);
        auto& app = make(nullptr, testHost);
        ASSERT_TRUE(app.history().pictureStore.has_value());
        EXPECT_EQ(app.history().pictureStore->root, history() / "Pictures");
        EXPECT_EQ(app.record().pictureStore()->root, history() / "Pictures");
        ASSERT_TRUE(app.record().recovery().has_value());
        EXPECT_EQ(app.record().recovery()->url(), history() / "recording-in-progress.json");
        EXPECT_EQ(app.subscribedToDiagnostics(), !testHost);
        EXPECT_EQ(app.observesActivation(), !testHost);
        const auto feedbackFile = app.feedback().defaults().filePath();
        EXPECT_EQ(feedbackFile == defaults->filePath(), !testHost);
        state.reset();
        if (testHost) QFile::remove(feedbackFile);
    }
}
