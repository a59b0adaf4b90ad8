// The main window as the user meets it on the X server: its sections, its menus and keys, the
// history alert and the feedback sheet, and the window made again when it is gone.
#include "AppStateFixture.h"

#include "Brevitor/Feedback/FeedbackSheet.h"
#include "Brevitor/Feedback/StarPicker.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/HistoryList.h"
#include "Brevitor/History/HistoryWindow.h"
#include "Brevitor/Settings/SettingsView.h"
#include "Brevitor/Shell/BrevitorApp.h"
#include "Brevitor/Shell/MainWindow.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Screenshots.h"
#include "support/DialogFocus.h"
#include "support/EventWait.h"
#include "support/HeldHistoryStore.h"
#include "support/RecordModelProbe.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>
#include <QVariantAnimation>

#include <fstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;

namespace {

// Takes the file URLs QDesktopServices would hand to the desktop's opener.
class FileOpenings : public QObject {
    Q_OBJECT

public:
    // The handler is registered for the whole process, and Qt calls the slot by its name, which is
    // why this class needs Q_OBJECT and the slot must stay called "open".
    FileOpenings() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Taken off here so that no later file URL is sent to a destroyed object.
    ~FileOpenings() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

// The date decides the place in the list: a greater number of seconds is a newer entry. The random
// id keeps entries with equal titles apart.
HistoryEntry entry(const std::string& title, double secondsSince2001)
{
    HistoryEntry made;
    made.id = BrevitorKit::UUID::random();
    made.title = title;
    made.createdAt = BrevitorKit::Date(secondsSince2001);
    made.summary = "A summary.";
    made.backend = "proxy";
    return made;
}

// Reads the titles from the view's row model, not from painted text. Without a section or a rows
// view the list is empty, so tests can poll its size while the history is still loading.
QStringList rowTitles(const QWidget* section)
{
    QStringList titles;
    if (const auto* list = section ? section->findChild<HistoryRowsView*>(QStringLiteral("HistoryRows")) : nullptr)
        for (const auto& row : list->rows()->rows())
            titles << row.title;
    return titles;
}

class MainWindowTest : public AppStateTest {
protected:
    // The window past the welcome, shown and active.
    MainWindow& open(std::shared_ptr<BrevitorKit::HistoryStore> store = nullptr)
    {
        // A state made earlier is kept, and a store passed in is then ignored. Tests that need
        // entries or a special folder before the window opens call make() first.
        if (!state) make(std::move(store));
        // Accepted before the window is built, so that it starts with its sections and not with
        // the welcome.
        settings->setAcceptedDisclosure(AppSettings::currentDisclosure);
        // The new window is built before the old one is destroyed, so tests that open several
        // reset the pointer in between.
        window = std::make_unique<MainWindow>(*state, false);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    // Saving is asynchronous, so this handles events until the model reports back. It needs a
    // state, made by make() or open(). A failed assertion here ends only this helper, not the test
    // that called it.
    void add(const HistoryEntry& saved)
    {
        bool done = false;
        state->history().add(saved, [&](bool) { done = true; });
        ASSERT_TRUE(handleEventsUntil([&] { return done; }));
    }

    // Keys pressed on the window, as its shortcuts take them.
    void press(QKeySequence keys)
    {
        // Only the first combination is sent; a sequence of several chords would lose the rest.
        const auto combination = keys[0];
        QTest::keyClick(window.get(), combination.key(), combination.keyboardModifiers());
    }

    std::unique_ptr<MainWindow> window;
};

} // namespace

TEST_F(MainWindowTest, TheSidebarFollowsClicksAndArrowsAndAClickBelowItsRowsKeepsTheSection)
{
    auto& shown = open();
    auto* sidebar = shown.sidebar();
    ASSERT_TRUE(sidebar);
    QStringList rows;
    for (int row = 0; row < sidebar->count(); ++row) {
        const auto* item = sidebar->item(row);
        rows << item->data(Qt::AccessibleTextRole).toString();
        EXPECT_EQ(item->text(), rows.back());
        EXPECT_FALSE(item->icon().isNull()) << item->text().toStdString();
    }
    EXPECT_EQ(rows.join(","), "Summarize,History,Settings");
    EXPECT_EQ(sidebar->accessibleName(), "Sections");
    EXPECT_EQ(sidebar->width(), MainWindow::sidebarIdeal);
    EXPECT_EQ(sidebar->minimumWidth(), MainWindow::sidebarLeast);
    EXPECT_EQ(sidebar->maximumWidth(), MainWindow::sidebarMost);
    EXPECT_EQ(shown.detail()->objectName(), "summarize");

    // Item views take mouse events on their viewport, and visualItemRect is in the viewport's
    // coordinates, so the click goes there and not to the list itself.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(1)).center());
    EXPECT_EQ(state->section(), MainSection::history);
    EXPECT_EQ(shown.detail()->objectName(), "historySection");

    // Below the rows: nothing is chosen, and the section stays.
    QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, {}, QPoint(20, sidebar->viewport()->height() - 5));
    EXPECT_EQ(state->section(), MainSection::history);
    // The highlight is checked apart from the section, since a row could lose its selection while
    // the state keeps its value.
    ASSERT_EQ(sidebar->selectedItems().size(), 1);
    EXPECT_EQ(sidebar->selectedItems().front()->text(), "History");

