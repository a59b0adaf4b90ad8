#pragma once

#include "Brevitor/History/HistoryDetailView.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/Record/ManualTicks.h"
#include "FollowUpViewsFixture.h"
#include "support/DialogFocus.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QAction>
#include <QMenu>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Brevitor::Testing {

// The detail page of an entry over a real model (an in-memory store behind the held one), or
// over none, in a window of its own as the history window shows it; the copy flash runs on a
// clock the test steps, and the save panel answers what the test says.
class HistoryDetailTest : public FollowUpViewsTest {
protected:
    // The page of the entry, stored first and shown as the model's reload has it.
    HistoryDetailView* open(const BrevitorKit::HistoryEntry& entry, int width = 720, int height = 640)
    {
        seed({entry});
        return show(current(entry.id), model.get(), width, height);
    }
    // The read-only page, with no model.
    HistoryDetailView* openReadOnly(const BrevitorKit::HistoryEntry& entry, int width = 720, int height = 640)
    {
        return show(entry, nullptr, width, height);
    }

    HistoryDetailView* show(const BrevitorKit::HistoryEntry& entry, HistoryModel* history, int width, int height)
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        page = new HistoryDetailView(
            entry, history, [this] { ++backs; }, [this] { ++deletes; }, options(), window.get());
        column->addWidget(page);
        window->resize(width, height);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return page;
    }

    HistoryDetailView::Options options()
    {
        HistoryDetailView::Options options;
        options.clock = ManualTicks::viewClock(ticks);
        options.savePanel = [this](const QString& name, const QString& filter) -> std::optional<std::filesystem::path> {
            offered.push_back({name, filter});
            return chosen;
        };
        options.dates = HistoryDates {"en_US", "UTC"};
        return options;
    }

    // The menu's items as the user reads them; a submenu reads its title, a divider "—".
    static QStringList items(const QMenu* menu)
    {
        QStringList shown;
        for (const auto* action : menu->actions())
            shown << (action->isSeparator() ? QStringLiteral("—") : action->text());
        return shown;
    }
    static QAction* item(const QMenu* menu, const QString& text)
    {
        for (auto* action : menu->actions())
            if (action->text() == text) return action;
        ADD_FAILURE() << "no item " << text.toStdString();
        return nullptr;
    }
    // The "Share…" submenu, filled as it is when it opens.
    QMenu* shareSubmenu()
    {
        auto* action = item(page->shareMenu(), QStringLiteral("Share…"));
        if (!action || !action->menu()) return nullptr;
        emit action->menu()->aboutToShow();
        return action->menu();
    }

    // Opens the menu with a click, as the user does, and waits until it shows. Only for a button
    // whose menu opens without a loop of its own (the translate menu).
    QMenu* openMenu(TranslateMenu* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(handleEventsUntil([&] { return button->contents()->isVisible(); }));
        return button->contents();
    }
    void closeMenu(QMenu* menu)
    {
        menu->close();
        EXPECT_TRUE(handleEventsUntil([&] { return !menu->isVisible(); }));
    }

    // Opens the button's menu with a click (on its arrow when it has one) and, while the menu
    // runs, moves to the item `text` with the arrow keys and chooses it with Return. The menu's
    // items as it showed them come back.
    QStringList chooseFrom(QToolButton* button, const QString& text)
    {
        QMenu* menu = button->menu();
        QStringList shown;
        QTimer::singleShot(0, menu, [&] {
            if (!handleEventsUntil([&] { return menu->isVisible(); })) return;
            shown = items(menu);
            for (int step = 0;
                 step < menu->actions().size() && (!menu->activeAction() || menu->activeAction()->text() != text);
                 ++step)
                QTest::keyClick(menu, Qt::Key_Down);
            if (menu->activeAction() && menu->activeAction()->text() == text)
                QTest::keyClick(menu, Qt::Key_Return);
            else
                menu->close();
        });
        const QPoint at = button->popupMode() == QToolButton::MenuButtonPopup
            ? QPoint(button->width() - 4, button->height() / 2)
            : QPoint(button->width() / 2, button->height() / 2);
        QTest::mouseClick(button, Qt::LeftButton, {}, at);
        EXPECT_TRUE(handleEventsUntil([&] { return !menu->isVisible(); }));
        return shown;
    }

    // The page's content as tall as it wants, so that a screenshot shows all of it.
    void fitToContent()
    {
        auto* content = page->widget();
        content->layout()->activate();
        const int height = content->layout()->hasHeightForWidth()
            ? content->layout()->totalHeightForWidth(page->viewport()->width())
            : content->sizeHint().height();
        window->resize(window->width(), std::min(height + 2, 4000));
        QCoreApplication::processEvents();
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    std::shared_ptr<ManualTicks> ticks
        = std::make_shared<ManualTicks>(std::make_shared<BrevitorKit::Testing::ManualClock>());
    std::vector<std::pair<QString, QString>> offered;
    std::optional<std::filesystem::path> chosen;
    HistoryDetailView* page = nullptr;
    int backs = 0;
    int deletes = 0;
};

// A recording with chapters, a transcript with speaker labels and pictures.
inline BrevitorKit::HistoryEntry chaptersEntry()
{
    auto entry = recordingEntry("Quarterly planning");
    entry.style = BrevitorKit::SummaryStyle::chapters;
    entry.seconds = 1830;
    entry.summary = "In short: The team planned the quarter.\n[0:00] Welcome - Speaker 1 opens the meeting.\n"
                    "[0:05] Budget - Speaker 2 goes through the numbers.";
    return entry;
}

} // namespace Brevitor::Testing
