/*
 * Builds a TabChooser over the fixture's record model and checks it in both directions. State
 * pushed into the model, such as tabs, a refusal or a chosen tab, is read back from the widget's
 * menu, caption and hint, while key presses and a click on the refresh button are read back from
 * the model. The fixture first gives the model a picked browser window and the ready phase, so a
 * test only adds the tabs it needs, before or after it builds the chooser.
 */
#include "Brevitor/Record/TabChooser.h"
#include "BrevitorKit/Capture/BrowserWindow.h"
#include "BrevitorKit/Capture/ContentFilter.h"
#include "RecordWidgetsFixture.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::BrowserTab;
using BrevitorKit::BrowserTabs::Browser;

namespace {

// Both captions are compared whole, so a change of wording in the widget has to be made here too.
const std::string anyCaption = "The screen follows whichever tab is showing. Sound comes from all of Chrome.";
const std::string watchingCaption = "Watching pauses while another tab is showing. Sound comes from all of "
                                    "Chrome, so mute other tabs that play sound.";

} // namespace

class TabChooserTest : public RecordWidgetsTest {
protected:
    TabChooserTest()
    {
        // The picked window's class is the name the browser below is looked up by, so the pick and
        // the browser agree.
        auto pick = std::make_shared<BrevitorKit::ContentFilter>();
        pick->style = BrevitorKit::ContentFilter::Style::window;
        pick->includedWindows.push_back({BrevitorKit::Rect {10, 20, 1280, 800}, "Lecture", "Google-chrome", 77});
        probe.setFilter(pick);
        // Members are initialised before this body runs, so the browser is already set although it
        // is declared further down.
        probe.setBrowser(browser);
        probe.setPhase(Phase::ready);
    }

    // The menu's entries as shown; a divider reads "—".
    static std::vector<std::string> entries(const QComboBox& menu)
    {
        std::vector<std::string> shown;
        for (int index = 0; index < menu.count(); ++index) {
            // Qt marks a combo box separator by this accessible description. Going by the text
            // alone, a divider would look like an entry without a title.
            const bool divider = menu.itemData(index, Qt::AccessibleDescriptionRole).toString() == "separator";
            shown.push_back(divider ? "—" : menu.itemText(index).toStdString());
        }
        return shown;
    }

    const Browser browser = *BrevitorKit::BrowserTabs::browser("Google-chrome");
    // The second tab has no title, so its row has to fall back to the address. In the menu, tab i
    // sits at row i + 2, after the "any tab" entry and the divider.
    const std::vector<BrowserTab> tabs {{"7", "Lecture 4", "https://example.org/7"},
        {"9", "", "https://example.org/untitled"}, {"12", "Notes", "https://example.org/12"}};
};

TEST_F(TabChooserTest, ShowsOneOfTheHintThePickerOrNothing)
{
    TabChooser chooser(model, browser);
    chooser.resize(480, 80);
    // A child counts as visible only while its parents are shown, so the chooser must be on screen
    // before the checks below mean anything.
    present(chooser);
    EXPECT_FALSE(chooser.permissionHint()->isVisible()) << "no tabs and nothing refused: nothing shows";
    EXPECT_FALSE(chooser.picker()->isVisible());
    EXPECT_FALSE(chooser.caption()->isVisible());

    probe.setTabs(tabs);
    EXPECT_TRUE(chooser.picker()->isVisible());
    EXPECT_TRUE(chooser.caption()->isVisible());

    // The tabs set above are not taken back here, so list and refusal compete.
    probe.setTabsNotAllowed(true);
    EXPECT_TRUE(chooser.permissionHint()->isVisible()) << "the refusal wins over a list of tabs";
    EXPECT_EQ(chooser.permissionHint()->text().toStdString(),
        "To record just one tab, let Glanceway see " + browser.name + "'s tabs.");
    EXPECT_FALSE(chooser.picker()->isVisible());
    EXPECT_FALSE(chooser.caption()->isVisible());
    // Searches every button by its text, so the check also holds when no such button was built at
    // all.
    for (const auto* button : chooser.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->isVisible() && button->text() == "Open Settings")
            << "the settings pane cannot be opened on this system";
    }
}

TEST_F(TabChooserTest, TheMenuListsAnyTabThenEachTabByTitleOrAddress)
{
    probe.setTabs(tabs);
    // Built after the tabs were set, so it must read the model's present state and not just later
    // changes.
    const TabChooser chooser(model, browser);
    EXPECT_EQ(entries(*chooser.menu()),
        (std::vector<std::string> {
            "Any tab in this window", "—", "Lecture 4", "https://example.org/untitled", "Notes"}));
    EXPECT_EQ(chooser.menu()->currentIndex(), 0);
    EXPECT_EQ(chooser.caption()->text().toStdString(), anyCaption);
    EXPECT_LE(chooser.menu()->maximumWidth(), 420);
    EXPECT_EQ(accessibleText(chooser.refreshButton(), QAccessible::Name), "Refresh tabs");
    EXPECT_EQ(chooser.refreshButton()->toolTip(), "List this window's tabs again");

    // The model's chosen tab shows as the menu's choice.
    model.setChosenTab(tabs[2]);
    EXPECT_EQ(chooser.menu()->currentText(), "Notes");
    EXPECT_EQ(chooser.caption()->text().toStdString(), watchingCaption);
    // A tab the list no longer holds (a refresh keeps the choice) is not shown as another one.
    model.setChosenTab(BrowserTab {"99", "Gone", "https://example.org/99"});
    // -1 is Qt's "no current entry". Falling back to row 0 would claim that any tab is recorded
    // while the model still holds a choice.
    EXPECT_EQ(chooser.menu()->currentIndex(), -1);
    EXPECT_EQ(chooser.caption()->text().toStdString(), watchingCaption);
}

