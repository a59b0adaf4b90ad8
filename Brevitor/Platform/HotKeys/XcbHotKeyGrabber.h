#pragma once

#include "Brevitor/Platform/HotKeys/HotKeyGrabbing.h"

#include <QAbstractNativeEventFilter>

#include <map>
#include <vector>

struct xcb_connection_t;

namespace Brevitor {

// Global hot keys on X11: a passive key grab on the root window through Qt's own connection,
// taken also with Caps Lock, Num Lock and both, so that the shortcut works whatever the lock
// keys say. Presses reach a native event filter; a held key fires once although X repeats it.
class XcbHotKeyGrabber final : public HotKeyGrabbing, public QAbstractNativeEventFilter {
public:
    // Needs a QGuiApplication on the xcb platform.
    XcbHotKeyGrabber();
    ~XcbHotKeyGrabber() override;

    void installHandler(std::function<void(std::uint32_t identifier)> onPress) override;
    std::optional<Reference> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
        std::uint32_t identifier) override;
    void unregisterHotKey(Reference reference) override;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // How many event filters this grabber installed: 0 or 1.
    int installedFilters() const { return installedFilters_; }

private:
    struct Grab {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        std::uint32_t identifier;
        std::vector<std::uint16_t> taken; // the modifier sets grabbed, lock variants included
    };

    void ungrab(const Grab& grab);

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::function<void(std::uint32_t)> onPress_;
    int installedFilters_ = 0;
    Reference nextReference_ = 1;
    std::map<Reference, Grab> grabs_;
    // Keys seen pressed and not yet released, and each key's last release time, which tell a
    // repeated press from a new one.
    std::map<std::uint8_t, bool> down_;
    std::map<std::uint8_t, std::uint32_t> lastRelease_;
};

} // namespace Brevitor