    sidebar->setFocus();
    // From History in row 1, Down reaches Settings in row 2; the two Ups that follow end at
    // Summarize in row 0.
    QTest::keyClick(sidebar, Qt::Key_Down);
    EXPECT_EQ(state->section(), MainSection::settings);
    EXPECT_TRUE(qobject_cast<SettingsView*>(shown.detail()));
    QTest::keyClick(sidebar, Qt::Key_Up);
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(state->section(), MainSection::summarize);

    // A section chosen elsewhere moves the selection.
    state->show(MainSection::settings);
    EXPECT_EQ(sidebar->currentRow(), 2);
}

TEST_F(MainWindowTest, HistoryThenSettingsThenHistoryShowsTheListReloadedAndPlain)
{
    auto& shown = open();
    add(entry("Older talk", 100));
    // Tags, great length and a line break in one title: the row must show the tags as text and
    // stay on one line. It is added last with the later date, so it must come first.
    const std::string markup = "<b>Bold</b> " + std::string(5000, 'x') + "\nsecond line";
    add(entry(markup, 200));

    press(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Y));
    ASSERT_EQ(state->section(), MainSection::history);
    ASSERT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 2; }));
    const auto titles = rowTitles(shown.detail());
    EXPECT_TRUE(titles[0].startsWith("<b>Bold</b> xxx")) << "not newest first, or not plain text";
    EXPECT_FALSE(titles[0].contains('\n')) << "a long title takes more than one line";
    EXPECT_EQ(titles[1], "Older talk");

    // The list is newest first, so the last entry is "Older talk". Selecting it opens it, which
    // gives the switch to Settings something to clear.
    state->history().setSelection(state->history().entries().back().id);
    press(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(state->section(), MainSection::settings);
    EXPECT_FALSE(state->history().selection()) << "leaving History kept the open entry";

    // Saved while History was not showing: there when it shows again.
    state->history().store()->insert(entry("Newest", 300), {});
    press(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Y));
    ASSERT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 3; }));
    EXPECT_EQ(rowTitles(shown.detail()).front(), "Newest");
}

