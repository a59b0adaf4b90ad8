#pragma once

#include "Brevitor/Record/ViewClock.h"

#include <QObject>

#include <functional>
#include <memory>

namespace Brevitor {

// A flag that shows a short state after each change of a trigger, such as a copy button's
// "Copied": each new value of the trigger from 1 on sets the flag and starts the duration again,
// and the flag drops only once the duration has run out after the last change. Values below 1
// do nothing, so nothing flashes when a view is first shown. Destroying it (with the view it is
// tied to) stops the timer and leaves the flag as it is. GUI thread only.
class Flashing : public QObject {
public:
    using Flag = std::function<void(bool on)>;

    Flashing(Flag flag, double duration, const ViewClock& clock, QObject* owner);

    // The trigger's new value.
    void trigger(int value);
    bool isRunning() const { return timer_->isActive(); }

private:
    Flag flag_;
    std::unique_ptr<ViewTimer> timer_;
};

// The helper any view can use: a Flashing owned by `owner`, timed by the views' clock.
Flashing* flashing(QObject* owner, Flashing::Flag flag, double duration, const ViewClock& clock = {});

} // namespace Brevitor
