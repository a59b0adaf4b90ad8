/*
 * Checks the path from a browser's identifier to the tabs of the window the user picked. An
 * identifier leads to a browser, whose family decides the wording of the AppleScript that lists
 * its windows and tabs. The listing is text: records end with one control character and their
 * fields are parted by another, and parseWindows turns it into windows that own their tabs.
 * Finally, match picks one of those windows by its frame and title. No script is run here; the
 * tests compare script text and feed the parser listings they build themselves.
 */
#include "BrevitorKit/Capture/BrowserTabs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace BrevitorKit;
using BrowserTabs::Browser;
using BrowserTabs::Family;

namespace {

// Characters 31 and 30, the same two that the listing script sets as US and RS. Builder and script
// must agree, or the parser would be tested on a form the script does not produce.
const std::string US = "\x1f";
const std::string RS = "\x1e";

// Builds one record of a listing: the fields with a separator between them and a terminator after
// the last. Empty fields keep their separators, so the parser sees the same number of fields as
// given here.
std::string record(const std::vector<std::string>& fields)
{
    std::string text;
    for (std::size_t index = 0; index < fields.size(); ++index)
        text += (index ? US : "") + fields[index];
    return text + RS;
}

// Splits at line feeds and keeps empty lines. Text that ends with a line feed gives an empty last
// entry, so a stray one at the end of a script makes the comparison fail.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    lines.push_back(text.substr(start));
    return lines;
}

// Makes a window with neither tabs nor a showing tab, as matching looks at the bounds and the
// name. The bounds are the left, top, right and bottom edges, not a width and height.
BrowserWindow window(std::string id, BrowserWindow::Bounds bounds, std::string name = {})
{
    return {std::move(id), bounds, std::move(name), {}, std::nullopt};
}

// One browser of each family, because the scripts differ by family in how a tab is named: Safari's
// by index, Chrome's by id.
const Browser safari {"com.apple.Safari", "Safari", Family::safari};
const Browser chrome {"com.google.Chrome", "Chrome", Family::chromium};

} // namespace

TEST(BrowserTabs, SupportsNineBrowsersInLookUpOrder)
{
    const std::vector<Browser> expected = {
        {"com.apple.Safari", "Safari", Family::safari},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview", Family::safari},
        {"com.google.Chrome", "Chrome", Family::chromium},
        {"com.google.Chrome.beta", "Chrome Beta", Family::chromium},
        {"com.google.Chrome.canary", "Chrome Canary", Family::chromium},
        {"com.brave.Browser", "Brave", Family::chromium},
        {"com.microsoft.edgemac", "Edge", Family::chromium},
        {"company.thebrowser.Browser", "Arc", Family::chromium},
        {"com.vivaldi.Vivaldi", "Vivaldi", Family::chromium},
    };
    // Comparing whole vectors checks the order too, not just which browsers are present.
    EXPECT_EQ(BrowserTabs::supported(), expected);
}

TEST(BrowserTabs, FindsABrowserByItsExactIdentifierOrLinuxWindowClass)
{
    struct Case {
        std::optional<std::string_view> identifier;
        std::optional<std::string> name;
    };
    // The identifier is either a bundle ID or the class of a Linux window, and both are compared
    // exactly, letter case included. A missing or empty identifier finds nothing.
    const std::vector<Case> cases = {
        {"com.apple.Safari", "Safari"},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview"},
        {"company.thebrowser.Browser", "Arc"},
        {"com.google.chrome", std::nullopt},
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"org.mozilla.firefox", std::nullopt},
        {"Google-chrome", "Chrome"},
        {"Google-chrome-beta", "Chrome Beta"},
        {"Brave-browser", "Brave"},
        {"Microsoft-edge", "Edge"},
        {"Vivaldi-stable", "Vivaldi"},
        // The class alone counts, in its own letter case; the instance name is lower case.
        {"google-chrome", std::nullopt},
        {"Google-Chrome", std::nullopt},
        {"brave-browser", std::nullopt},
        {"Chromium", std::nullopt},
    };
    for (const auto& test : cases) {
        const auto found = BrowserTabs::browser(test.identifier);
        // Reducing the result to an optional name lets a browser that was not found compare equal
        // to a case without a name.
        EXPECT_EQ(found ? std::optional(found->name) : std::nullopt, test.name) << test.identifier.value_or("(none)");
    }
    // Compares the whole browser, so a window class must lead to the entry with the bundle ID, not
    // to a separate one of the same name.
    EXPECT_EQ(BrowserTabs::browser(std::string_view("Google-chrome")),
        BrowserTabs::browser(std::string_view("com.google.Chrome")));
}

