// The Settings section as the user meets it: keys and clicks on real widgets on the X server.
#include "AppStateFixture.h"

#include "Brevitor/Settings/SettingsView.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/WebLinks.h"

#include "Brevitor/Platform/RecordingDesktop.h"
#include "Brevitor/Screenshots.h"
#include "support/EventWait.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QUrlQuery>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

// A combination held on the root window by another X client, for as long as it lives.
class HeldCombination {
public:
    // The combination counts as held only when the server confirmed the grab, so a test must check
    // held() before relying on it. A failure at any step leaves the object in a state the
    // destructor can still clean up.
    HeldCombination(std::uint32_t keysym, std::uint16_t modifiers)
        : connection_(xcb_connect(nullptr, nullptr))
        , modifiers_(modifiers)
    {
        // xcb_connect gives back a connection object even when it fails, so the error has to be
        // asked for. The object must still be disconnected, which the destructor does.
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection_);
        // The keycodes come in an allocated list that the caller frees. One keysym may sit on
        // several keys; the first is taken. With no such key code_ stays 0.
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            code_ = codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        // The checked form keeps the server's error for xcb_request_check, which waits for the
        // answer. An X key grab fails when another client already has the same key and modifiers
        // on that window; that conflict is what this class brings about for the program.
        const auto cookie
            = xcb_grab_key_checked(connection_, 1, root_, modifiers_, code_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
        // Code 0 is no real key, so it counts as not held whatever the server answered.
        held_ = code_ != 0 && error == nullptr;
        std::free(error);
    }
    ~HeldCombination()
    {
        if (held_) xcb_ungrab_key(connection_, code_, root_, modifiers_);
        // Asking for a reply sends the buffered ungrab and waits until the server has dealt with
        // it, so the combination is free once the destructor returns. The reply itself is not
        // used; freeing null is harmless when the connection had failed.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        xcb_disconnect(connection_);
    }
    // A copy would ungrab and disconnect the same connection a second time.
    HeldCombination(const HeldCombination&) = delete;
    HeldCombination& operator=(const HeldCombination&) = delete;

    bool held() const { return held_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_keycode_t code_ = 0;
    std::uint16_t modifiers_;
    bool held_ = false;
};

// Picks a row of a picker as the user does: the list opened, the row moved to with the arrow
// keys, and Return.
void pickRow(QComboBox* picker, int row)
{
    // The list opens on the current row, so Home first makes the count start from row 0: for row 3
    // that is Home, three times Down, then Return. A failed ASSERT here leaves only this helper,
    // and the calling test goes on.
    picker->showPopup();
    auto* list = picker->view();
    ASSERT_TRUE(handleEventsUntil([&] { return list->isVisible(); }));
    QTest::keyClick(list, Qt::Key_Home);
    for (int step = 0; step < row; ++step)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Return);
    // The choice is complete once the list has closed; checks made earlier could still see the old
    // row.
    ASSERT_TRUE(handleEventsUntil([&] { return !list->isVisible(); }));
}

// A click on a toggle's box, at its left end.
void clickToggle(QCheckBox* toggle) { QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2)); }

// The view refers to the state, so a test calls make() before show(). As a member of this class
// the view is destroyed before the members of the base fixture.
class SettingsViewTest : public AppStateTest {
protected:
    SettingsView& show()
    {
        view = std::make_unique<SettingsView>(*state);
        view->resize(720, 900);
        view->show();
        view->activateWindow();
        // Keyboard focus needs an active window: without it the key presses and the Tab walk would
        // have no focused widget. This is an EXPECT because ASSERT can't be used in a function
        // that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return *view;
    }

    std::unique_ptr<SettingsView> view;
};

} // namespace

