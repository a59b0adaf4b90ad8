#pragma once

// A key combination that another X client holds, for the tests of the shortcuts. Header only:
// a test program that uses it links xcb and xcb-keysyms itself.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdint>
#include <cstdlib>

namespace Brevitor::Testing {

// Grabs the key of `keysym` with `modifiers` on the root window of $DISPLAY, over a connection
// of its own; lets go, and waits until the server has, on release() or when it goes.
class ForeignKeyGrab {
public:
    ForeignKeyGrab(xcb_keysym_t keysym, std::uint16_t modifiers)
        : modifiers_(modifiers)
    {
        int screenNumber = 0;
        connection_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        xcb_key_symbols_free(symbols);
        if (!codes) return;
        key_ = codes[0];
        std::free(codes);
        const auto grab
            = xcb_grab_key_checked(connection_, 1, root_, modifiers_, key_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, grab);
        held_ = error == nullptr;
        std::free(error);
    }
    ~ForeignKeyGrab()
    {
        release();
        xcb_disconnect(connection_);
    }
    ForeignKeyGrab(const ForeignKeyGrab&) = delete;
    ForeignKeyGrab& operator=(const ForeignKeyGrab&) = delete;

    bool isHeld() const { return held_; }

    void release()
    {
        if (!held_) return;
        xcb_ungrab_key(connection_, key_, root_, modifiers_);
        // A round trip: the ungrab is done once it is answered.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        held_ = false;
    }

private:
    std::uint16_t modifiers_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_keycode_t key_ = 0;
    bool held_ = false;
};

} // namespace Brevitor::Testing
