#include "Brevitor/Platform/Motion/ReduceMotion.h"

#include "Brevitor/Platform/Motion/GSettingsMotion.h"

namespace Brevitor {

ReduceMotion& ReduceMotion::shared()
{
    // Never destroyed: views may ask while the application winds down.
    static auto* const reading = new ReduceMotion();
    return *reading;
}

ReduceMotion::ReduceMotion()
    : desktop_(std::make_unique<GSettingsMotion>())
    , on_(!desktop_->animationsEnabled())
{
    desktop_->onChange([this](bool enabled) { set(!enabled); });
}

ReduceMotion::~ReduceMotion() = default;

void ReduceMotion::set(bool on)
{
    if (on == on_) return;
    on_ = on;
    emit changed(on_);
}

} // namespace Brevitor