TEST(BrowserTabs, ListingScriptOfEachFamilyLineByLine)
{
    struct Case {
        Browser browser;
        std::string window;
        std::string tab;
    };
    // A window record has eight fields: the kind, the id, four bounds, the showing tab and the
    // name. A tab record has four. The free text comes last in both, which lets the parser join
    // the surplus fields when that text contains a separator.
    const std::vector<Case> cases = {
        {safari,
            "(id of w) & US & b1 & US & b2 & US & b3 & US & b4 & US & (index of current tab of w) & US & (name of w)",
            "(index of t) & US & (name of t) & US & (URL of t)"},
        {chrome, "(id of w) & US & b1 & US & b2 & US & b3 & US & b4 & US & (id of active tab of w) & US & (name of w)",
            "(id of t) & US & (title of t) & US & (URL of t)"},
    };
    for (const auto& test : cases) {
        // The lines are written out in full, indentation included, so any change to the script has
        // to be repeated here.
        const std::vector<std::string> expected = {
            "set US to character id 31",
            "set RS to character id 30",
            "with timeout of 3 seconds",
            "tell application id \"" + test.browser.bundleID + "\"",
            "  set out to \"\"",
            "  repeat with w in windows",
            "    set b to bounds of w",
            "    set b1 to item 1 of b",
            "    set b2 to item 2 of b",
            "    set b3 to item 3 of b",
            "    set b4 to item 4 of b",
            "    set out to out & \"W\" & US & " + test.window + " & RS",
            "    repeat with t in tabs of w",
            "      set out to out & \"T\" & US & " + test.tab + " & RS",
            "    end repeat",
            "  end repeat",
            "  return out",
            "end tell",
            "end timeout",
        };
        const auto script = BrowserTabs::listScript(test.browser);
        EXPECT_EQ(linesOf(script), expected) << test.browser.name;
        EXPECT_FALSE(script.ends_with('\n'));
    }
}

TEST(BrowserTabs, ShowingScriptOfEachFamilyLineByLine)
{
    // These pieces carry the spaces that keep the script's words apart. For Safari and window 12
    // the middle line reads: tell application id "com.apple.Safari" to return (index of current
    // tab of window id 12) as text.
    const std::string quoteToReturn = "\" to return (";
    const std::string ofWindowID = " of window id ";
    // The lengths guard those spaces at the ends, which are easily lost in an edit.
    ASSERT_EQ(quoteToReturn.size(), 13u);
    ASSERT_EQ(ofWindowID.size(), 14u);
    struct Case {
        Browser browser;
        std::string expression;
    };
    for (const auto& test : {Case {safari, "index of current tab"}, Case {chrome, "id of active tab"}}) {
        const std::vector<std::string> expected = {
            "with timeout of 2 seconds",
            "tell application id \"" + test.browser.bundleID + quoteToReturn + test.expression + ofWindowID
                + "12) as text",
            "end timeout",
        };
        const auto script = BrowserTabs::showingScript(test.browser, "12");
        // Stops the test when there is no script, as the next line dereferences it.
        ASSERT_TRUE(script) << test.browser.name;
        EXPECT_EQ(linesOf(*script), expected) << test.browser.name;
    }
}

