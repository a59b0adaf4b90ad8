#pragma once

#include "Brevitor/Screenshots.h"
#include "HistoryModelFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>

namespace Brevitor::Testing {

// The follow-up views of an entry over a real model: an in-memory store behind the held one,
// and an extras client whose calls wait until the test answers them.
class FollowUpViewsTest : public HistoryModelTest {
protected:
    // The view in a window of its own, `width` wide, shown and active as the user meets it.
    template <typename View> View* host(std::unique_ptr<View> view, int width = 480)
    {
        window = std::make_unique<QWidget>();
        window->setAutoFillBackground(true);
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(16, 16, 16, 16);
        View* shown = view.release();
        column->addWidget(shown);
        column->addStretch(1);
        window->resize(width, 120);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return shown;
    }

    // The entry as the model's last reload has it.
    BrevitorKit::HistoryEntry current(const BrevitorKit::UUID& id) const
    {
        for (const auto& entry : model->entries())
            if (entry.id == id) return entry;
        ADD_FAILURE() << "no entry " << id.uuidString();
        return {};
    }

    std::unique_ptr<QWidget> window;
};

// What assistive technology reads for the widget.
inline QString accessibleName(QObject* widget)
{
    auto* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

inline QColor textColour(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

// An entry kept from a recording, with a transcript and a recording document.
inline BrevitorKit::HistoryEntry recordingEntry(std::string title = "Weekly sync")
{
    auto entry = BrevitorKit::Testing::minimalEntry(BrevitorKit::UUID::random(), std::move(title));
    entry.source = BrevitorKit::HistorySource::recording("Zoom");
    entry.transcript = "[0:00] Speaker 1: Welcome, everyone.\n\n[0:05] Speaker 2: Thanks. Budget first.";
    entry.document = "[0:00] Speaker 1: Welcome, everyone.\n[0:05] Speaker 2: Thanks. Budget first.";
    return entry;
}

} // namespace Brevitor::Testing
