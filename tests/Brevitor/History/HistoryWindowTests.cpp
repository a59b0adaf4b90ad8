// The history window as the user meets it on the X server: a click or Return opens an entry with
// a short fade (none under Reduce Motion) and the page's way back returns to a new list; Ctrl+F
// from the list and from a page; the rows' hover and press tints; the context menu's "Delete…"
// and its confirmation; and the whole road by keyboard alone.
#include "HistoryWindowFixture.h"

#include "Brevitor/History/HistoryDeleteConfirmation.h"
#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/Shell/LinkButton.h"
#include "support/DialogFocus.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVariantAnimation>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

// `over` at its own opacity laid on the opaque `under`.
QColor laid(const QColor& under, const QColor& over)
{
    const double alpha = over.alphaF();
    const auto mix = [alpha](double a, double b) { return a + (b - a) * alpha; };
    return QColor::fromRgbF(float(mix(under.redF(), over.redF())), float(mix(under.greenF(), over.greenF())),
        float(mix(under.blueF(), over.blueF())));
}

bool near(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
        && std::abs(a.blue() - b.blue()) <= 2;
}

class HistoryWindowKeysTest : public HistoryWindowTest {
protected:
    // The window shown, active and holding the keyboard, with its rows.
    HistoryWindow& openActive(int rows)
    {
        open();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        EXPECT_TRUE(handleEventsUntil([&] { return rowCount() == rows; }));
        return *window;
    }

    // Keys as the focused widget takes them.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing holds the keyboard";
        QTest::keyClick(focused, key, modifiers);
    }

    // A blank spot of the row, between its tile and its title.
    QPoint blankOf(int row) const
    {
        const QRect box = rows()->rowRect(row);
        return {HistoryRow::inset + HistoryRow::tile + HistoryRow::spacing / 2, box.center().y()};
    }

    QColor paintedAt(QPoint point) const { return paintedRows().pixelColor(point); }

    // The panel's own colour and a row's with the tint over it.
    QColor rowColour(double tint) const
    {
        const QPalette palette = rows()->palette();
        const QColor panel
            = laid(palette.color(QPalette::Window), Looks::primary(palette, HistoryRowsView::fillOpacity));
        return tint > 0 ? laid(panel, Looks::primary(palette, tint)) : panel;
    }

    // The row's context menu up, from a right click.
    QMenu* rightClick(int row)
    {
        const QPoint at = rows()->rowRect(row).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, rows()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows()->viewport(), &event);
        EXPECT_TRUE(handleEventsUntil([&] { return list()->contextMenu() && list()->contextMenu()->isVisible(); }));
        return list()->contextMenu();
    }

    // Chooses the item of the open menu with the arrow keys and Return, as the keyboard does.
    static void choose(QMenu* menu, const QString& text)
    {
        ASSERT_TRUE(menu);
        ASSERT_EQ(menu->actions().size(), 1);
        EXPECT_EQ(menu->actions().front()->text(), text);
        QTest::keyClick(menu, Qt::Key_Down);
        ASSERT_TRUE(menu->activeAction());
        QTest::keyClick(menu, Qt::Key_Return);
        ASSERT_TRUE(handleEventsUntil([&] { return !menu->isVisible(); }));
    }
};

} // namespace

TEST_F(HistoryWindowKeysTest, AClickOpensTheEntryWithAFadeAndTheWayBackReturnsToANewList)
{
    auto withSummary = savedEntry("With a summary", 60);
    withSummary.transcript = "[0:00] Speaker 1: Hello.";
    auto withoutSummary = savedEntry("Without a summary", 120);
    withoutSummary.summary = "";
    withoutSummary.transcript = "[0:00] Speaker 1: Hi.";
    seed({withSummary, withoutSummary});
    openActive(2);

    struct Case {
        int row;
        const BrevitorKit::HistoryEntry& entry;
        bool transcriptOpen;
    };
    for (const Case& test : {Case {0, withSummary, false}, Case {1, withoutSummary, true}}) {
        SCOPED_TRACE(test.entry.title);
        QPointer<HistoryList> before = list();
        QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, rows()->rowRect(test.row).topLeft() + QPoint(300, 3));
        ASSERT_TRUE(window->detail());
        EXPECT_FALSE(window->list());
        EXPECT_EQ(model->selection(), test.entry.id);
        EXPECT_EQ(window->detail()->entry().id, test.entry.id);
        EXPECT_FALSE(window->detail()->language()) << "a translation is shown";
        EXPECT_EQ(window->detail()->showsTranscript(), test.transcriptOpen);

        // 200 ms, easing out: what showed before fades over the page.
        auto* motion = window->switchMotion();
        EXPECT_TRUE(window->isSwitching());
        EXPECT_EQ(motion->duration(), 200);
        EXPECT_EQ(motion->easingCurve().type(), QEasingCurve::OutCubic);
        motion->setCurrentTime(100);
        EXPECT_GT(motion->currentValue().toReal(), 0.0);
        EXPECT_LT(motion->currentValue().toReal(), 0.5) << "not easing out";
        motion->setCurrentTime(200);
        EXPECT_FALSE(window->isSwitching());
        ASSERT_TRUE(handleEventsUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return before.isNull();
        })) << "the list outlived the switch";

        // The way back: a list made anew, with nothing pending and the focus outside its field.
        const auto listed = lists();
        QTest::mouseClick(window->detail()->backButton(), Qt::LeftButton);
        ASSERT_TRUE(handleEventsUntil([&] { return window->list() != nullptr; }));
        EXPECT_FALSE(model->selection());
        EXPECT_FALSE(list()->pendingDelete());
        EXPECT_FALSE(list()->searching());
        window->switchMotion()->setCurrentTime(200);
        // Its search pause runs again: one reload, 0.2 s after it came.
        EXPECT_EQ(lists(), listed);
        step(0.2);
        EXPECT_TRUE(waitForLists(listed + 1));
        ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));
    }

    // Under Reduce Motion the switch takes no time.
    ReduceMotion::shared().set(true);
    QTest::mouseClick(rows()->viewport(), Qt::LeftButton, {}, rows()->rowRect(0).center());
    ASSERT_TRUE(window->detail());
    EXPECT_FALSE(window->isSwitching());
}