TEST(BrowserTabs, ShowingScriptTakesOnlyAWindowIDOfDigits)
{
    // The ID goes into the script outside quotes, so a space, quote or parenthesis in it would be
    // read as script source. Hence ASCII digits alone are accepted: 19 of them pass here, while
    // none at all or this number of 20 digits, too large for a signed 64-bit integer, give no
    // script.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"12", true},
        {"0", true},
        {"1234567890123456789", true},
        {"", false},
        {"1 2", false},
        {"1\"", false},
        {"-1", false},
        {"12345678901234567890", false},
        {"1) & (do shell script \"x\"", false},
        {"\xd9\xa3", false}, // an Arabic-Indic digit
        {"12\n", false},
    };
    for (const auto& [id, accepted] : cases)
        EXPECT_EQ(BrowserTabs::showingScript(chrome, id).has_value(), accepted) << id;
}

TEST(BrowserTabs, ParsesTheListing)
{
    const auto tabs = record({"T", "1", "A", "about:blank"}) + record({"T", "2", "My page", "about:blank"});
    // The showing tab defaults to 2, the id of the second tab above, so the parser can find it
    // among the window's tabs.
    const auto windowOf = [](std::vector<std::string> bounds, std::string showing = "2") {
        return record({"W", "1", bounds[0], bounds[1], bounds[2], bounds[3], showing, "My page"});
    };
    // Gives no bounds unless exactly one window was parsed, so a record that was wrongly skipped
    // fails the comparison instead of indexing an empty vector.
    const auto boundsOf = [&](std::vector<std::string> bounds) -> std::optional<BrowserWindow::Bounds> {
        const auto windows = BrowserTabs::parseWindows(windowOf(std::move(bounds)) + tabs);
        if (windows.size() != 1) return std::nullopt;
        return windows[0].bounds;
    };

    const BrowserWindow example {
        "1", {0, 25, 800, 600}, "My page", {{"1", "A", "about:blank"}, {"2", "My page", "about:blank"}}, "2"};
    // The line feed after the last record must not become a record or change the last tab.
    EXPECT_EQ(BrowserTabs::parseWindows(windowOf({"0", "25", "800", "600"}) + tabs + "\n"),
        std::vector<BrowserWindow> {example});
    EXPECT_EQ(BrowserTabs::parseWindows(""), std::vector<BrowserWindow> {});

    auto unshown = example;
    // A showing id of 3 belongs to neither tab, so the window is kept and just its showing tab is
    // left empty.
    unshown.showing = std::nullopt;
    EXPECT_EQ(BrowserTabs::parseWindows(windowOf({"0", "25", "800", "600"}, "3") + tabs),
        std::vector<BrowserWindow> {unshown});

    // Unit separators inside a name or an address come out as spaces.
    const auto split = BrowserTabs::parseWindows(
        record({"W", "7", "0", "0", "1", "1", "5", "Left", "Right"}) + record({"T", "5", "t", "https://a", "b"}));
    ASSERT_EQ(split.size(), 1u);
    // The window record has nine fields; the eighth and ninth are joined to make the name. In the
    // tab record the fourth and fifth make the address.
    EXPECT_EQ(split[0].name, "Left Right");
    EXPECT_EQ(split[0].tabs, (std::vector<BrowserTab> {{"5", "t", "https://a b"}}));
    EXPECT_EQ(split[0].showing, "5");

    // Empty fields stay fields: "T" US US is a tab record of too few fields.
    const auto empty = BrowserTabs::parseWindows(
        record({"W", "", "", "", "", "", "", ""}) + "T" + US + US + RS + record({"T", "", "", ""}));
    ASSERT_EQ(empty.size(), 1u);
    // The empty showing id matches the tab whose id is empty as well, so it is an empty string
    // here and not a missing value.
    EXPECT_EQ(empty[0], (BrowserWindow {"", {0, 0, 0, 0}, "", {{"", "", ""}}, ""}));

    struct Bounds {
        std::string field;
        std::int64_t value;
    };
    // A field is read as a decimal floating-point number and cut towards zero, so 12.9 gives 12
    // and -3.7 gives -3. The whole field has to be a number: 12abc gives 0, not 12. Values that
    // are not finite or do not fit a signed 64-bit integer give 0 as well. 9223372036854774784 is
    // the largest double below 2^63 and still fits.
    const std::vector<Bounds> bounds = {
        {" 12.9 ", 12},
        {"-3.7", -3},
        {"letters", 0},
        {"\t7\xc2\xa0", 7}, // tab and no-break space are trimmed
        {"\n7", 0}, // a line break is not
        {"+5", 5},
        {"+-5", 0},
        {"1e3", 1000},
        {"1e300", 0},
        {"1e400", 0},
        {"inf", 0},
        {"-infinity", 0},
        {"nan", 0},
        {"-0", 0},
        {"0x10", 0},
        {"12345678901234567890", 0},
        {"9223372036854775807", 0}, // reads as 2^63 once a double
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854774784", 9223372036854774784},
        {"", 0},
        {"1 2", 0},
        {"12abc", 0},
    };
    // Varies the left edge alone; a bad field turns into 0 without losing the window or its other
    // edges.
    for (const auto& test : bounds)
        EXPECT_EQ(boundsOf({test.field, "0", "0", "0"}), (BrowserWindow::Bounds {test.value, 0, 0, 0})) << test.field;
    // All four edges are cut the same way, so 2.5 gives 2 here, whereas match rounds the halves of
    // a frame away from zero.
    EXPECT_EQ(boundsOf({"1", "2.5", "-3.5", "4"}), (BrowserWindow::Bounds {1, 2, -3, 4}));
}

