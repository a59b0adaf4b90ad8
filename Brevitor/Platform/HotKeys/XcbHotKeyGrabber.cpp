/*
 * Turns key and modifier choices into X11 key grabs, and the key events that follow into handler
 * calls. Registration resolves the key to a keycode and the modifiers to mask bits through the
 * server's maps, then grabs the lock variants, all or none. The event filter matches incoming keys
 * against the same grab records and tells repeats apart by per-key state. Presses arrive only once
 * installHandler has put the filter on the application; without an X11 connection registration
 * yields none.
 */
#include "Brevitor/Platform/HotKeys/XcbHotKeyGrabber.h"

#include "Brevitor/Shell/GlobalShortcut.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace Brevitor {

namespace {

constexpr xcb_keysym_t keysymS = 0x0073;
constexpr xcb_keysym_t keysymQ = 0x0071;
constexpr xcb_keysym_t keysymAltL = 0xffe9;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

// The letter keys the shortcut choices name, by their platform-neutral codes.
std::optional<xcb_keysym_t> letter(std::uint32_t keyCode)
{
    switch (keyCode) {
    case 1: return keysymS;
    case 12: return keysymQ;
    default: return std::nullopt;
    }
}

struct KeySymbols {
    explicit KeySymbols(xcb_connection_t* connection) : symbols(xcb_key_symbols_alloc(connection)) {}
    ~KeySymbols() { xcb_key_symbols_free(symbols); }
    KeySymbols(const KeySymbols&) = delete;
    KeySymbols& operator=(const KeySymbols&) = delete;

    // The library returns a malloc'ed list that ends in a zero entry, so a zero in first place
    // means no key carries the keysym. Of several keycodes the first is taken.
    std::optional<xcb_keycode_t> keycode(xcb_keysym_t keysym) const
    {
        if (!symbols) return std::nullopt;
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
        if (!codes || codes.get()[0] == XCB_NO_SYMBOL) return std::nullopt;
        return codes.get()[0];
    }

    xcb_key_symbols_t* symbols;
};

// The modifier bits Alt, Super and Num Lock sit on, read from the server's modifier map.
struct ModifierMap {
    // These values stay in place when the server sends no map or the key is not found in it.
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t numLock = XCB_MOD_MASK_2;
};

ModifierMap modifierMap(xcb_connection_t* connection, const KeySymbols& symbols)
{
    ModifierMap map;
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr), &std::free);
    if (!reply) return map;
    const auto* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    const auto bitOf = [&](xcb_keysym_t keysym, std::uint16_t fallback) -> std::uint16_t {
        const auto keycode = symbols.keycode(keysym);
        if (!keycode) return fallback;
        // The map is eight rows of perModifier keycodes, in the order Shift, Lock, Control, Mod1
        // to Mod5. With 4 per row, a keycode at index 13 lies in row 3 and gives 1 << 3 = 0x08,
        // which is Mod1.
        for (int modifier = 0; modifier < 8; ++modifier)
            for (int i = 0; i < perModifier; ++i)
                if (codes[modifier * perModifier + i] == *keycode) return std::uint16_t(1u << modifier);
        return fallback;
    };
    map.alt = bitOf(keysymAltL, map.alt);
    map.super = bitOf(keysymSuperL, map.super);
    map.numLock = bitOf(keysymNumLock, map.numLock);
    return map;
}

std::uint16_t xModifiers(std::uint32_t modifiers, const ModifierMap& map)
{
    std::uint16_t mask = 0;
    if (modifiers & ModifierBits::control) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & ModifierBits::shift) mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & ModifierBits::option) mask |= map.alt;
    if (modifiers & ModifierBits::command) mask |= map.super;
    return mask;
}

// The modifier bits a combination is matched on: Shift, Control and Mod1 to Mod5.
constexpr std::uint16_t keyboardModifiers = 0x00FF;

} // namespace

