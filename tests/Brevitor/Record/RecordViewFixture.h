#pragma once

// The record view over a real recording controller that the test steers through its
// operations, with a picker, a capture and snapshots the test answers (the choosing fixture),
// the views' ticks stepped by hand, and a file importer the test answers.

#include "Brevitor/Controller/ChoosingFixture.h"
#include "Brevitor/Record/Chip.h"
#include "Brevitor/Record/ManualTicks.h"
#include "Brevitor/Record/RecordView.h"
#include "Brevitor/Screenshots.h"
#include "support/MediaFixtures.h"

#include <QAccessible>
#include <QApplication>
#include <QLayout>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace Brevitor::Testing {

class RecordViewTest : public ChoosingTest {
protected:
    RecordViewTest()
    {
        view = std::make_unique<RecordView>(*model, nullptr, ViewClock {sleep.clock(), ticks});
        view->importer = [this](QWidget*, RecordView::ImporterAnswer answer) {
            ++importerShown;
            pendingImport = std::move(answer);
        };
        view->resize(480, 560);
    }
    ~RecordViewTest() override { view.reset(); }

    // The view in a window of its own, active, so that it takes keys.
    void activate()
    {
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }
    // A picked window, ready, with its snapshot answered when `grey` is given.
    void readyWithWindow(std::optional<std::uint8_t> grey = std::nullopt)
    {
        pickAndWait(pickOf(BrevitorKit::ContentFilter::Style::window));
        ASSERT_EQ(model->phase(), Phase::ready);
        if (grey) {
            snapshots->answer(0, [g = *grey] { return std::optional(picture(g)); });
            ASSERT_TRUE(handleEventsUntil([&] { return model->preview().has_value(); }));
        }
    }
    // A recording of a picked window, begun through the start button's operation.
    void recordingWithWindow()
    {
        readyWithWindow(90);
        model->start();
        ASSERT_EQ(model->phase(), Phase::recording);
        ASSERT_TRUE(handleEventsUntil([&] { return script->starts > 0; }));
    }
    // A media file opened through the model, and waited for.
    void readyWithFile(const std::filesystem::path& file)
    {
        model->open(file);
        ASSERT_TRUE(handleEventsUntil([&] { return model->file() && model->file()->url == file; }));
    }
    static std::filesystem::path media(BrevitorKit::Testing::MediaFixtures::Fixture fixture)
    {
        return BrevitorKit::Testing::MediaFixtures::shared().path(fixture);
    }

    // A drag of these URLs over the view, then, when `drops`, let go over it: whether the view
    // took the drop.
    bool drag(const QList<QUrl>& urls, bool drops = true)
    {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at(view->width() / 2, view->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.get(), &enter);
        if (!enter.isAccepted()) return false;
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.get(), &move);
        if (!drops) return move.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(view.get(), &drop);
        return drop.isAccepted();
    }
    void leave()
    {
        QDragLeaveEvent left;
        QApplication::sendEvent(view.get(), &left);
    }
    // Whether the drop highlight's line is drawn: its colour, inset 8 on the left edge.
    bool highlightDrawn()
    {
        const QImage image = view->grab().toImage();
        const QColor line = image.pixelColor(9, image.height() / 2);
        const QColor tint = view->palette().color(QPalette::Highlight);
        return std::abs(line.red() - tint.red()) + std::abs(line.green() - tint.green())
            + std::abs(line.blue() - tint.blue())
            < 60;
    }

    static QString accessibleName(QWidget* widget)
    {
        auto* element = QAccessible::queryAccessibleInterface(widget);
        return element ? element->text(QAccessible::Name) : QString();
    }
    static QString symbolOf(QWidget* button) { return button->property("symbol").toString(); }
    // The texts and symbols of the chips under the ready preview, in order.
    QStringList readyChipTexts() const
    {
        QStringList texts;
        auto* layout = view->readyChips()->layout();
        for (int at = 0; at < layout->count(); ++at)
            if (auto* chip = dynamic_cast<Chip*>(layout->itemAt(at)->widget()))
                texts << chip->symbol() + " " + chip->text();
        return texts;
    }

    std::shared_ptr<ManualTicks> ticks = std::make_shared<ManualTicks>(sleep.clock());
    std::unique_ptr<RecordView> view;
    int importerShown = 0;
    RecordView::ImporterAnswer pendingImport;
};

} // namespace Brevitor::Testing