TEST(BrowserTabs, SkipsRecordsThatAreNotWindowsOrTheirTabs)
{
    // These lambdas hide the helper of the same name above: they give listing text, not a parsed
    // window.
    const auto window = [](std::string id) { return record({"W", id, "0", "0", "10", "10", "1", "n"}); };
    const auto tab = [](std::string id) { return record({"T", id, "t", "u"}); };
    struct Case {
        std::string name;
        std::string listing;
        std::vector<std::pair<std::string, std::size_t>> windows; // id and tab count
    };
    // A skipped window record does not close the window before it, which goes on collecting the
    // tabs that follow. White space and line breaks around the kind are ignored, but its letter
    // case counts. The end of the text ends a record just as a terminator does.
    const std::vector<Case> cases = {
        {"a tab before any window is dropped", tab("1") + window("1") + tab("1"), {{"1", 1}}},
        {"a window of 7 fields is skipped; its tabs go to the window before",
            window("1") + record({"W", "2", "0", "0", "10", "10", "1"}) + tab("1") + tab("2"), {{"1", 2}}},
        {"a tab of 3 fields is skipped", window("1") + record({"T", "1", "t"}), {{"1", 0}}},
        {"the kind is trimmed of white space and line breaks", "\n " + window("1") + " \r\nT" + US + "1" + US + US,
            {{"1", 1}}},
        {"other kinds and empty records are skipped",
            RS + RS + record({"X", "1", "2", "3", "4", "5", "6", "7"}) + window("1"), {{"1", 0}}},
        {"lower-case kinds are not kinds", record({"w", "1", "0", "0", "10", "10", "1", "n"}), {}},
        {"two windows", window("1") + tab("1") + window("2") + tab("1") + tab("2"), {{"1", 1}, {"2", 2}}},
        {"no record separator at the end", window("1") + "T" + US + "1" + US + "t" + US + "u", {{"1", 1}}},
    };
    for (const auto& test : cases) {
        std::vector<std::pair<std::string, std::size_t>> found;
        // Keeps the id and the number of tabs, in listing order, which is enough to see which
        // window each tab went to.
        for (const auto& listed : BrowserTabs::parseWindows(test.listing))
            found.emplace_back(listed.id, listed.tabs.size());
        EXPECT_EQ(found, test.windows) << test.name;
    }
}

