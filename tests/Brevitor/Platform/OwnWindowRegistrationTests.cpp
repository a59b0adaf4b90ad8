// The application's own windows enter the kit's set while they are shown, whatever kind they are.
#include "Brevitor/Platform/OwnWindows/OwnWindowRegistration.h"
#include "BrevitorKit/Platform/X11/X11OwnWindows.h"
#include "support/EventWait.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Brevitor;

namespace {

bool listed(const QWidget& widget)
{
    // winId() creates the native window if there is none yet, so asking is not free of effects; a
    // window made this way must still not be listed until it is shown. X11 ids have 32 bits, while
    // Qt's type may be wider.
    const auto windows = BrevitorKit::X11OwnWindows::windows();
    return std::find(windows.begin(), windows.end(), std::uint32_t(widget.winId())) != windows.end();
}

} // namespace

TEST(OwnWindowRegistration, EveryTopLevelWindowIsListedWhileShownAndOnlyThen)
{
    const OwnWindowRegistration registration;
    // Other windows may be in the set already, so the count below is compared with this one.
    const auto before = BrevitorKit::X11OwnWindows::windows().size();

    QWidget main;
    auto* column = new QVBoxLayout(&main);
    auto* child = new QLabel(QStringLiteral("inside"), &main);
    column->addWidget(child);
    main.resize(300, 200);
    EXPECT_FALSE(listed(main)) << "not before it is shown";
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(listed(main));
    // A native child lies inside its window: it adds nothing.
    child->winId();
    // Asking for the label's id gave it a native window of its own, so one more than before means
    // that only `main` was added.
    EXPECT_EQ(BrevitorKit::X11OwnWindows::windows().size(), before + 1);

    // A dialog, an alert and a menu, each while it is up.
    QDialog dialog(&main);
    // A dialog with a parent is still a top-level window, unlike the label, so it gets its own
    // entry.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_TRUE(listed(dialog));
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Alert"), QStringLiteral("Text"), QMessageBox::Ok, &main);
    alert.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&alert));
    EXPECT_TRUE(listed(alert));
    QMenu menu;
    menu.addAction(QStringLiteral("One"));
    menu.popup(QPoint(40, 40));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    EXPECT_TRUE(listed(menu));
    menu.hide();
    // No events are handled in between: hiding must take the window out at once.
    EXPECT_FALSE(listed(menu));
    alert.hide();
    dialog.hide();
    EXPECT_FALSE(listed(dialog));
    EXPECT_FALSE(listed(alert));

    // Hidden and shown again; then destroyed while shown.
    main.hide();
    EXPECT_FALSE(listed(main));
    main.show();
    // Showing lists it just as directly, without waiting for the window to be exposed.
    EXPECT_TRUE(listed(main));
    {
        auto gone = std::make_unique<QWidget>();
        gone->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gone.get()));
        // Read while the widget lives, since afterwards only the number is left to look for.
        const auto id = std::uint32_t(gone->winId());
        EXPECT_TRUE(listed(*gone));
        gone.reset();
        const auto windows = BrevitorKit::X11OwnWindows::windows();
        EXPECT_EQ(std::find(windows.begin(), windows.end(), id), windows.end());
    }
    // Of all the windows above only `main` is still shown: three are hidden and one is destroyed.
    EXPECT_EQ(registration.count(), 1u);
}

TEST(OwnWindowRegistration, WindowsAlreadyShownCountAndLeaveWithTheRegistration)
{
    QWidget shown;
    // Shown before any registration exists, so no show event can announce it later; the
    // registration has to look for it.
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    {
        const OwnWindowRegistration registration;
        EXPECT_TRUE(listed(shown));
    }
    // Still on screen, but the end of the registration takes out what it had entered.
    EXPECT_FALSE(listed(shown));
}