TEST_F(HistoryWindowKeysTest, CtrlFFromTheListMovesTheFocusAndFromAPageReturnsToTheListsField)
{
    seed({savedEntry("Weekly sync", 60), savedEntry("Older talk", 600)});
    openActive(2);
    auto* action = window->searchAction();
    EXPECT_EQ(action->text(), "Search Summaries");
    EXPECT_EQ(action->shortcut(), QKeySequence(QKeySequence::Find));

    // From the list: only the focus moves.
    rows()->setFocus();
    ASSERT_TRUE(handleEventsUntil([&] { return rows()->hasFocus(); }));
    HistoryList* shown = list();
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(handleEventsUntil([&] { return list()->searching(); }));
    EXPECT_EQ(list(), shown);
    EXPECT_FALSE(model->wantsSearch());
    EXPECT_FALSE(model->selection());

    // From a page: the list comes back with the focus in its field.
    model->setSelection(model->entries().back().id);
    ASSERT_TRUE(window->detail());
    window->detail()->setFocus();
    ASSERT_TRUE(handleEventsUntil([&] { return window->detail()->pageFocused(); }));
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(window->list());
    EXPECT_FALSE(model->selection());
    ASSERT_TRUE(handleEventsUntil([&] { return list()->searching(); }));
    EXPECT_FALSE(model->wantsSearch());
    EXPECT_EQ(QApplication::focusWidget(), field());

    // Asked for before the window shows, the focus waits for the list's showing.
    window.reset();
    model->setWantsSearch(true);
    openActive(2);
    EXPECT_TRUE(handleEventsUntil([&] { return !model->wantsSearch() && list()->searching(); }));
}

TEST_F(HistoryWindowKeysTest, HoverTintsARowPressingTintsItMoreAndLeavingClearsIt)
{
    seed({savedEntry("Weekly sync", 60), savedEntry("Older talk", 600), savedEntry("Oldest", 6000)});
    openActive(3);
    auto* style = rows()->rowStyle();
    // The pointer starts away from the rows.
    QTest::mouseMove(list()->titleLabel(), QPoint(5, 5));
    ASSERT_TRUE(handleEventsUntil([&] { return style->hovering() == -1; }));
    EXPECT_EQ(style->tint(1), 0);
    EXPECT_TRUE(near(paintedAt(blankOf(1)), rowColour(0)));

    QTest::mouseMove(rows()->viewport(), blankOf(1));
    ASSERT_TRUE(handleEventsUntil([&] { return style->hovering() == 1; }));
    EXPECT_EQ(style->tint(1), RowButtonStyle::hoverTint);
    EXPECT_EQ(RowButtonStyle::hoverTint, 0.04);
    EXPECT_TRUE(near(paintedAt(blankOf(1)), rowColour(0.04)));
    EXPECT_TRUE(near(paintedAt(blankOf(0)), rowColour(0))) << "another row is tinted";

    // Pressed wins over hovering.
    QTest::mousePress(rows()->viewport(), Qt::LeftButton, {}, blankOf(1));
    EXPECT_EQ(style->pressed(), 1);
    EXPECT_EQ(style->hovering(), 1);
    EXPECT_EQ(style->tint(1), 0.08);
    EXPECT_TRUE(near(paintedAt(blankOf(1)), rowColour(0.08)));
    // Let go over another row: nothing opens.
    QTest::mouseRelease(rows()->viewport(), Qt::LeftButton, {}, blankOf(2));
    EXPECT_EQ(style->pressed(), -1);
    EXPECT_FALSE(model->selection());
    EXPECT_EQ(style->tint(1), 0);

    // Leaving the rows clears the tint.
    QTest::mouseMove(rows()->viewport(), blankOf(0));
    ASSERT_TRUE(handleEventsUntil([&] { return style->hovering() == 0; }));
    QTest::mouseMove(list()->titleLabel(), QPoint(5, 5));
    ASSERT_TRUE(handleEventsUntil([&] { return style->hovering() == -1; }));
    EXPECT_TRUE(near(paintedAt(blankOf(0)), rowColour(0)));
}