TEST_F(SettingsViewTest, ACombinationAnotherClientHoldsTurnsTheFooterIntoTheWarningAndOffBringsTheTextBack)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs the X server";
    const HeldCombination ctrlShiftS(0x0073, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    // Without the grab the program would get the combination itself, and the warning below would
    // have no cause.
    ASSERT_TRUE(ctrlShiftS.held());
    hotKeys = nullptr; // the X server's key grabs
    make();
    auto& settings = show();
    ASSERT_TRUE(state->hotKeyRegistered());
    EXPECT_TRUE(settings.shortcutsFooter()->isVisible());
    EXPECT_FALSE(settings.shortcutsWarning()->isVisible());
    EXPECT_EQ(settings.shortcutsFooter()->text(), SettingsView::shortcutsFooterText);

    // The pickers read the Linux way.
    QStringList rows;
    for (int row = 0; row < settings.hotKeyPicker()->count(); ++row)
        rows << settings.hotKeyPicker()->itemText(row);
    EXPECT_EQ(rows, (QStringList {"Off", "Ctrl+Alt+Super+S", "Ctrl+Alt+S", "Ctrl+Shift+S"}));

    // Row 3 is Ctrl+Shift+S, the combination held above. The choice is stored although registering
    // it fails: the setting says what the user wants, hotKeyRegistered() whether it works.
    pickRow(settings.hotKeyPicker(), 3);
    EXPECT_EQ(state->settings().hotKey(), HotKeyChoice(HotKeyChoice::controlShiftS));
    EXPECT_EQ(AppSettings(*defaults).hotKey(), HotKeyChoice(HotKeyChoice::controlShiftS)) << "not written through";
    EXPECT_FALSE(state->hotKeyRegistered());
    EXPECT_FALSE(settings.shortcutsFooter()->isVisible());
    ASSERT_TRUE(settings.shortcutsWarning()->isVisible());
    EXPECT_EQ(settings.shortcutsWarning()->accessibleName(), SettingsView::shortcutWarningText);
    const auto* warningText = settings.shortcutsWarning()->findChild<QLabel*>();
    ASSERT_TRUE(warningText);
    EXPECT_EQ(warningText->text(), SettingsView::shortcutWarningText);
    EXPECT_EQ(warningText->palette().color(QPalette::WindowText), Brand::warning(settings.palette()));

    pickRow(settings.hotKeyPicker(), 0);
    EXPECT_EQ(state->settings().hotKey(), HotKeyChoice(HotKeyChoice::off));
    // Off leaves nothing to register, and that counts as registered, so the warning goes.
    EXPECT_TRUE(state->hotKeyRegistered());
    EXPECT_TRUE(settings.shortcutsFooter()->isVisible());
    EXPECT_FALSE(settings.shortcutsWarning()->isVisible());
}

TEST_F(SettingsViewTest, OnlyARealChangeOfAShortcutRegistersIt)
{
    make();
    auto& settings = show();
    struct Case {
        const char* name;
        QComboBox* picker;
        int selected;
        int other;
        std::function<QString()> stored;
    };
    // `selected` is the row each picker starts on and `other` a different one. `stored` is a
    // function so that the setting is read afresh at each call.
    const std::vector<Case> cases {
        {"record", settings.hotKeyPicker(), 1, 2, [&] { return state->settings().hotKey().rawValue(); }},
        {"quit", settings.quitKeyPicker(), 0, 3, [&] { return state->settings().quitHotKey().rawValue(); }},
    };
    for (const auto& [name, picker, selected, other, stored] : cases) {
        ASSERT_EQ(picker->currentIndex(), selected) << name;
        const QString before = stored();
        // The fake's `next` goes up by one with each registration, so comparing it before and
        // after shows how many were made.
        const auto attempts = hotKeys->next;
        // A combo box reports an activation even when the chosen row is the current one, so the
        // view has to notice that nothing changed.
        pickRow(picker, selected);
        EXPECT_EQ(hotKeys->next, attempts) << name << ": the row already chosen was registered again";
        EXPECT_EQ(stored(), before) << name;

        pickRow(picker, other);
        EXPECT_EQ(hotKeys->next, attempts + 1) << name;
        EXPECT_EQ(stored(), picker->itemData(other).toString()) << name;
    }
    // A choice made elsewhere shows at once, and registers nothing here.
    const auto attempts = hotKeys->next;
    // The loop left this picker on row 2, so Off is a real change for it to follow.
    state->settings().setHotKey(HotKeyChoice(HotKeyChoice::off));
    EXPECT_EQ(settings.hotKeyPicker()->currentText(), "Off");
    EXPECT_EQ(hotKeys->next, attempts);
}