TEST(BrowserTabs, ReadsHugeAndIllFormedListings)
{
    // 4 << 20 is 4194304 characters. The three texts are one huge field, one record of nothing but
    // empty fields, and a long run of empty records.
    const std::size_t megabytes = 4 << 20;
    EXPECT_TRUE(BrowserTabs::parseWindows(std::string(megabytes, 'W')).empty());
    EXPECT_TRUE(BrowserTabs::parseWindows(std::string(megabytes, '\x1f')).empty());
    EXPECT_TRUE(BrowserTabs::parseWindows(std::string(megabytes, '\x1e')).empty());

    // A million records: tabs of no window, one window with a hundred thousand tabs, the showing
    // one last, and records of no kind.
    std::string million;
    // These tabs come before any window and are dropped. With the window, its 100000 tabs and the
    // 499999 records of another kind, the listing has exactly 1000000 records.
    for (int index = 0; index < 400000; ++index)
        million += record({"T", "1", "t", "u"});
    million += record({"W", "1", "0", "0", "10", "10", "100000", "n"});
    for (int index = 1; index <= 100000; ++index)
        million += record({"T", std::to_string(index), "t", "u"});
    for (int index = 0; index < 499999; ++index)
        million += record({"X"});
    const auto many = BrowserTabs::parseWindows(million);
    ASSERT_EQ(many.size(), 1u);
    EXPECT_EQ(many[0].tabs.size(), 100000u);
    // The showing tab is the last of the window's tabs, so finding it takes a look through all of
    // them.
    EXPECT_EQ(many[0].showing, "100000");

    // A window record of thousands of fields: all after the sixth make the name.
    std::vector<std::string> fields = {"W", "1", "0", "0", "10", "10", "1"};
    for (int index = 0; index < 5000; ++index)
        fields.push_back("n");
    const auto wide = BrowserTabs::parseWindows(record(fields));
    ASSERT_EQ(wide.size(), 1u);
    // 5000 one-letter fields joined by 4999 spaces make 9999 characters.
    EXPECT_EQ(wide[0].name.size(), 5000u * 2 - 1);

    // A bounds field of a megabyte of digits.
    EXPECT_EQ(
        BrowserTabs::parseWindows(record({"W", "1", std::string(1 << 20, '9'), "0", "0", "0", "", ""}))[0].bounds.left,
        0);
    // Leading zeros do not count towards the size of the value: after a megabyte of them the field
    // still reads as 12, whereas as many nines are out of range and give 0.
    EXPECT_EQ(BrowserTabs::parseWindows(record({"W", "1", std::string(1 << 20, '0') + "12", "0", "0", "0", "", ""}))[0]
                  .bounds.left,
        12);

    // Ill-formed UTF-8 is kept as it came.
    const auto odd = BrowserTabs::parseWindows(record({"W", "\xff", "\xc3", "0", "0", "0", "\xe2\x82", "\xed\xa0\x80"})
        + record({"T", "\xe2\x82", "\xc0\xaf", "\x80"}));
    ASSERT_EQ(odd.size(), 1u);
    // The ill-formed bounds field is no number and gives 0. The showing id is matched to the tab's
    // id byte by byte, so it is found although neither is valid UTF-8.
    EXPECT_EQ(
        odd[0], (BrowserWindow {"\xff", {0, 0, 0, 0}, "\xed\xa0\x80", {{"\xe2\x82", "\xc0\xaf", "\x80"}}, "\xe2\x82"}));
}

