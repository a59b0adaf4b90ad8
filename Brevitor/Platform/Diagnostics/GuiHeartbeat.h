#pragma once

#include "BrevitorKit/Platform/Diagnostics/HangWatchdog.h"

#include <QObject>
#include <QTimer>

namespace Brevitor {

// The GUI thread's beat for the hang watchdog: a timer on the GUI thread's event loop that beats
// at a quarter of the watchdog's threshold, so a loop that stops turning stops the beats.
class GuiHeartbeat : public QObject {
public:
    // Made on the GUI thread; the watchdog outlives it.
    explicit GuiHeartbeat(BrevitorKit::HangWatchdog& watchdog, QObject* parent = nullptr);

    int intervalMilliseconds() const { return timer_.interval(); }

private:
    QTimer timer_;
};

} // namespace Brevitor