TEST_F(SettingsViewTest, TheGreyedDownloadToggleKeepsItsValueAndCheckNowStaysDisabled)
{
    make();
    auto& settings = show();
    auto* checks = settings.checksToggle();
    auto* downloads = settings.downloadsToggle();
    ASSERT_TRUE(checks->isChecked());
    ASSERT_TRUE(downloads->isEnabled());
    // Downloads are switched on first, so that the greyed toggle has a ticked value to lose.
    clickToggle(downloads);
    ASSERT_TRUE(state->updates().automaticallyDownloads());

    clickToggle(checks);
    EXPECT_FALSE(state->updates().automaticallyChecks());
    EXPECT_FALSE(downloads->isEnabled());
    EXPECT_TRUE(downloads->isChecked());
    clickToggle(downloads);
    EXPECT_TRUE(state->updates().automaticallyDownloads()) << "a greyed toggle took a click";

    clickToggle(checks);
    EXPECT_TRUE(downloads->isEnabled());
    EXPECT_TRUE(downloads->isChecked());
    EXPECT_FALSE(settings.checkNowButton()->isEnabled());
}

TEST_F(SettingsViewTest, TheTogglesWriteThroughAtOnceAndFollowChangesMadeElsewhere)
{
    make();
    auto& settings = show();
    struct Case {
        const char* name;
        QCheckBox* toggle;
        std::function<bool(const AppSettings&)> read;
        std::function<void(AppSettings&, bool)> write;
    };
    // The member functions are called through std::function with the settings object as first
    // argument, so one loop serves the three toggles.
    const std::vector<Case> cases {
        {"video area", settings.videoAreaToggle(), &AppSettings::usesVideoArea, &AppSettings::setUsesVideoArea},
        {"pictures", settings.picturesToggle(), &AppSettings::keepsPictures, &AppSettings::setKeepsPictures},
        {"reports", settings.reportsToggle(), &AppSettings::sendsReports, &AppSettings::setSendsReports},
    };
    for (const auto& [name, toggle, read, write] : cases) {
        // Starting from the value found keeps the test independent of each setting's default.
        const bool before = read(state->settings());
        EXPECT_EQ(toggle->isChecked(), before) << name;
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_Space);
        EXPECT_EQ(read(state->settings()), !before) << name;
        // The file as a later launch reads it.
        EXPECT_EQ(read(AppSettings(*defaults)), !before) << name;

        // Written past the widget, on the settings the view shows; this also puts the old value
        // back.
        write(state->settings(), before);
        EXPECT_EQ(toggle->isChecked(), before) << name;
    }
}

