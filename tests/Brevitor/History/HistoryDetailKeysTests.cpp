// The detail page from the keyboard: it takes the focus when shown, Delete asks only while the
// page itself holds it, Escape goes back, Tab goes through the actions in order; the delete
// confirmation never deletes on Return; every action reads its name to assistive technology.
#include "Brevitor/History/AskSection.h"
#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/SourceLine.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/Shell/LinkButton.h"
#include "HistoryDetailFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <fstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistorySource;

namespace {

class HistoryDetailKeysTest : public HistoryDetailTest {
protected:
    // Waits for the window first and the page second, because no widget can hold the application's
    // focus until its window is active. The waits are checked with EXPECT since ASSERT can't be
    // used in a function that returns a value; after a failed wait the test still goes on with the
    // returned page.
    HistoryDetailView* openFocused(const BrevitorKit::HistoryEntry& entry)
    {
        open(entry);
        EXPECT_TRUE(handleEventsUntil([&] { return window->isActiveWindow(); }));
        EXPECT_TRUE(handleEventsUntil([&] { return page->pageFocused(); }));
        return page;
    }

    // The page's window active again and the page holding the focus, as after a dialog closes.
    void focusPage()
    {
        // Activation is a request to the window system and is granted later, so the wait after it
        // is needed before the focus can count.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // An active window gives the focus back to the child that had it last, such as the
        // question field, so the page has to take it explicitly.
        page->setFocus();
        EXPECT_TRUE(handleEventsUntil([&] { return page->pageFocused(); }));
    }

    // Returns the open confirmation with its window active, so that the application's focus
    // widget, to which the tests send keys, lies in the dialog and not in the page. The result is
    // null when the page has no confirmation open, which is why callers assert on it before using
    // it.
    HistoryDeleteConfirmation* confirmation()
    {
        auto* dialog = page->deleteConfirmation();
        EXPECT_TRUE(activateDialog(dialog));
        return dialog;
    }
};

} // namespace

TEST_F(HistoryDetailKeysTest, DeleteAsksOnlyWhileThePageHoldsTheFocusAndCancellingKeepsTheEntry)
{
    // The title brings its own curly quotes and angle brackets: the message must nest the quotes
    // as they are and show the brackets as text, not read them as formatting.
    const auto entry = recordingEntry("Weekly \u201csync\u201d <b>");
    openFocused(entry);
    // StrongFocus takes the focus from Tab as well as from a click, so either way of reaching the
    // page makes its keys work.
    EXPECT_EQ(page->focusPolicy(), Qt::StrongFocus);

    QTest::keyClick(page, Qt::Key_Delete);
    EXPECT_TRUE(page->confirmingDelete());
    auto* dialog = confirmation();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Delete this summary?");
    EXPECT_EQ(dialog->titleLabel()->text(), "Delete this summary?");
    EXPECT_EQ(dialog->messageLabel()->text(),
        "\u201cWeekly \u201csync\u201d <b>\u201d will be removed from your history. This can't be undone.");
    EXPECT_EQ(dialog->messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog->deleteButton()->text(), "Delete");
    EXPECT_TRUE(dialog->cancelButton()->isDefault());
    EXPECT_FALSE(dialog->deleteButton()->isDefault());

    // Return presses Cancel, the default button: nothing is deleted.
    handleEventsUntil([&] { return QApplication::focusWidget() == dialog->cancelButton(); });
    // The wait above doesn't check its result. Without this assert, a Return sent while the focus
    // is elsewhere would prove nothing about Cancel.
    ASSERT_EQ(QApplication::focusWidget(), dialog->cancelButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(handleEventsUntil([&] { return !page->deleteConfirmation(); }));
    EXPECT_FALSE(page->confirmingDelete());
    // Escape cancels too.
    focusPage();
    QTest::keyClick(page, Qt::Key_Delete);
    dialog = confirmation();
    ASSERT_TRUE(dialog);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return !page->deleteConfirmation(); }));
    // A deletion or a step back could still be queued when the dialog is gone, so the loop runs
    // for another 50 ms before the counters are read. They cover both cancellations, by Return and
    // by Escape.
    handleEventsFor(50);
    EXPECT_EQ(deletes, 0);
    EXPECT_EQ(backs, 0) << "Escape in the dialog does not leave the page";
    EXPECT_TRUE(stored(entry.id).has_value());

    // In the question field Delete edits the question.
    focusPage();
    auto* field = page->askSection()->field();
    QTest::mouseClick(field->viewport(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return field->hasFocus(); }));
    // Home puts the cursor in front of the x and Delete removes it, so "xWhat" becomes "What". The
    // same key pressed on the page would have asked about deleting the entry.
    QTest::keyClicks(field, "xWhat");
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->toPlainText(), "What");
    EXPECT_FALSE(page->confirmingDelete());
    EXPECT_EQ(page->deleteConfirmation(), nullptr);

    // Chosen, "Delete" runs the host's action once.
    focusPage();
    QTest::keyClick(page, Qt::Key_Delete);
    dialog = confirmation();
    ASSERT_TRUE(dialog);
    QTest::mouseClick(dialog->deleteButton(), Qt::LeftButton);
    // This wait ends as soon as the count reaches 1, so a second call could come unnoticed; the 50
    // ms after it are there to catch one.
    ASSERT_TRUE(handleEventsUntil([&] { return deletes == 1; }));
    handleEventsFor(50);
    EXPECT_EQ(deletes, 1);
}

