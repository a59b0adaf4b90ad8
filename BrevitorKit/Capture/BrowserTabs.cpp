/*
 * Writes the AppleScript that asks a browser about its windows and tabs, and turns the answer back
 * into values. A browser identifier leads to a row whose family picks the property names put into
 * the scripts. The output of the listing script goes through parseWindows, match then picks the
 * window that lies where a given frame does, and its id can go into showingScript to ask again for
 * the tab in front. The script text and the parser share one field order, so they have to change
 * together.
 */
#include "BrevitorKit/Capture/BrowserTabs.h"

#include "BrevitorKit/Input/TextLines.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <utility>

namespace BrevitorKit::BrowserTabs {

namespace {

// The same characters as US and RS in listScript, which writes them there as character id 31 and
// 30.
constexpr char unitSeparator = '\x1f';
constexpr char recordSeparator = '\x1e';

// The WM_CLASS class of each browser's Linux build, beside the identifier of its row.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> linuxClasses = {{
    {"Google-chrome", "com.google.Chrome"},
    {"Google-chrome-beta", "com.google.Chrome.beta"},
    {"Brave-browser", "com.brave.Browser"},
    {"Microsoft-edge", "com.microsoft.edgemac"},
    {"Vivaldi-stable", "com.vivaldi.Vivaldi"},
}};

// Gives seven fields, which follow the "W" as fields 1 to 7. The tab in front is named by the same
// property that tabExpression puts first, index or id, because close compares the two as text. The
// name comes last so that extra separators in it can be joined again.
std::string_view windowExpression(Family family)
{
    return family == Family::safari
        ? "(id of w) & US & b1 & US & b2 & US & b3 & US & b4 & US & (index of current tab of w) & US & (name of w)"
        : "(id of w) & US & b1 & US & b2 & US & b3 & US & b4 & US & (id of active tab of w) & US & (name of w)";
}

std::string_view tabExpression(Family family)
{
    return family == Family::safari ? "(index of t) & US & (name of t) & US & (URL of t)"
                                    : "(id of t) & US & (title of t) & US & (URL of t)";
}

std::string_view showingExpression(Family family)
{
    return family == Family::safari ? "index of current tab" : "id of active tab";
}

bool isWindowID(std::string_view id)
{
    if (id.empty() || id.size() > 19) return false;
    for (const char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

// 2^63: the first double past the signed 64-bit integers.
constexpr double past64Bits = 9223372036854775808.0;

// The double as a signed 64-bit integer, when it is finite and within range after truncation.
std::optional<std::int64_t> wholePart(double value)
{
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    // The upper test excludes 2^63 itself, while -2^63 still fits. Casting a double outside the
    // range would be undefined behaviour.
    if (whole < -past64Bits || whole >= past64Bits) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// A bounds field: a decimal number truncated toward zero, 0 for anything else.
std::int64_t bound(std::string_view field)
{
    auto number = TextLines::trimmedHorizontal(field);
    // from_chars takes a minus but no plus, so one plus is removed here. A second sign is turned
    // down first, or "+-5" would read as -5.
    if (number.starts_with('+')) {
        number.remove_prefix(1);
        if (number.starts_with('-') || number.starts_with('+')) return 0;
    }
    if (number.empty()) return 0;
    double value = 0;
    const auto* end = number.data() + number.size();
    const auto [stop, error] = std::from_chars(number.data(), end, value, std::chars_format::general);
    // The whole field has to be used up: "-12.7" gives -12, while "12px" stops early and gives 0.
    if (error != std::errc() || stop != end) return 0;
    return wholePart(value).value_or(0);
}

// Puts a text that contained unit separators back together, with a space for each: a name split
// into "a" and "b" becomes "a b".
std::string joined(const std::vector<std::string_view>& fields, std::size_t from)
{
    std::string text;
    for (std::size_t index = from; index < fields.size(); ++index) {
        if (index > from) text += ' ';
        text += fields[index];
    }
    return text;
}

// Moves the window being built to the list and clears it, so a second call adds nothing. The
// candidate becomes showing only if a tab has that id, which is why this waits until the window's
// tabs have been read.
void close(std::optional<BrowserWindow>& building, std::string& candidate, std::vector<BrowserWindow>& windows)
{
    if (!building) return;
    for (const auto& tab : building->tabs) {
        if (tab.id == candidate) {
            building->showing = std::move(candidate);
            break;
        }
    }
    windows.push_back(std::move(*building));
    building.reset();
}

// Distance of two signed 64-bit integers, without overflow.
std::uint64_t distance(std::int64_t a, std::int64_t b)
{
    // Subtracting as unsigned wraps to the right result even across zero: for -5 and 3 it gives 8,
    // and the distance from the lowest to the highest value still fits.
    return a < b ? static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a)
                 : static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b);
}

// One edge that cannot be converted discards the whole frame, and match then goes by title or by a
// single listed window.
std::optional<BrowserWindow::Bounds> roundedEdges(const Rect& frame)
{
    const auto edge = [](double value) { return wholePart(std::round(value)); };
    const auto left = edge(frame.minX());
    const auto top = edge(frame.minY());
    const auto right = edge(frame.maxX());
    const auto bottom = edge(frame.maxY());
    if (!left || !top || !right || !bottom) return std::nullopt;
    return BrowserWindow::Bounds {*left, *top, *right, *bottom};
}

bool near(const BrowserWindow::Bounds& bounds, const BrowserWindow::Bounds& edges)
{
    return distance(bounds.left, edges.left) <= 2 && distance(bounds.top, edges.top) <= 2
        && distance(bounds.right, edges.right) <= 2 && distance(bounds.bottom, edges.bottom) <= 2;
}

} // namespace

