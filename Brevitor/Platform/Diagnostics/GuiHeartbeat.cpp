/*
 * Beats once at construction, then from a repeating timer.
 */
#include "Brevitor/Platform/Diagnostics/GuiHeartbeat.h"

#include <algorithm>
#include <cmath>

namespace Brevitor {

GuiHeartbeat::GuiHeartbeat(BrevitorKit::HangWatchdog& watchdog, QObject* parent)
    : QObject(parent)
    , timer_(this)
{
    // Seconds become milliseconds: a threshold of 2 gives 500. The floor of 1 avoids a zero
    // interval, which would fire on every pass of the loop.
    const double interval = std::max(1.0, std::round(watchdog.threshold() / 4 * 1000));
    timer_.setInterval(int(interval));
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [&watchdog] { watchdog.beat(); });
    watchdog.beat();
    timer_.start();
}

} // namespace Brevitor