TEST_F(MainWindowTest, ChoosingHistoryShowsTheListEvenAfterAnEntryWasOpen)
{
    auto& shown = open();
    add(entry("Weekly sync", 200));
    add(entry("Older talk", 100));
    auto* sidebar = shown.sidebar();
    const auto choose = [&](int row) {
        QTest::mouseClick(
            sidebar->viewport(), Qt::LeftButton, {}, sidebar->visualItemRect(sidebar->item(row)).center());
    };
    choose(1);
    auto* history = qobject_cast<HistoryWindow*>(shown.detail());
    ASSERT_TRUE(history) << "the History section is not the history window";
    ASSERT_TRUE(history->list());
    ASSERT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 2; }));

    // Open the second entry with a click on its row.
    auto* rows = history->list()->rowsView();
    // Row 1 is "Older talk", as its date of 100 is earlier than the 200 of "Weekly sync".
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, rows->rowRect(1).center());
    ASSERT_TRUE(history->detail());
    EXPECT_EQ(history->detail()->entry().title, "Older talk");
    // Choosing History again while it shows changes nothing.
    choose(1);
    // The same widget as before: choosing the current section again must neither rebuild it nor
    // close the open entry.
    EXPECT_EQ(shown.detail(), history);
    EXPECT_TRUE(history->detail());

    // Away to Settings and back: the list, not the entry opened last.
    choose(2);
    EXPECT_FALSE(state->history().selection());
    choose(1);
    // Looked up afresh, because the earlier widget may have been replaced while Settings was
    // showing.
    history = qobject_cast<HistoryWindow*>(shown.detail());
    ASSERT_TRUE(history);
    EXPECT_TRUE(history->list());
    EXPECT_FALSE(history->detail());
    EXPECT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 2; }));
}

TEST_F(MainWindowTest, ScreenshotsOfAnOpenEntryInTheHistorySection)
{
    // Made here because add() needs the state before open() would create it.
    make();
    auto opened = entry("Weekly planning call", 700000000);
    opened.source = BrevitorKit::HistorySource::recording("Zoom");
    opened.seconds = 1830;
    opened.summary = "The team agreed on the plan for the quarter and split the work.";
    opened.transcript = "[0:00] Speaker 1: Welcome, everyone.\n\n[0:05] Speaker 2: Thanks. Budget first.";
    add(opened);
    add(entry("Conference keynote: what's next for the web", 700003600));
    for (const auto& [name, palette] : looks()) {
        // The palette is set before the window is built, and the window is reset at the end of the
        // round, while the palette still holds.
        const PaletteForTest look(palette);
        auto& shown = open();
        shown.resize(860, 640);
        state->setSection(MainSection::history);
        auto* history = qobject_cast<HistoryWindow*>(shown.detail());
        ASSERT_TRUE(history);
        ASSERT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 2; }));
        state->history().setSelection(opened.id);
        ASSERT_TRUE(history->detail());
        // Puts the switch animation at its end, so the picture does not catch the list and the
        // entry halfway.
        history->switchMotion()->setCurrentTime(HistoryWindow::switchMs);
        QCoreApplication::processEvents();
        EXPECT_TRUE(saveScreenshot(shown, QStringLiteral("window-history-detail-") + name));
        // Leaving History drops the selection, so the next look starts from the list again.
        state->setSection(MainSection::summarize);
        window.reset();
    }
}

TEST_F(MainWindowTest, FastSectionSwitchesWhileAListIsHeldEndWithTheLastSection)
{
    auto held = std::make_shared<BrevitorKit::Testing::HeldHistoryStore>();
    // While lists are held, the rounds below leave History before its entries arrive, so late
    // answers meet sections that are no longer showing.
    held->hold(BrevitorKit::Testing::HeldHistoryStore::Operation::list);
    auto& shown = open(held);
    for (int round = 0; round < 5; ++round) {
        state->setSection(MainSection::history);
        state->setSection(MainSection::settings);
    }
    state->setSection(MainSection::history);
    // The hold is lifted before the waiting calls are released, so a list asked for from here on
    // does not wait as well.
    held->pass(BrevitorKit::Testing::HeldHistoryStore::Operation::list);
    for (const auto index : held->callsOf(BrevitorKit::Testing::HeldHistoryStore::Operation::list))
        held->release(index);
    // Widgets given to deleteLater go only when such events are delivered. Without this, replaced
    // history windows could still be counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Time for late answers to arrive; one that disturbed the section would show in the checks
    // that follow.
    handleEventsFor(50);
    EXPECT_EQ(shown.detail()->objectName(), "historySection");
    EXPECT_EQ(shown.findChildren<HistoryWindow*>().size(), 1);
}

