// The record shortcut on the X server: a combination another client holds is refused at launch.
#include "AppStateFixture.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace Brevitor;
using namespace Brevitor::Testing;

TEST_F(AppStateTest, ACombinationAnotherClientHoldsLeavesTheRecordShortcutUnregistered)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
    int screenNumber = 0;
    xcb_connection_t* other = xcb_connect(nullptr, &screenNumber);
    ASSERT_FALSE(xcb_connection_has_error(other));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(other);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, 0x0073); // s
    ASSERT_TRUE(codes);
    const xcb_keycode_t s = codes[0];
    std::free(codes);
    xcb_key_symbols_free(symbols);
    // Ctrl+Alt+Super+S, the default record shortcut.
    const std::uint16_t modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    const auto held = xcb_grab_key_checked(other, 1, root, modifiers, s, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    ASSERT_EQ(xcb_request_check(other, held), nullptr);

    hotKeys = nullptr; // the X server's key grabs
    auto& state = make();
    EXPECT_FALSE(state.hotKeyRegistered());
    EXPECT_TRUE(state.quitHotKeyRegistered());
    settings->setHotKey(HotKeyChoice(HotKeyChoice::controlOptionS));
    state.applyHotKey();
    EXPECT_TRUE(state.hotKeyRegistered());

    xcb_ungrab_key(other, s, root, modifiers);
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
}
