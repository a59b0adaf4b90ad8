#pragma once

// A real recording controller for the recording widgets' tests: its own settings file, a manual
// clock that the views read too, the views' ticks stepped by hand, and a keep-awake stand-in.
// The probe puts the model into any state its operations reach.

#include "Brevitor/Controller/RecordModel.h"
#include "Brevitor/Controller/RecordModelFixture.h"
#include "Brevitor/Platform/Motion/ReduceMotion.h"
#include "Brevitor/Platform/UserDefaults/UserDefaults.h"
#include "Brevitor/Record/ManualTicks.h"
#include "support/EventWait.h"
#include "support/ManualSleep.h"
#include "support/RecordModelProbe.h"
#include "support/TemporaryFolder.h"

#include <QAccessible>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>

namespace Brevitor::Testing {

// Reduce Motion set for one test, and the reading before put back after it.
class ReduceMotionForTest {
public:
    explicit ReduceMotionForTest(bool on) { ReduceMotion::shared().set(on); }
    ReduceMotionForTest(const ReduceMotionForTest&) = delete;
    ReduceMotionForTest& operator=(const ReduceMotionForTest&) = delete;
    ~ReduceMotionForTest() { ReduceMotion::shared().set(saved_); }

private:
    bool saved_ = ReduceMotion::shared().isOn();
};

class RecordWidgetsTest : public ::testing::Test {
protected:
    // The widget in a window of its own, on screen.
    static void present(QWidget& window)
    {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // The window active, so that it takes keys.
    static void activate(QWidget& window)
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // What accessibility tools read of a widget.
    static QString accessibleText(QWidget* widget, QAccessible::Text kind)
    {
        auto* element = QAccessible::queryAccessibleInterface(widget);
        return element ? element->text(kind) : QString();
    }

    BrevitorKit::Testing::TemporaryFolder folder;
    BrevitorKit::Testing::ManualSleep sleep;
    std::shared_ptr<ManualTicks> ticks = std::make_shared<ManualTicks>(sleep.clock());
    std::shared_ptr<FakeKeepAwake> keepAwake = std::make_shared<FakeKeepAwake>();
    UserDefaults defaults {QString::fromStdString((folder / "settings.json").string())};
    RecordModel model {defaults, RecordModel::Seams {sleep.clock(), sleep.sleeper(), keepAwake}};
    RecordModelProbe probe {model};

    RecordWidgetsTest()
    {
        model.requestAttention = [] {};
    }
};

} // namespace Brevitor::Testing
