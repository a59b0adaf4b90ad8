#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace Brevitor {

// The system's side of global hot keys: registering a key combination for the whole desktop
// and delivering its presses. Used on the GUI thread only.
class HotKeyGrabbing {
public:
    using Reference = int;

    virtual ~HotKeyGrabbing() = default;

    // From now on, presses of registered combinations call `onPress` with their identifier.
    virtual void installHandler(std::function<void(std::uint32_t identifier)> onPress) = 0;

    // Registers the combination (key code and modifier mask as the shortcut choices write them);
    // none when the system refuses it, typically because another program holds it.
    virtual std::optional<Reference> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
        std::uint32_t identifier) = 0;

    virtual void unregisterHotKey(Reference reference) = 0;
};

} // namespace Brevitor
