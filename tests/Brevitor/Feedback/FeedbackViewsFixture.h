#pragma once

#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Feedback/FeedbackSheet.h"
#include "support/DialogFocus.h"
#include "support/EventWait.h"
#include "support/HeldExtras.h"
#include "support/ManualClock.h"
#include "support/TemporaryFolder.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace Brevitor::Testing {

// A feedback model over a settings file of its own, whose sends wait for the test.
class FeedbackViewsTest : public ::testing::Test {
protected:
    FeedbackViewsTest()
    {
        model.setMakeExtras([this] { return std::shared_ptr<BrevitorKit::ExtrasProviding>(extras); });
    }

    // The sheet on screen and active, as the user meets it.
    static void present(FeedbackSheet& sheet)
    {
        sheet.show();
        ASSERT_TRUE(activateDialog(&sheet));
    }

    // Types `text` into the note, as a user would.
    static void type(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }

    bool sendEnds()
    {
        return handleEventsUntil([&] { return !model.sending(); });
    }

    // Every shown label shows its whole text.
    static void expectWholeTexts(const QWidget& view, const QString& where)
    {
        for (const auto* label : view.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || !label->isVisibleTo(&view)) continue;
            const int needed = label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            EXPECT_GE(label->height(), needed) << where.toStdString() << ": " << label->text().toStdString();
            if (!label->wordWrap()) {
                EXPECT_GE(label->width(), label->sizeHint().width())
                    << where.toStdString() << ": " << label->text().toStdString();
            }
            const QRect area(label->mapTo(&view, QPoint(0, 0)), label->size());
            EXPECT_TRUE(view.rect().contains(area)) << where.toStdString() << ": " << label->text().toStdString();
        }
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    UserDefaults defaults {QString::fromStdString((folder / "settings.json").string())};
    std::shared_ptr<BrevitorKit::Testing::ManualClock> clock = std::make_shared<BrevitorKit::Testing::ManualClock>();
    std::shared_ptr<BrevitorKit::Testing::HeldExtras> extras = std::make_shared<BrevitorKit::Testing::HeldExtras>();
    FeedbackModel model {defaults, clock};
};

} // namespace Brevitor::Testing