TEST_F(HistoryWindowKeysTest, DeleteFromTheContextMenuAsksAndOnlyConfirmingDeletes)
{
    auto kept = savedEntry("Weekly \u201csync\u201d <b>", 60);
    auto other = savedEntry("Older talk", 600);
    seed({kept, other});
    openActive(2);

    struct Case {
        const char* name;
        bool confirm;
    };
    for (const Case& test : {Case {"cancelled", false}, Case {"confirmed", true}}) {
        SCOPED_TRACE(test.name);
        choose(rightClick(0), QStringLiteral("Delete\u2026"));
        ASSERT_TRUE(list()->pendingDelete());
        EXPECT_EQ(list()->pendingDelete()->id, kept.id);
        auto* dialog = list()->deleteConfirmation();
        ASSERT_TRUE(activateDialog(dialog));
        EXPECT_EQ(dialog->windowTitle(), "Delete this summary?");
        EXPECT_EQ(dialog->messageLabel()->text(),
            "\u201cWeekly \u201csync\u201d <b>\u201d will be removed from your history. This can't be undone.");
        const auto deletes = store->callsOf(ListCall::deleteEntry).size();
        QTest::mouseClick(test.confirm ? dialog->deleteButton() : dialog->cancelButton(), Qt::LeftButton);
        ASSERT_TRUE(handleEventsUntil([&] { return !list()->deleteConfirmation(); }));
        EXPECT_FALSE(list()->pendingDelete());
        if (!test.confirm) {
            handleEventsFor(50);
            EXPECT_EQ(store->callsOf(ListCall::deleteEntry).size(), deletes);
            EXPECT_EQ(rowCount(), 2);
            continue;
        }
        ASSERT_TRUE(store->waitForCalls(ListCall::deleteEntry, deletes + 1));
        EXPECT_EQ(store->calls()[store->callsOf(ListCall::deleteEntry).back()].id, kept.id);
        ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 1; }));
        EXPECT_EQ(rows()->rows()->row(0)->id, other.id);
        EXPECT_FALSE(sqlite->entry(kept.id, {}));
    }
}

TEST_F(HistoryWindowKeysTest, TheKeyboardAloneSearchesOpensGoesBackAndDeletes)
{
    seed({savedEntry("Budget review", 60), savedEntry("Budget planning", 600), savedEntry("Design talk", 6000)});
    openActive(3);
    rows()->setFocus();

    // Ctrl+F, then type: the search follows the pause.
    press(Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(handleEventsUntil([&] { return list()->searching(); }));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("budget"));
    EXPECT_EQ(model->query(), "budget");
    step(0.2);
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));

    // Tab into the rows, Down to the second, Return opens it.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), rows());
    EXPECT_EQ(rows()->currentIndex().row(), 0);
    press(Qt::Key_Down);
    EXPECT_EQ(rows()->currentIndex().row(), 1);
    press(Qt::Key_Return);
    ASSERT_TRUE(window->detail());
    EXPECT_EQ(window->detail()->entry().title, "Budget planning");

    // Escape goes back to the list.
    ASSERT_TRUE(handleEventsUntil([&] { return window->detail()->pageFocused(); }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(handleEventsUntil([&] { return window->list() != nullptr; }));
    step(0.2);
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 2; }));

    // The Menu key, then "Delete…"; Shift+F10 opens the same menu.
    rows()->setFocus();
    ASSERT_TRUE(handleEventsUntil([&] { return rows()->hasFocus(); }));
    press(Qt::Key_Down);
    press(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(handleEventsUntil([&] { return list()->contextMenu() && list()->contextMenu()->isVisible(); }));
    list()->contextMenu()->close();
    ASSERT_TRUE(handleEventsUntil([&] { return !list()->contextMenu() || !list()->contextMenu()->isVisible(); }));
    rows()->setFocus();
    press(Qt::Key_Menu);
    ASSERT_TRUE(handleEventsUntil([&] { return list()->contextMenu() && list()->contextMenu()->isVisible(); }));
    choose(list()->contextMenu(), QStringLiteral("Delete\u2026"));
    ASSERT_TRUE(list()->pendingDelete());
    const auto doomed = list()->pendingDelete()->id;
    EXPECT_EQ(list()->pendingDelete()->title, rows()->rows()->row(rows()->currentIndex().row())->title.toStdString());
    auto* dialog = list()->deleteConfirmation();
    ASSERT_TRUE(activateDialog(dialog));
    // Return would cancel: Tab to "Delete" and press it with Space.
    for (int step = 0; step < 4 && QApplication::focusWidget() != dialog->deleteButton(); ++step)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), dialog->deleteButton());
    press(Qt::Key_Space);
    ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 1; }));
    EXPECT_FALSE(sqlite->entry(doomed, {}));
}
