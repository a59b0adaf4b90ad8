// The application over the delegate: the window it opens takes the delegate's one quit path.
#include "AppDelegateFixture.h"

#include "Brevitor/Shell/BrevitorApp.h"
#include "Brevitor/Shell/MainWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

using namespace Brevitor;
using namespace Brevitor::Testing;

// Launches the application over the fixture's delegate and checks that the delegate and the state
// both hold the window it opened. It then asks to quit by key, by menu action and by closing the
// window. The counter behind the three checks is never reset, so it must read 1, 2 and 3 in that
// order.
TEST_F(AppDelegateTest, TheMainWindowsQuitItemCtrlQAndClosingAllTakeTheDelegatesPath)
{
    BrevitorApp app(*delegate);
    app.launch();
    MainWindow* window = app.window();
    ASSERT_TRUE(window);
    EXPECT_EQ(delegate->window(), window);
    EXPECT_EQ(state->recordWindow, window);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));

    // One action answers Ctrl+Q, and it is the one in the menu.
    std::vector<QAction*> quits;
    for (auto* action : window->findChildren<QAction*>())
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) quits.push_back(action);
    // Qt does not trigger an action whose shortcut is ambiguous, so a second one with Ctrl+Q would
    // silence both.
    ASSERT_EQ(quits.size(), 1u);
    EXPECT_EQ(window->action("Quit Glanceway"), quits.front());
    bool inMenu = false;
    for (auto* menu : window->menuBar()->findChildren<QMenu*>()) inMenu |= menu->actions().contains(quits.front());
    EXPECT_TRUE(inMenu);

    QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminations, 1);
    window->action("Quit Glanceway")->trigger();
    EXPECT_EQ(terminations, 2);
    window->close();
    EXPECT_EQ(terminations, 3);
    EXPECT_EQ(app.window(), window) << "closing is a quit request, not the window's end";
}