TEST_F(MainWindowTest, TheMenusHoldTheCommandsWithTheirKeys)
{
    auto& shown = open();
    QStringList menus;
    for (const auto* action : shown.menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus.join(","), "Glanceway,File,Help");
    struct Item {
        const char* text;
        QKeySequence keys;
        bool enabled;
    };
    // An empty key sequence is a check too: that item must have no shortcut.
    for (const auto& [text, keys, enabled] : std::vector<Item> {
             {"About Glanceway", {}, true},
             {"Check for Updates…", {}, false},
             {"Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma), true},
             {"Quit Glanceway", QKeySequence(Qt::CTRL | Qt::Key_Q), true},
             {"Summarize What's Playing…", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R), true},
             {"History", QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Y), true},
             {"Glanceway Website", {}, true},
             {"Send Feedback…", {}, true},
             {"Contact Support…", {}, true},
         }) {
        const auto* action = shown.action(QString::fromUtf8(text));
        ASSERT_TRUE(action) << text;
        EXPECT_EQ(action->shortcut(), keys) << text;
        EXPECT_EQ(action->isEnabled(), enabled) << text;
    }

    int quits = 0;
    // Quitting is replaced by a counter, so Ctrl+Q can be pressed without ending the test program.
    state->requestQuit = [&] { ++quits; };
    press(QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(quits, 1);

    // In place before the two items are triggered, so that their URLs are recorded here for the
    // checks below.
    RecordingDesktop desktop;
    shown.action("Glanceway Website")->trigger();
    shown.action("Contact Support…")->trigger();
    ASSERT_EQ(desktop.opened().size(), 2u);
    EXPECT_EQ(desktop.opened()[0], QUrl("https://glanceway.app"));
    EXPECT_EQ(desktop.opened()[1].scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(desktop.opened()[1]).queryItemValue("subject"), "Glanceway");
}

TEST_F(MainWindowTest, TheRecordItemNamesThePhaseIsNeverDisabledAndOnlyBringsTheWindowForward)
{
    auto& shown = open();
    int opened = 0;
    state->setOpenRecordWindow([&] { ++opened; });
    state->setSection(MainSection::history);
    const RecordModelProbe probe(state->record());
    struct Case {
        Phase phase;
        const char* text;
    };
    // Only recording and paused read "Show Recording"; finishing and choosing keep the usual text.
    // The phases are set directly through the probe, with no real recording.
    for (const auto& [phase, text] :
        std::vector<Case> {{Phase::finishing, "Summarize What's Playing…"}, {Phase::recording, "Show Recording"},
            {Phase::paused, "Show Recording"}, {Phase::choosing, "Summarize What's Playing…"}}) {
        probe.setPhase(phase);
        auto* record = shown.recordAction();
        EXPECT_EQ(record->text(), QString::fromUtf8(text));
        EXPECT_TRUE(record->isEnabled());
        // The counter runs on through the cases, so each one compares with its own starting value.
        const int before = opened;
        press(QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_R));
        EXPECT_EQ(opened, before + 1) << text;
        // The key must not start, pause or stop anything: the phase stays as the probe set it, and
        // the section stays History.
        EXPECT_EQ(state->record().phase(), phase) << text;
        EXPECT_EQ(state->section(), MainSection::history) << text;
    }

    // From another window, with the ready pill up: the window comes forward and the pill goes.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    state->record().onReady();
    // The pill must be seen up first; otherwise its absence at the end would prove nothing.
    ASSERT_TRUE(handleEventsUntil([] { return pillUp(); }));
    shown.recordAction()->trigger();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
    EXPECT_TRUE(handleEventsUntil([] { return !pillUp(); }));
}

