#pragma once

#include "Brevitor/Platform/HotKeys/HotKeyGrabbing.h"
#include "Brevitor/Shell/GlobalShortcut.h"

#include <functional>
#include <map>
#include <memory>

namespace Brevitor {

// The two system-wide shortcuts: each slot holds at most one registered combination and runs
// its action when that combination is pressed, whichever program is in front.
class HotKeyCenter {
public:
    enum class Slot { record = 0, quit = 1 };

    explicit HotKeyCenter(std::shared_ptr<HotKeyGrabbing> system);

    // True when the slot now holds the combination, or the choice is off; false when the system
    // refused it (the slot is then empty, its previous combination gone).
    template <GlobalShortcut Choice> bool registerShortcut(const Choice& choice, Slot slot, std::function<void()> action)
    {
        return registerCombination(choice.keyCode(), choice.modifiers(), slot, std::move(action));
    }

    void unregister(Slot slot);

    bool holds(Slot slot) const { return hotKeys_.contains(slot); }
    bool hasHandler() const { return handler_; }

private:
    bool registerCombination(std::uint32_t keyCode, std::optional<std::uint32_t> modifiers, Slot slot,
        std::function<void()> action);
    void fire(std::uint32_t identifier);
    void installHandlerIfNeeded();

    std::shared_ptr<HotKeyGrabbing> system_;
    std::map<Slot, HotKeyGrabbing::Reference> hotKeys_;
    std::map<Slot, std::function<void()>> actions_;
    bool handler_ = false;
};

} // namespace Brevitor