TEST_F(HistoryDetailKeysTest, EscapeGoesBackAndTabGoesThroughTheActionsInOrder)
{
    const auto file = folder / "talk.mp4";
    std::ofstream(file) << "video";
    auto entry = recordingEntry("Talk");
    entry.source = HistorySource::file("talk.mp4", file.string());
    openFocused(entry);

    const auto actions = page->actions();
    // The loop takes its expected Tab stops from actions() itself, so a wrong order there and in
    // the Tab chain alike would pass it. The fixed count and the list of names after the loop pin
    // the order down.
    ASSERT_EQ(actions.size(), 6u);
    QStringList names;
    for (auto* action : actions) {
        // Tab goes to whichever widget has the focus now: the page in the first round, then the
        // action reached in the round before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_TRUE(handleEventsUntil([&] { return QApplication::focusWidget() == action; }))
            << "Tab reached "
            << (QApplication::focusWidget() ? accessibleName(QApplication::focusWidget()).toStdString() : "nothing")
            << " instead of " << accessibleName(action).toStdString();
        names << accessibleName(action);
    }
    EXPECT_EQ(names, QStringList({"History", "Show in File Manager", "Copy", "Share", "Translate", "Delete"}));

    // Escape from the page, or from an action in it, runs back.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return backs == 1; }));
    // The last Tab left the focus on Delete, so the Escape above came from an action; from here it
    // comes from the page itself.
    focusPage();
    QTest::keyClick(page, Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return backs == 2; }));
    // And so does the link.
    QTest::keyClick(page->backButton(), Qt::Key_Space);
    ASSERT_TRUE(handleEventsUntil([&] { return backs == 3; }));
}

TEST_F(HistoryDetailKeysTest, EveryActionReadsItsNameAndItsSymbol)
{
    openFocused(recordingEntry());
    const struct {
        QWidget* action;
        QString name;
    } cases[] = {
        {page->backButton(), "History"},
        {page->copyButton(), "Copy"},
        {page->shareButton(), "Share"},
        {page->translateMenu(), "Translate"},
        {page->deleteButton(), "Delete"},
        {page->transcriptDisclosure(), "Transcript"},
        {page->minutesSwitch(), "Show"},
    };
    for (const auto& [action, name] : cases)
        EXPECT_EQ(accessibleName(action), name);
    // The back link keeps its symbol by name, which can be compared. The other buttons hold a
    // finished icon, of which the test can tell just that it is there.
    EXPECT_EQ(page->backButton()->symbol(), "chevron.left");
    EXPECT_FALSE(page->copyButton()->icon().isNull());
    EXPECT_FALSE(page->shareButton()->icon().isNull());
    // The cast is unchecked and holds as long as the page makes this button a QPushButton.
    EXPECT_FALSE(static_cast<QPushButton*>(page->deleteButton())->icon().isNull());

    // The button also carries a menu, so the click goes near the left edge, on its face, instead
    // of to the centre, where mouseClick aims by default.
    QTest::mouseClick(page->copyButton(), Qt::LeftButton, {}, QPoint(8, page->copyButton()->height() / 2));
    EXPECT_EQ(accessibleName(page->copyButton()), "Copied");
    ticks->advance(HistoryDetailView::copiedFor);
    EXPECT_EQ(accessibleName(page->copyButton()), "Copy");
}
