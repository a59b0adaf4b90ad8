#pragma once

#include "Brevitor/History/HistoryList.h"
#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/History/HistoryWindow.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Record/ManualTicks.h"
#include "Brevitor/Screenshots.h"
#include "Brevitor/Shell/Looks.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "support/EventWait.h"
#include "support/HeldHistoryStore.h"
#include "support/HistoryFixtures.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Brevitor::Testing {

using BrevitorKit::Testing::HeldHistoryStore;
using ListCall = BrevitorKit::Testing::HeldHistoryStore::Operation;

// The moment the rows' relative dates are written from: 2026-12-27 12:00 UTC.
inline constexpr double testNow = 819'979'200;

// An entry saved `secondsAgo` before the test's now.
inline BrevitorKit::HistoryEntry savedEntry(std::string title, double secondsAgo,
    BrevitorKit::HistorySource source = BrevitorKit::HistorySource::recording("Zoom"))
{
    auto entry
        = BrevitorKit::Testing::minimalEntry(BrevitorKit::UUID::random(), std::move(title), testNow - secondsAgo);
    entry.source = std::move(source);
    entry.seconds = 1830;
    return entry;
}

// The history window over a real model on a real SQLite file in a folder of the test's own
// (behind a held store, which counts the lists and fails them when told), with its pauses on a
// clock the test steps and its dates written from a fixed now in English and UTC.
class HistoryWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ReduceMotion::shared().set(false); }
    void TearDown() override
    {
        window.reset();
        ReduceMotion::shared().set(false);
    }

    // Everything made again over a new history file: window, model, store and counts.
    void restart()
    {
        window.reset();
        sqlite = std::shared_ptr<BrevitorKit::HistoryStore>(BrevitorKit::SQLiteHistoryStore::onDisk(
            folder / ("History" + std::to_string(++restarts) + ".store"), "en_US"));
        store = std::make_shared<HeldHistoryStore>(sqlite);
        model = std::make_unique<HistoryModel>(store);
    }

    // Stored behind the model's back, as an earlier launch left them.
    void seed(const std::vector<BrevitorKit::HistoryEntry>& entries)
    {
        for (const auto& entry : entries)
            sqlite->insert(entry, {});
    }

    HistoryWindow::Options options()
    {
        HistoryWindow::Options made;
        made.clock = ManualTicks::viewClock(ticks);
        made.dates = HistoryDates {"en_US", "UTC", [] { return BrevitorKit::Date(testNow); }};
        made.savePanel = [](const QString&, const QString&) { return std::optional<std::filesystem::path>(); };
        return made;
    }

    // The window shown and active, with the reload of its showing applied.
    HistoryWindow& open(int width = 720, int height = 640)
    {
        const auto before = lists();
        window = std::make_unique<HistoryWindow>(*model, options());
        window->setAutoFillBackground(true);
        window->resize(width, height);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(waitForLists(before + 1));
        const auto stored = sqlite->list(model->query(), HistoryModel::listLimit, {}).size();
        EXPECT_TRUE(handleEventsUntil([&] { return model->entries().size() == stored || model->problem(); }));
        return *window;
    }

    // Waits until the store was asked for `count` lists in all; false when more or fewer came.
    bool waitForLists(std::size_t count) { return store->waitForCalls(ListCall::list, count) && lists() == count; }

    // Every reload started so far has been applied: one of the test's own, which ends once the
    // list is at least as fresh, goes after them (and counts as a list).
    void settle()
    {
        auto done = std::make_shared<bool>(false);
        model->reload([done] { *done = true; });
        ASSERT_TRUE(handleEventsUntil([done] { return *done; }));
        QCoreApplication::processEvents();
    }

    // Moves the test's clock on: a search pause that runs out starts its reload.
    void step(double seconds) { ticks->advance(seconds); }

    std::size_t lists() const { return store->callsOf(ListCall::list).size(); }
    // What the last list was asked to match.
    std::string lastMatching() const
    {
        const auto calls = store->calls();
        for (auto call = calls.rbegin(); call != calls.rend(); ++call)
            if (call->operation == ListCall::list) return call->matching.value_or("");
        return {};
    }

    HistoryList* list() const { return window->list(); }
    HistoryRowsView* rows() const { return list()->rowsView(); }
    QLineEdit* field() const { return list()->searchField(); }
    int rowCount() const { return list() ? rows()->rows()->rowCount() : 0; }

    // The list as it is painted, at one pixel a point.
    QImage paintedRows() const
    {
        QImage image(rows()->size(), QImage::Format_ARGB32);
        image.fill(window->palette().color(QPalette::Window));
        rows()->render(&image);
        return image;
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    std::shared_ptr<BrevitorKit::HistoryStore> sqlite = std::shared_ptr<BrevitorKit::HistoryStore>(
        BrevitorKit::SQLiteHistoryStore::onDisk(folder / "History.store", "en_US"));
    std::shared_ptr<HeldHistoryStore> store = std::make_shared<HeldHistoryStore>(sqlite);
    std::unique_ptr<HistoryModel> model = std::make_unique<HistoryModel>(store);
    int restarts = 0;
    std::shared_ptr<ManualTicks> ticks
        = std::make_shared<ManualTicks>(std::make_shared<BrevitorKit::Testing::ManualClock>());
    std::unique_ptr<HistoryWindow> window;
};

// What assistive technology reads for the object.
inline QString spokenName(QObject* object)
{
    auto* face = QAccessible::queryAccessibleInterface(object);
    return face ? face->text(QAccessible::Name) : QString();
}

} // namespace Brevitor::Testing