TEST(BrowserTabs, MatchesThePickedWindow)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();
    const auto lowest = std::numeric_limits<std::int64_t>::min();
    const auto highest = std::numeric_limits<std::int64_t>::max();
    // Against the rounded frame 11, 20, 811, 621 each edge of this window is exactly 2 off, the
    // most that still matches.
    const auto near = window("near", {9, 22, 813, 619});
    // Three edges equal the rounded frame, but the left one is 3 off, which alone rules the window
    // out.
    const auto far = window("far", {8, 20, 811, 621});
    // The first two windows share their bounds, so the title or the order has to decide between
    // them.
    const auto a = window("a", {0, 0, 100, 100}, "A");
    const auto b = window("b", {0, 0, 100, 100}, "B");
    // Lies far from every frame used below. As a second window in a list it also keeps the rule
    // for a single window from hiding a failed match.
    const auto c = window("c", {500, 500, 600, 600}, "C");
    const Rect picked {10.5, 20.4, 800, 600.2}; // 10.5, 20.4 to 810.5, 620.6: 11, 20, 811, 621
    const Rect square {0, 0, 100, 100};
    const Rect elsewhere {2000, 2000, 10, 10};
    struct Case {
        std::string name;
        // The order matters: among windows that fit equally well, the first wins when no title
        // decides.
        std::vector<BrowserWindow> windows;
        Rect frame;
        std::optional<std::string> title;
        std::optional<std::string> matched; // id
    };
    // The cases follow the order of the rules. Windows whose edges all lie within 2 of the frame
    // are candidates, and a single candidate wins whatever the title says. Among several, the one
    // with the given title wins, or else the first. Without a candidate the title is looked up
    // among all windows, then a window that is the only one is taken, and otherwise nothing
    // matches. A frame that is not finite yields no candidates but leaves the later rules in
    // force.
    const std::vector<Case> cases = {
        {"every edge within 2", {far, near}, picked, std::nullopt, "near"},
        {"the left edge 3 off", {far, c}, picked, std::nullopt, std::nullopt},
        {"a frame of negative width", {near}, {810.5, 620.6, -800, -600.2}, std::nullopt, "near"},
        // -0.5, 2.5 to 0.5, 3.5 round to -1, 3, 1, 4: each edge 2 off, and 3 off under any other rounding.
        {"halves round away from zero", {window("m", {-3, 5, 3, 6}), c}, {-0.5, 2.5, 1, 1}, std::nullopt, "m"},
        {"equal bounds, title B", {a, b}, square, "B", "b"},
        {"equal bounds, title C", {a, b}, square, "C", "a"},
        {"equal bounds, no title", {a, b}, square, std::nullopt, "a"},
        {"equal bounds, empty title", {a, b}, square, "", "a"},
        {"one candidate wins over a title", {a, c}, square, "C", "a"},
        {"no candidate: the title among all", {a, c}, elsewhere, "C", "c"},
        {"no candidate, one window", {c}, elsewhere, std::nullopt, "c"},
        {"no candidate, two windows, no title match", {a, c}, elsewhere, "D", std::nullopt},
        {"no windows", {}, square, "A", std::nullopt},
        {"a frame of NaN", {a, c}, {nan, 0, 100, 100}, std::nullopt, std::nullopt},
        {"a frame of NaN keeps the title rule", {a, c}, {0, 0, nan, 100}, "C", "c"},
        {"a frame of NaN, one window", {a}, {nan, nan, nan, nan}, std::nullopt, "a"},
        {"an infinite frame", {a, c}, {0, 0, infinity, 100}, std::nullopt, std::nullopt},
        {"a frame of 1e300", {a, c}, {1e300, 0, 100, 100}, "A", "a"},
        {"extreme bounds do not overflow", {window("low", {lowest, lowest, highest, highest}), c}, square, std::nullopt,
            std::nullopt},
        {"extreme bounds, extreme frame", {window("low", {lowest, 0, 0, 0}), c},
            {-9223372036854775808.0, 0, 9223372036854775808.0, 0}, std::nullopt, "low"},
    };
    for (const auto& test : cases) {
        const auto matched = BrowserTabs::match(test.windows, test.frame, test.title);
        // Compares ids, as several cases hold windows with equal bounds that the id tells apart.
        EXPECT_EQ(matched ? std::optional(matched->id) : std::nullopt, test.matched) << test.name;
    }
}
