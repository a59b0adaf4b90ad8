#include "Brevitor/Shell/HotKeyCenter.h"

namespace Brevitor {

HotKeyCenter::HotKeyCenter(std::shared_ptr<HotKeyGrabbing> system)
    : system_(std::move(system))
{
}

bool HotKeyCenter::registerCombination(std::uint32_t keyCode, std::optional<std::uint32_t> modifiers, Slot slot,
    std::function<void()> action)
{
    // The previous combination stops working even when the new one cannot be had.
    unregister(slot);
    actions_[slot] = std::move(action);
    if (!modifiers) return true;
    installHandlerIfNeeded();
    const auto reference = system_->registerHotKey(keyCode, *modifiers, std::uint32_t(slot) + 1);
    if (!reference) return false;
    hotKeys_[slot] = *reference;
    return true;
}

void HotKeyCenter::unregister(Slot slot)
{
    const auto found = hotKeys_.find(slot);
    if (found == hotKeys_.end()) return;
    const auto reference = found->second;
    hotKeys_.erase(found);
    system_->unregisterHotKey(reference);
}

void HotKeyCenter::fire(std::uint32_t identifier)
{
    if (identifier != 1 && identifier != 2) return;
    const auto found = actions_.find(Slot(identifier - 1));
    if (found != actions_.end() && found->second) found->second();
}

void HotKeyCenter::installHandlerIfNeeded()
{
    if (handler_) return;
    handler_ = true;
    // The centre lives as long as the application, which keeps this pointer valid.
    system_->installHandler([this](std::uint32_t identifier) { fire(identifier); });
}

} // namespace Brevitor