TEST_F(MainWindowTest, SendFeedbackBringsTheWindowForwardWithTheSheetAndNoStarChosen)
{
    auto& shown = open();
    shown.hide();
    shown.action("Send Feedback…")->trigger();
    // Activation gets time to happen but is not required; being visible is what the next line
    // insists on.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&shown) || shown.isVisible());
    EXPECT_TRUE(shown.isVisible());
    ASSERT_TRUE(state->feedback().isPresenting());
    FeedbackSheet* sheet = nullptr;
    // The sheet is searched for anew on each pass, since it may be created only after the model
    // says it is presenting.
    ASSERT_TRUE(handleEventsUntil([&] {
        sheet = shown.findChild<FeedbackSheet*>();
        return sheet && sheet->isVisible();
    }));
    // The draft and the picker are checked separately, so a star shown without being in the model,
    // or the reverse, would be noticed.
    EXPECT_EQ(state->feedback().draft().rating, 0);
    EXPECT_EQ(sheet->stars()->rating(), 0);

    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(handleEventsUntil([&] { return !state->feedback().isPresenting(); }));
}

TEST_F(MainWindowTest, TheHistoryAlertShowsOverTheWindowAndTheKeyboardAnswersIt)
{
    // A file where the history folder should be: the history lives in memory.
    const auto blocked = folder / "blocked";
    std::ofstream(blocked) << "not a folder";
    // The path is taken by a regular file, so no folder can be made there and the state raises the
    // alert.
    make(nullptr, false, blocked);
    ASSERT_TRUE(state->showsHistoryAlert());
    auto& shown = open();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(handleEventsUntil([&] {
        alert = shown.historyAlert();
        return alert && alert->isVisible();
    }));
    EXPECT_EQ(alert->text(), MainWindow::historyAlertTitle);
    EXPECT_EQ(alert->informativeText(), MainWindow::historyAlertMessage);
    QStringList buttons;
    for (const auto* button : alert->buttons())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Show in File Manager"));
    EXPECT_TRUE(buttons.contains("OK"));

    // Escape answers OK; the alert stays down, also when the window shows again.
    ASSERT_TRUE(activateDialog(alert));
    QTest::keyClick(alert, Qt::Key_Escape);
    // The accessor gives null once the alert has gone, which is how the tests tell that it was
    // answered.
    ASSERT_TRUE(handleEventsUntil([&] { return !shown.historyAlert(); }));
    EXPECT_FALSE(state->showsHistoryAlert());
    shown.hide();
    shown.show();
    // An alert that must not appear cannot be waited for, so events run for a short while before
    // the check.
    handleEventsFor(50);
    EXPECT_FALSE(shown.historyAlert());

    // The next failed launch: Tab to "Show in File Manager" and Space reveal the folder.
    FileOpenings openings;
    // The window refers to the state that make() is about to replace, so it has to go first.
    window.reset();
    make(nullptr, false, blocked);
    auto& again = open();
    ASSERT_TRUE(handleEventsUntil([&] { return again.historyAlert() && again.historyAlert()->isVisible(); }));
    alert = again.historyAlert();
    QPushButton* reveal = nullptr;
    for (auto* button : alert->buttons())
        if (button->text() == "Show in File Manager") reveal = qobject_cast<QPushButton*>(button);
    ASSERT_TRUE(reveal);
    ASSERT_TRUE(activateDialog(alert));
    // The limit of four presses keeps a focus chain that never reaches the button from looping
    // forever; the assertion after it then fails.
    for (int presses = 0; presses < 4 && !reveal->hasFocus(); ++presses)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(reveal->hasFocus());
    QTest::keyClick(reveal, Qt::Key_Space);
    EXPECT_TRUE(handleEventsUntil([&] { return !again.historyAlert(); }));
    EXPECT_FALSE(state->showsHistoryAlert());
    ASSERT_TRUE(handleEventsUntil([&] { return !openings.opened.empty(); }));
    // The blocked path is a file, so the folder that holds it is opened, not the path itself.
    EXPECT_EQ(openings.opened.front(), QUrl::fromLocalFile(QString::fromStdString(folder.path().string())));
}

