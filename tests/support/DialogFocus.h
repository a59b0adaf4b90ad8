#pragma once

// A new dialog or window as the desktop hands it to the user: shown, active, and holding the
// keyboard's focus, so that a key the test presses next lands in it. Activation and the focus
// arrive as separate events from the X server; a loaded machine can deliver the first well
// before the second.

#include "EventWait.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace Brevitor::Testing {

inline bool activateDialog(QWidget* dialog)
{
    if (!dialog || !QTest::qWaitForWindowExposed(dialog)) return false;
    dialog->activateWindow();
    if (!QTest::qWaitForWindowActive(dialog)) return false;
    return handleEventsUntil([dialog] {
        auto* focused = QApplication::focusWidget();
        return focused && (focused == dialog || dialog->isAncestorOf(focused));
    });
}

} // namespace Brevitor::Testing