TEST_F(SettingsViewTest, TabWalksTheControlsInOrderAndEachHasItsName)
{
    make();
    auto& settings = show();
    settings.hotKeyPicker()->setFocus();
    QStringList names;
    // The walk ends when Tab comes back to a name already seen: ten names are gathered, and the
    // eleventh pass finds the first again. The limit of 12 only stops a walk that doesn't come
    // round. Two controls sharing a name would end it early and fail the comparison.
    for (int presses = 0; presses < 12; ++presses) {
        auto* focused = QApplication::focusWidget();
        if (!focused || names.contains(focused->accessibleName())) break;
        names << focused->accessibleName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(names.join(" | ").toStdString(),
        "Start or stop recording | Quit Glanceway | Check for updates automatically | "
        "Download and install updates automatically | Use only the part where video plays | "
        "Keep pictures of slides and screens in notes | Send crash and error reports | Website | "
        "Privacy policy | Questions or problems?");
    // The disabled button and the version are named too.
    EXPECT_EQ(settings.checkNowButton()->accessibleName(), "Latest version?");
    EXPECT_EQ(settings.versionLabel()->accessibleName(), SettingsView::version());
    EXPECT_EQ(settings.versionLabel()->accessibleDescription(), "Glanceway");
    for (const auto* toggle : settings.findChildren<QCheckBox*>())
        EXPECT_NE(toggle->text(), "Show in menu bar") << "a switch that would switch nothing";
}

TEST_F(SettingsViewTest, TheFormIsCentredAtMostItsWidthAndTheAboutRowsOpenWhatTheyShow)
{
    make();
    auto& settings = show();
    const QWidget* form = settings.form();
    EXPECT_EQ(form->width(), SettingsView::formWidth);
    const int left = form->mapTo(&settings, QPoint(0, 0)).x();
    // What remains of the viewport to the right of the form. With a viewport of 720 and a form of
    // 500 at 110, it is 720 - 110 - 500 = 110, equal to the left. Two pixels of difference are
    // allowed for rounding.
    const int right = settings.viewport()->width() - left - form->width();
    EXPECT_LE(std::abs(left - right), 2);

    EXPECT_EQ(settings.websiteLink()->text(), "glanceway.app");
    EXPECT_EQ(settings.privacyLink()->text(), "glanceway.app/privacy");
    RecordingDesktop desktop;
    QTest::mouseClick(settings.websiteLink(), Qt::LeftButton);
    QTest::mouseClick(settings.privacyLink(), Qt::LeftButton);
    settings.contactButton()->setFocus();
    QTest::keyClick(settings.contactButton(), Qt::Key_Space);
    // An ASSERT, as the lines below index the three entries.
    ASSERT_EQ(desktop.opened().size(), 3u);
    EXPECT_EQ(desktop.opened()[0], QUrl("https://glanceway.app"));
    EXPECT_EQ(desktop.opened()[1], QUrl("https://glanceway.app/privacy"));
    EXPECT_EQ(desktop.opened()[2].scheme(), "mailto");
    EXPECT_EQ(QUrlQuery(desktop.opened()[2]).queryItemValue("subject"), "Glanceway");
}

TEST(SettingsView, TheVersionHasAnEnDashForWhatTheBuildLeftOut)
{
    struct Case {
        std::optional<std::string> shortVersion, build;
        const char* shown;
    };
    // Each part is replaced on its own, so the four pairs cover both given, either missing and
    // both missing.
    for (const auto& [shortVersion, build, shown] :
        std::vector<Case> {{"1.4", "212", "Version 1.4 (212)"}, {"1.4", std::nullopt, "Version 1.4 (–)"},
            {std::nullopt, "7", "Version – (7)"}, {std::nullopt, std::nullopt, "Version – (–)"}})
        EXPECT_EQ(SettingsView::version(shortVersion, build), QString::fromUtf8(shown));
}

TEST_F(SettingsViewTest, Screenshots)
{
    const std::array<std::pair<const char*, bool>, 2> footers {{{"", false}, {"-warning", true}}};
    for (const auto& [suffix, taken] : footers) {
        // The taken combinations are set before make(), so that the state meets the conflict when
        // it starts. The views of the round before are locals and already gone when the state is
        // made anew.
        hotKeys->taken.clear();
        if (taken) hotKeys->taken.insert({1, ModifierBits::control | ModifierBits::option | ModifierBits::command});
        make();
        for (const auto& [name, palette] : looks()) {
            // Declared before the view, so the palette is in place while the view is built and
            // outlives it.
            const PaletteForTest look(palette);
            SettingsView settings(*state);
            settings.resize(720, 1000);
            settings.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
            EXPECT_EQ(settings.shortcutsWarning()->isVisible(), taken);
            // The suffix keeps the two rounds apart: "settings-" and the look's name, then
            // "settings-warning-" and the look's name.
            EXPECT_TRUE(saveScreenshot(settings, QStringLiteral("settings%1-").arg(suffix) + name));
        }
    }
}