const std::vector<Browser>& supported()
{
    static const std::vector<Browser> browsers = {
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
    return browsers;
}

std::optional<Browser> browser(const std::optional<std::string_view>& bundleID)
{
    if (!bundleID) return std::nullopt;
    std::string_view identifier = *bundleID;
    // A window class is first exchanged for its row's identifier; any other identifier goes to the
    // look-up unchanged.
    for (const auto& [windowClass, row] : linuxClasses) {
        if (windowClass == identifier) {
            identifier = row;
            break;
        }
    }
    for (const auto& row : supported())
        if (row.bundleID == identifier) return row;
    return std::nullopt;
}

std::string listScript(const Browser& browser)
{
    std::string script;
    const auto line = [&](std::string_view indent, std::string_view text) {
        if (!script.empty()) script += '\n';
        script += indent;
        script += text;
    };
    const std::string bundle = "tell application id \"" + browser.bundleID + "\"";
    const std::string window
        = "set out to out & \"W\" & US & " + std::string(windowExpression(browser.family)) + " & RS";
    const std::string tab = "set out to out & \"T\" & US & " + std::string(tabExpression(browser.family)) + " & RS";
    line("", "set US to character id 31");
    line("", "set RS to character id 30");
    line("", "with timeout of 3 seconds");
    line("", bundle);
    line("  ", "set out to \"\"");
    line("  ", "repeat with w in windows");
    line("    ", "set b to bounds of w");
    line("    ", "set b1 to item 1 of b");
    line("    ", "set b2 to item 2 of b");
    line("    ", "set b3 to item 3 of b");
    line("    ", "set b4 to item 4 of b");
    line("    ", window);
    line("    ", "repeat with t in tabs of w");
    line("      ", tab);
    line("    ", "end repeat");
    line("  ", "end repeat");
    line("  ", "return out");
    line("", "end tell");
    line("", "end timeout");
    return script;
}

std::optional<std::string> showingScript(const Browser& browser, std::string_view windowID)
{
    if (!isWindowID(windowID)) return std::nullopt;
    std::string script = "with timeout of 2 seconds\n";
    script += "tell application id \"";
    script += browser.bundleID;
    script += "\" to return (";
    script += showingExpression(browser.family);
    script += " of window id ";
    script += windowID;
    script += ") as text\nend timeout";
    return script;
}

std::vector<BrowserWindow> parseWindows(std::string_view text)
{
    std::vector<BrowserWindow> windows;
    std::optional<BrowserWindow> building;
    std::string candidate;
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(recordSeparator, start);
        // A last record without its separator is still read; start then lies past the end and
        // stops the loop.
        if (end == std::string_view::npos) end = text.size();
        const auto record = text.substr(start, end - start);
        start = end + 1;
        if (record.empty()) continue;

        fields.clear();
        for (std::size_t from = 0;;) {
            const auto cut = record.find(unitSeparator, from);
            if (cut == std::string_view::npos) {
                fields.push_back(record.substr(from));
                break;
            }
            fields.push_back(record.substr(from, cut - from));
            from = cut + 1;
        }

        const auto kind = UnicodeText::trimmed(fields[0]);
        // Eight fields are the "W" and the seven of windowExpression; more mean separators inside
        // the name. A tab record before the first window has nowhere to go and is dropped.
        if (kind == "W" && fields.size() >= 8) {
            close(building, candidate, windows);
            building.emplace();
            building->id = fields[1];
            building->bounds = {bound(fields[2]), bound(fields[3]), bound(fields[4]), bound(fields[5])};
            candidate = fields[6];
            building->name = joined(fields, 7);
        } else if (kind == "T" && fields.size() >= 4 && building) {
            building->tabs.push_back({std::string(fields[1]), std::string(fields[2]), joined(fields, 3)});
        }
    }
    // No further "W" record closes the last window, so it is closed here.
    close(building, candidate, windows);
    return windows;
}

std::optional<BrowserWindow> match(
    const std::vector<BrowserWindow>& windows, const Rect& frame, const std::optional<std::string>& title)
{
    std::vector<const BrowserWindow*> candidates;
    // With a left edge of 100.5 the rounded edge is 101, and listed values from 99 to 103 count as
    // near.
    if (const auto edges = roundedEdges(frame)) {
        for (const auto& window : windows)
            if (near(window.bounds, *edges)) candidates.push_back(&window);
    }
    // A single match by position settles it, even if the title differs.
    if (candidates.size() == 1) return *candidates.front();
    if (title && !title->empty()) {
        // The title is compared with the whole listing only when no window is near; otherwise it
        // just decides among the near ones.
        if (candidates.empty()) {
            for (const auto& window : windows)
                if (window.name == *title) return window;
        } else {
            for (const auto* window : candidates)
                if (window->name == *title) return *window;
        }
    }
    if (candidates.size() >= 2) return *candidates.front();
    if (candidates.empty() && windows.size() == 1) return windows.front();
    return std::nullopt;
}

} // namespace BrevitorKit::BrowserTabs
