#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace Brevitor::Testing {

// Handles events until `done` holds, or `limitMs` passed; returns whether it holds.
inline bool handleEventsUntil(const std::function<bool()>& done, int limitMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Handles the events that arrive within `ms`: for checking that something does not happen.
inline void handleEventsFor(int ms)
{
    handleEventsUntil([] { return false; }, ms);
}

} // namespace Brevitor::Testing
