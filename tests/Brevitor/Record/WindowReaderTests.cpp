#include "Brevitor/Record/WindowReader.h"
#include "support/EventWait.h"

#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;

TEST(WindowReader, TellsTheWindowThatHostsItOnALaterTurn)
{
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* holder = new QWidget(&window);
    column->addWidget(holder);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    std::vector<QWidget*> told;
    new WindowReader([&](QWidget* host) { told.push_back(host); }, holder);
    EXPECT_TRUE(told.empty()) << "never while it is being built";
    ASSERT_TRUE(handleEventsUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<QWidget*> {&window});
}

TEST(WindowReader, WithoutAWindowByThenItNeverTells)
{
    int told = 0;
    // No parent at all, and a parent whose window has no native window yet.
    WindowReader alone([&](QWidget*) { ++told; });
    QWidget unshown;
    new WindowReader([&](QWidget*) { ++told; }, &unshown);
    handleEventsFor(50);
    EXPECT_EQ(told, 0);

    // Shown afterwards, it does not try again.
    unshown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&unshown));
    handleEventsFor(50);
    EXPECT_EQ(told, 0);

    // Gone before its turn, it never tells either.
    QWidget shown;
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    delete new WindowReader([&](QWidget*) { ++told; }, &shown);
    handleEventsFor(50);
    EXPECT_EQ(told, 0);
}
