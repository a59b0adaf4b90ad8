/*
 * Raises a flag on each trigger and lets one single-shot timer drop it, so quick repeats restart
 * that timer rather than queue several drops.
 */
#include "Brevitor/History/HistoryDetailFlashing.h"

namespace Brevitor {

Flashing::Flashing(Flag flag, double duration, const ViewClock& clock, QObject* owner)
    : QObject(owner)
    , flag_(std::move(flag))
    , timer_(clock.ticks->singleShot(duration, [this] { flag_(false); }))
{
}

void Flashing::trigger(int value)
{
    if (value < 1) return;
    flag_(true);
    timer_->start();
}

Flashing* flashing(QObject* owner, Flashing::Flag flag, double duration, const ViewClock& clock)
{
    return new Flashing(std::move(flag), duration, clock, owner);
}

} // namespace Brevitor
