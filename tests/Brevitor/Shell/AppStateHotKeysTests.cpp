// The record shortcut on the X server: a combination another client holds is refused at launch.
#include "AppStateFixture.h"

#include "support/ForeignKeyGrab.h"

#include <QGuiApplication>

using namespace Brevitor;
using namespace Brevitor::Testing;

TEST_F(AppStateTest, ACombinationAnotherClientHoldsLeavesTheRecordShortcutUnregistered)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
    // Ctrl+Alt+Super+S, the default record shortcut.
    ForeignKeyGrab other(0x0073, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4); // s
    ASSERT_TRUE(other.isHeld());

    hotKeys = nullptr; // the X server's key grabs
    auto& state = make();
    EXPECT_FALSE(state.hotKeyRegistered());
    EXPECT_TRUE(state.quitHotKeyRegistered());
    settings->setHotKey(HotKeyChoice(HotKeyChoice::controlOptionS));
    state.applyHotKey();
    EXPECT_TRUE(state.hotKeyRegistered());
}