TEST_F(TabChooserTest, ChoosingATabAndThenAnyTabSwitchesTheCaption)
{
    probe.setTabs(tabs);
    QWidget window;
    auto* chooser = new TabChooser(model, browser, &window);
    // Leaves 20 pixels around the chooser: 520 + 2 * 20 is the window's width of 560.
    window.resize(560, chooser->sizeHint().height() + 40);
    chooser->setGeometry(20, 20, 520, chooser->sizeHint().height());
    activate(window);
    chooser->menu()->setFocus(Qt::TabFocusReason);

    // The arrow keys skip the divider.
    QTest::keyClick(chooser->menu(), Qt::Key_Down);
    // One press goes from row 0 to row 2, which is the first tab; stopping at the divider in row 1
    // would leave no tab chosen.
    ASSERT_EQ(model.chosenTab(), tabs[0]);
    EXPECT_EQ(chooser->caption()->text().toStdString(), watchingCaption);

    // Home jumps to row 0, which the model must hold as no choice, not as a tab of that name.
    QTest::keyClick(chooser->menu(), Qt::Key_Home);
    EXPECT_EQ(chooser->menu()->currentText(), "Any tab in this window");
    EXPECT_FALSE(model.chosenTab().has_value());
    EXPECT_EQ(chooser->caption()->text().toStdString(), anyCaption);
}

TEST_F(TabChooserTest, RefreshListsTheWindowsTabsAgainAndKeepsTheChoice)
{
    probe.setTabs(tabs);
    model.setChosenTab(tabs[0]);
    // Tab 7 comes back under a new title, 9 and 12 are gone and 15 is new. The choice can survive
    // only if it is matched without the title.
    const std::vector<BrowserTab> fresh {
        {"7", "Lecture 4 (live)", "https://example.org/7"}, {"15", "Slides", "https://example.org/15"}};
    int lookUps = 0;
    model.lookUpTabs
        = [&, fresh](const Browser&, const BrevitorKit::Rect&, const std::optional<std::string>&, std::stop_token) {
              ++lookUps;
              BrevitorKit::BrowserWindow window;
              window.id = "41";
              window.tabs = fresh;
              // The window shows tab 15 while 7 is chosen; the refresh must not move the choice to
              // the showing tab.
              window.showing = "15";
              return BrowserTabAccess::Lookup::found(window);
          };
    QWidget window;
    auto* chooser = new TabChooser(model, browser, &window);
    window.resize(560, chooser->sizeHint().height() + 40);
    chooser->setGeometry(20, 20, 520, chooser->sizeHint().height());
    present(window);

    QTest::mouseClick(chooser->refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(handleEventsUntil([&] { return model.tabs() == fresh; }));
    // One click makes one look-up in all, so showing the chooser must not have made another.
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(entries(*chooser->menu()),
        (std::vector<std::string> {"Any tab in this window", "—", "Lecture 4 (live)", "Slides"}));
    EXPECT_EQ(chooser->menu()->currentText(), "Lecture 4 (live)");
}

TEST_F(TabChooserTest, TitlesOfAnyLengthOrScriptStayWholeCharacters)
{
    // Four letters of two bytes and a space, 800 times: 7200 bytes but 4000 characters, so a cut
    // by bytes could split a letter.
    std::string huge;
    for (int word = 0; word < 800; ++word)
        huge += "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d "; // a right-to-left word
    // The second title holds a right-to-left mark, markup and a lone lead byte at its end. The
    // third tab puts the long text in the address instead.
    const std::vector<BrowserTab> odd {{"1", huge, "https://example.org/1"},
        {"2", "caf\xc3\xa9 \xe2\x80\x8f<i>x</i> \xc3", "https://example.org/2"}, {"3", "", std::string(5000, 'a')}};
    probe.setTabs(odd);
    QWidget window;
    auto* chooser = new TabChooser(model, browser, &window);
    window.resize(560, chooser->sizeHint().height() + 40);
    chooser->setGeometry(20, 20, 520, chooser->sizeHint().height());
    present(window);
    EXPECT_LE(chooser->menu()->width(), 420);
    EXPECT_EQ(chooser->menu()->itemText(3), QStringLiteral("caf\u00e9 \u200f<i>x</i> \ufffd"))
        << "markup stays text; a broken sequence becomes one replacement character";
    // The limit is on the menu's width, not on its text: all 5000 characters stay in the entry.
    EXPECT_EQ(chooser->menu()->itemText(4).size(), 5000);
    EXPECT_TRUE(chooser->menu()->itemText(2).startsWith(QStringLiteral("\u05e9\u05dc\u05d5\u05dd \u05e9")));
}