TEST_F(MainWindowTest, AWindowThatIsGoneIsMadeAgainByShowRecordWindowAndTheModelsLiveOn)
{
    make();
    settings->setAcceptedDisclosure(AppSettings::currentDisclosure);
    std::vector<MainWindow*> watched;
    // The callback receives each window the application makes, which lets the test count them
    // later.
    BrevitorApp app(*state, [&](MainWindow& made) { watched.push_back(&made); });
    app.launch();
    MainWindow* first = app.window();
    ASSERT_TRUE(first);
    EXPECT_EQ(state->recordWindow, first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    // Kept to compare addresses at the end: the model belongs to the state and must outlive the
    // window.
    HistoryModel* history = &state->history();

    // Hidden, as while the pill shows a recording, and back from the pill.
    first->hide();
    // A window that is merely hidden is shown again; no second one is made.
    state->showRecordWindow();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(app.window(), first);

    delete first;
    // The state must notice the deletion by itself. A pointer left to the old window would be used
    // by the next call.
    EXPECT_FALSE(state->recordWindow);
    state->showRecordWindow();
    MainWindow* second = app.window();
    ASSERT_TRUE(second);
    EXPECT_EQ(state->recordWindow, second);
    EXPECT_TRUE(second->isVisible());
    // Two in total, the launched window and its replacement; bringing back the hidden one added
    // none.
    EXPECT_EQ(watched.size(), 2u);
    EXPECT_EQ(&state->history(), history);
    EXPECT_TRUE(second->sidebar());
}

TEST_F(MainWindowTest, ScreenshotsOfTheWelcomeEachSectionAndTheHistoryAlert)
{
    make();
    add(entry("Weekly planning call", 700000000));
    add(entry("Conference keynote: what's next for the web", 700003600));
    for (const auto& [name, palette] : looks()) {
        const PaletteForTest look(palette);
        // Withdraws the acceptance that open() gave in the previous round, so the window in the
        // block below shows the welcome.
        settings->setAcceptedDisclosure(0);
        {
            MainWindow gated(*state, false);
            gated.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&gated));
            EXPECT_TRUE(saveScreenshot(gated, QStringLiteral("window-welcome-") + name));
        }
        auto& shown = open();
        for (const auto section : allMainSections) {
            state->setSection(section);
            if (section == MainSection::history) {
                // The rows load asynchronously; a picture taken at once could show an empty list.
                ASSERT_TRUE(handleEventsUntil([&] { return rowTitles(shown.detail()).size() == 2; }));
            }
            EXPECT_TRUE(
                saveScreenshot(shown, QStringLiteral("window-%1-").arg(QString::fromUtf8(rawValue(section))) + name));
        }
        window.reset();
    }

    const auto blocked = folder / "blocked";
    std::ofstream(blocked) << "not a folder";
    make(nullptr, false, blocked);
    for (const auto& [name, palette] : looks()) {
        const PaletteForTest look(palette);
        // Answering the alert at the end of a round clears this flag, so it is set again for the
        // next look.
        state->setShowsHistoryAlert(true);
        auto& shown = open();
        ASSERT_TRUE(handleEventsUntil([&] { return shown.historyAlert() && shown.historyAlert()->isVisible(); }));
        EXPECT_TRUE(saveScreenshot(*shown.historyAlert(), QStringLiteral("history-alert-") + name));
        // Answers as the OK button would, so the alert is finished before its window is destroyed.
        shown.historyAlert()->done(QMessageBox::Ok);
        window.reset();
    }
}

#include "MainWindowTests.moc"