XcbHotKeyGrabber::XcbHotKeyGrabber()
{
    // On another platform plugin the interface is null; connection_ then stays null and
    // registerHotKey refuses each request.
    if (const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
        connection_ = x11->connection();
    if (connection_) {
        if (const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data) root_ = screen->root;
    }
}

XcbHotKeyGrabber::~XcbHotKeyGrabber()
{
    for (const auto& [reference, grab] : grabs_) ungrab(grab);
    if (installedFilters_ && qApp) qApp->removeNativeEventFilter(this);
}

void XcbHotKeyGrabber::installHandler(std::function<void(std::uint32_t)> onPress)
{
    onPress_ = std::move(onPress);
    // A later call only swaps the callback, so a press never passes through this filter twice.
    if (installedFilters_ == 0 && qApp) {
        qApp->installNativeEventFilter(this);
        installedFilters_ = 1;
    }
}

std::optional<HotKeyGrabbing::Reference> XcbHotKeyGrabber::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
    std::uint32_t identifier)
{
    const auto keysym = letter(keyCode);
    if (!connection_ || !root_ || !keysym) return std::nullopt;
    const KeySymbols symbols(connection_);
    const auto keycode = symbols.keycode(*keysym);
    if (!keycode) return std::nullopt;
    const auto map = modifierMap(connection_, symbols);

    Grab grab{*keycode, xModifiers(modifiers, map), identifier, {}};
    // X matches a grab on the exact modifier state, so each lock combination needs its own.
    // Control+Alt with Alt on Mod1 is 0x0C; with Num Lock on Mod2 the masks are 0x0C, 0x0E, 0x1C
    // and 0x1E.
    const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, map.numLock, std::uint16_t(XCB_MOD_MASK_LOCK | map.numLock)};
    for (const auto lock : locks) {
        const std::uint16_t mask = grab.modifiers | lock;
        const auto cookie = xcb_grab_key_checked(connection_, 1, root_, mask, grab.keycode, XCB_GRAB_MODE_ASYNC,
            XCB_GRAB_MODE_ASYNC);
        // The check waits for the server's verdict on this one mask, so `taken` lists just the
        // grabs that succeeded and ungrab can undo a partial set.
        if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
            // Another client holds it (BadAccess): give back what was taken.
            std::free(error);
            ungrab(grab);
            return std::nullopt;
        }
        grab.taken.push_back(mask);
    }
    const Reference reference = nextReference_++;
    grabs_.emplace(reference, std::move(grab));
    return reference;
}

void XcbHotKeyGrabber::unregisterHotKey(Reference reference)
{
    const auto found = grabs_.find(reference);
    if (found == grabs_.end()) return;
    ungrab(found->second);
    grabs_.erase(found);
}

void XcbHotKeyGrabber::ungrab(const Grab& grab)
{
    if (!connection_) return;
    for (const auto mask : grab.taken) xcb_ungrab_key(connection_, grab.keycode, root_, mask);
    // Ungrab requests have no reply to wait for; without the flush they could sit in the output
    // buffer while the keys stay grabbed.
    xcb_flush(connection_);
}

bool XcbHotKeyGrabber::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is stripped before the type is
    // compared.
    const auto type = event->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);

    for (const auto& [reference, grab] : grabs_) {
        if (grab.keycode != key->detail) continue;
        // Modifiers are not compared here, as they may be let go before the key; a release missed
        // for that reason would leave the key marked down and swallow its next press.
        if (type == XCB_KEY_RELEASE) {
            down_[key->detail] = false;
            lastRelease_[key->detail] = key->time;
            return false;
        }
        // Lock bits are masked: only Shift, Control and the grabbed modifiers count.
        std::uint16_t locks = XCB_MOD_MASK_LOCK;
        // Taking the grab's own modifiers out of its masks leaves the lock bits: 0x0C, 0x0E, 0x1C
        // and 0x1E give 0x12. A state of 0x1C then compares as 0x0C and matches.
        for (const auto mask : grab.taken) locks |= std::uint16_t(mask & ~grab.modifiers);
        if ((key->state & keyboardModifiers & ~locks) != grab.modifiers) continue;
        // Auto-repeat sends a release and a press with the same timestamp: released at 5000 and
        // pressed at 5000 is a repeat, pressed at 5120 is new. The down flag covers repeats that
        // come without releases between them.
        const bool repeated = down_[key->detail] || lastRelease_[key->detail] == key->time;
        down_[key->detail] = true;
        // Nothing in grabs_ is read once the handler returns, so it may unregister the very grab
        // being handled.
        if (!repeated && onPress_) onPress_(grab.identifier);
        return true;
    }
    return false;
}

} // namespace Brevitor
