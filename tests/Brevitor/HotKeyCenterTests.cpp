/*
 * Tests the two hot key slots, record and quit, first over a scripted system and then over real
 * X11 key grabs. The scripted test calls the installed handler with identifiers and inspects what
 * is registered. The others send key presses with the xdotool program and run events until a
 * counter moves, so they need an X server and that program. They cover lock keys, held keys and
 * combinations that another client has grabbed.
 */
#include "Brevitor/Platform/HotKeys/XcbHotKeyGrabber.h"
#include "Brevitor/Shell/HotKeyCenter.h"

#include "support/ChildProcess.h"
#include "support/EventWait.h"
#include "support/ForeignKeyGrab.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Testing::runProgram;

namespace {

// The system side of hot keys, scripted: refuses the combinations it is told are taken.
class FakeHotKeys : public HotKeyGrabbing {
public:
    // Keeps the handler so that a test can play a key press by calling press() with an identifier,
    // and counts how often one is installed.
    void installHandler(std::function<void(std::uint32_t)> onPress) override
    {
        ++handlers;
        press = std::move(onPress);
    }
    // Hands out a new reference for each accepted combination, starting at 1, and remembers which
    // identifier it stands for. A refused one leaves no entry in the map.
    std::optional<Reference> registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, std::uint32_t identifier) override
    {
        if (taken.contains({keyCode, modifiers})) return std::nullopt;
        registered[next] = identifier;
        return next++;
    }
    void unregisterHotKey(Reference reference) override { registered.erase(reference); }

    int handlers = 0;
    std::function<void(std::uint32_t)> press;
    // Key code and modifiers, in that order, of the combinations to refuse.
    std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
    // What is held at the moment, by reference. Unregistering erases the entry, so the size is the
    // number of live combinations.
    std::map<Reference, std::uint32_t> registered;
    Reference next = 1;
};

// Returns nothing because ASSERT_EQ needs a void function. A failure leaves this helper alone; the
// calling test records it and goes on.
void xdotool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "xdotool");
    ASSERT_EQ(runProgram(arguments), 0) << "xdotool failed";
}

} // namespace

TEST(HotKeyCenter, SlotsOverAScriptedSystem)
{
    // Shared, so the test can still reach the fake after handing it to the center.
    auto system = std::make_shared<FakeHotKeys>();
    HotKeyCenter center(system);
    int records = 0, quits = 0;

    // Both off: nothing registered and no handler.
    EXPECT_TRUE(center.registerShortcut(HotKeyChoice(HotKeyChoice::off), HotKeyCenter::Slot::record, [&] { ++records; }));
    EXPECT_TRUE(center.registerShortcut(QuitKeyChoice(QuitKeyChoice::off), HotKeyCenter::Slot::quit, [&] { ++quits; }));
    EXPECT_FALSE(center.hasHandler());
    EXPECT_EQ(system->handlers, 0);

    // Both set: one handler serves both; identifiers 1 and 2.
    EXPECT_TRUE(center.registerShortcut(HotKeyChoice(HotKeyChoice::controlShiftS), HotKeyCenter::Slot::record, [&] { ++records; }));
    EXPECT_TRUE(center.registerShortcut(QuitKeyChoice(QuitKeyChoice::controlShiftQ), HotKeyCenter::Slot::quit, [&] { ++quits; }));
    // Two registrations, yet one handler: it tells the slots apart by identifier. Identifier 3
    // belongs to neither slot, so pressing it changes no counter.
    EXPECT_EQ(system->handlers, 1);
    system->press(1);
    system->press(2);
    system->press(3);
    EXPECT_EQ(records, 1);
    EXPECT_EQ(quits, 1);

    // Off unregisters the previous combination and returns true.
    EXPECT_TRUE(center.registerShortcut(QuitKeyChoice(QuitKeyChoice::off), HotKeyCenter::Slot::quit, [&] { ++quits; }));
    EXPECT_FALSE(center.holds(HotKeyCenter::Slot::quit));
    EXPECT_EQ(system->registered.size(), 1u);

    // A taken combination: false, and the slot's previous one is gone.
    system->taken.insert({1, 0x1900});
    // This choice asks for the pair just marked as taken. The slot's earlier combination is given
    // up even though the new one fails, so nothing stays registered; quit was already off.
    EXPECT_FALSE(center.registerShortcut(HotKeyChoice(HotKeyChoice::controlOptionCommandS), HotKeyCenter::Slot::record, [] {}));
    EXPECT_FALSE(center.holds(HotKeyCenter::Slot::record));
    EXPECT_TRUE(system->registered.empty());
    EXPECT_TRUE(center.registerShortcut(HotKeyChoice(HotKeyChoice::controlOptionS), HotKeyCenter::Slot::record, [] {}));
    EXPECT_TRUE(center.holds(HotKeyCenter::Slot::record));
}

class XcbHotKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        grabber = std::make_shared<XcbHotKeyGrabber>();
        center = std::make_unique<HotKeyCenter>(grabber);
    }

    // Takes the counter by reference, because the hot key's action raises it while events are
    // handled. A count above the expected one passes too, so tests compare the exact number
    // afterwards.
    bool fires(int& counter, int expected)
    {
        return handleEventsUntil([&] { return counter >= expected; });
    }

    std::shared_ptr<XcbHotKeyGrabber> grabber;
    std::unique_ptr<HotKeyCenter> center;
};

TEST_F(XcbHotKeys, RecordAndQuitFireAlsoWithTheLockKeysOn)
{
    int records = 0, quits = 0;
    ASSERT_TRUE(center->registerShortcut(HotKeyChoice(HotKeyChoice::controlOptionCommandS), HotKeyCenter::Slot::record,
        [&] { ++records; }));
    ASSERT_TRUE(center->registerShortcut(QuitKeyChoice(QuitKeyChoice::controlShiftQ), HotKeyCenter::Slot::quit, [&] { ++quits; }));
    // Both slots share one event filter.
    EXPECT_EQ(grabber->installedFilters(), 1);

    xdotool({"key", "ctrl+alt+super+s"});
    EXPECT_TRUE(fires(records, 1));
    xdotool({"key", "ctrl+shift+q"});
    EXPECT_TRUE(fires(quits, 1));

    // X11 matches a grab against the exact modifier state, and a lock key that is on is part of
    // that state. A grab of the plain combination alone would miss these presses.
    for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
        SCOPED_TRACE(lock);
        xdotool({"key", lock});
        xdotool({"key", "ctrl+alt+super+s"});
        EXPECT_TRUE(fires(records, records + 1));
        // A second press switches the lock off again, so the next round and later tests start
        // without it.
        xdotool({"key", lock});
    }
    // One press without locks and one under each of the two locks.
    EXPECT_EQ(records, 3);
    EXPECT_EQ(quits, 1);

    // Other keys, and the combination without one of its modifiers, do nothing.
    xdotool({"key", "ctrl+alt+s", "ctrl+shift+w"});
    // There is no event to wait for when nothing should happen, so events run for a fixed time
    // before the count is checked.
    handleEventsFor(300);
    EXPECT_EQ(records, 3);

    center->unregister(HotKeyCenter::Slot::record);
    xdotool({"key", "ctrl+alt+super+s"});
    handleEventsFor(300);
    EXPECT_EQ(records, 3);
}

TEST_F(XcbHotKeys, AHeldKeyFiresOnce)
{
    int records = 0;
    ASSERT_TRUE(center->registerShortcut(HotKeyChoice(HotKeyChoice::controlShiftS), HotKeyCenter::Slot::record, [&] { ++records; }));
    // Repeated presses without a release, as a held key gives.
    xdotool({"keydown", "ctrl+shift+s", "keydown", "s", "keydown", "s", "keyup", "ctrl+shift+s"});
    EXPECT_TRUE(fires(records, 1));
    // Gives a repeat that arrives late the chance to be counted; fires() returned at the first
    // one.
    handleEventsFor(300);
    EXPECT_EQ(records, 1);
    // The key was released in between, so this is a new press and has to fire again.
    xdotool({"key", "ctrl+shift+s"});
    EXPECT_TRUE(fires(records, 2));
}

TEST_F(XcbHotKeys, ACombinationHeldByAnotherClientIsRefused)
{
    ForeignKeyGrab other(0x0073, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT); // s
    // Without the foreign grab in place, the refusal below would prove nothing.
    ASSERT_TRUE(other.isHeld());

    // The X server refuses a grab of a key and modifiers that another client already holds.
    EXPECT_FALSE(center->registerShortcut(HotKeyChoice(HotKeyChoice::controlShiftS), HotKeyCenter::Slot::record, [] {}));
    EXPECT_FALSE(center->holds(HotKeyCenter::Slot::record));
    EXPECT_TRUE(center->registerShortcut(HotKeyChoice(HotKeyChoice::controlOptionS), HotKeyCenter::Slot::record, [] {}));
    other.release();

    // The refused attempt let go of every lock variant it had taken: the combination is free now.
    EXPECT_TRUE(center->registerShortcut(HotKeyChoice(HotKeyChoice::controlShiftS), HotKeyCenter::Slot::record, [] {}));
}
