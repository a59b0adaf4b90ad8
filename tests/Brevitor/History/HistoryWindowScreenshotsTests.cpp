// Screenshots of the history list in the light and the dark look, for people to look at: the
// empty history, a search without results, a list with a hovered row, the delete confirmation
// and a failed load.
#include "HistoryWindowFixture.h"

#include "Brevitor/History/HistoryDeleteConfirmation.h"

#include <QContextMenuEvent>
#include <QMenu>

#include <stdexcept>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistorySource;

namespace {

// Adds sample rows and a way to save pictures to the window fixture. The look becomes part of the
// picture's name, so the pictures of one look don't replace those of another.
class HistoryWindowScreenshotsTest : public HistoryWindowTest {
protected:
    // The ages run from 25 minutes to 40 days, newest first, so the rows show relative dates of
    // different kinds. The long title and the right-to-left one try out the layout of a row.
    std::vector<BrevitorKit::HistoryEntry> entries()
    {
        return {
            savedEntry("Weekly planning call", 25 * 60),
            savedEntry("Conference keynote: what's next for the web and everything around it, told at length", 3 * 3600,
                HistorySource::file("keynote.mp4", "/tmp/keynote.mp4")),
            savedEntry("Release notes for 4.2", 26 * 3600, HistorySource::web("https://example.com/notes")),
            savedEntry("\u05e1\u05d9\u05db\u05d5\u05dd \u05e4\u05d2\u05d9\u05e9\u05d4", 9 * 86400,
                HistorySource::recording("Entire screen")),
            savedEntry("Pasted meeting notes", 40 * 86400, HistorySource::pasted()),
        };
    }

    void save(const QString& name, const QString& look) { EXPECT_TRUE(saveScreenshot(*window, name + "-" + look)); }
};

} // namespace

TEST_F(HistoryWindowScreenshotsTest, TheListInEachOfItsStates)
{
    for (const auto& [look, palette] : looks()) {
        SCOPED_TRACE(look.toStdString());
        // Applied before the window is built and kept to the end of the loop body, so that each
        // picture of this look is taken under its palette.
        const PaletteForTest applied(palette);

        restart();
        open(720, 520);
        save(QStringLiteral("history-list-empty"), look);

        restart();
        seed(entries());
        // Set before the window opens, so the reload of its showing already searches; opening
        // waits for the matching number of rows, here none.
        model->setQuery("zebra crossing");
        open(720, 520);
        ASSERT_TRUE(handleEventsUntil([&] { return list()->emptyState()->isVisible(); }));
        save(QStringLiteral("history-list-no-results"), look);

        restart();
        seed(entries());
        open(720, 560);
        ASSERT_TRUE(handleEventsUntil([&] { return rowCount() == 5; }));
        // Rows count from 0, so the hovered row is the keynote with the long title.
        QTest::mouseMove(rows()->viewport(), rows()->rowRect(1).center());
        ASSERT_TRUE(handleEventsUntil([&] { return rows()->rowStyle()->hovering() == 1; }));
        save(QStringLiteral("history-list-hovered-row"), look);

        const QPoint at = rows()->rowRect(0).center();
        // The request for a menu is sent straight to the viewport, with the position in both local
        // and screen coordinates, as a right click on the first row would give it.
        QContextMenuEvent menuAsked(QContextMenuEvent::Mouse, at, rows()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(rows()->viewport(), &menuAsked);
        ASSERT_TRUE(list()->contextMenu());
        list()->contextMenu()->actions().front()->trigger();
        list()->contextMenu()->close();
        auto* dialog = list()->deleteConfirmation();
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        EXPECT_TRUE(saveScreenshot(*dialog, QStringLiteral("history-list-delete-confirmation-") + look));
        // Rejecting keeps the entry, and the wait makes sure the dialog is gone before the next
        // picture is taken.
        dialog->reject();
        ASSERT_TRUE(handleEventsUntil([&] { return !list()->deleteConfirmation(); }));

        // The rows are already loaded, so this picture shows a failed reload over a filled list.
        // The next look starts with a new store, which doesn't inherit the failure.
        store->failWith(ListCall::list, std::runtime_error("database or disk is full"));
        model->reload();
        ASSERT_TRUE(handleEventsUntil([&] { return model->problem().has_value(); }));
        // Lets updates queued by the change reach the window before it is painted.
        QCoreApplication::processEvents();
        save(QStringLiteral("history-list-failed-load"), look);
    }
}
