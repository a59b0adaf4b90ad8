#pragma once

// The GUI queue in the application's tests: handles the GUI thread's events while the test
// waits for a condition. Header only, so the kit's tests (which have no Qt) never see it.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace Brevitor::Testing {

// Handles events until `done` holds and returns true. The limit is a safety net that fails a
// test that would otherwise hang, never a measure of time: false means `done` never came.
inline bool handleEventsUntil(const std::function<bool()>& done, int limitMs = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Handles the events that arrive within `ms`: for checking that something the X server would
// deliver (a key press) does not happen.
inline void handleEventsFor(int ms)
{
    handleEventsUntil([] { return false; }, ms);
}

} // namespace Brevitor::Testing
