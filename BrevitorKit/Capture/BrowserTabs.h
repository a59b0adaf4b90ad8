#pragma once

#include "BrevitorKit/Capture/BrowserWindow.h"
#include "BrevitorKit/Common/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The browsers whose tabs a recording can follow, the two scripts that ask a browser about its
// windows, and the reading of the listing's output. Pure functions that never fail.
namespace BrevitorKit::BrowserTabs {

// Which scripting dictionary a browser speaks.
enum class Family { safari, chromium };

struct Browser {
    std::string bundleID;
    std::string name;
    Family family = Family::safari;

    bool operator==(const Browser&) const = default;
};

// The nine browsers, in look-up order.
const std::vector<Browser>& supported();

// The error number of a script run that the user refused to allow.
inline constexpr int notAllowedError = -1743;

// The row of `supported` with exactly this identifier (letter case counts). On Linux a picked
// window's application identifier is its WM_CLASS class, so the classes that the Linux builds of
// these browsers set ("Google-chrome", "Google-chrome-beta", "Brave-browser", "Microsoft-edge",
// "Vivaldi-stable") find their rows too, just as exactly. None for none or an unknown name.
std::optional<Browser> browser(const std::optional<std::string_view>& bundleID);

// The script that lists every window of the browser with its bounds, showing tab and name, then
// its tabs: "W" and "T" records of fields split by US (31), each record ended by RS (30).
std::string listScript(const Browser& browser);

// The script whose result is the id of the tab showing in the window. The id goes into the
// script's text, so only a window id of 1 to 19 ASCII digits, as the listing gives them, makes
// one; any other id gives none, which callers count as a failed run.
std::optional<std::string> showingScript(const Browser& browser, std::string_view windowID);

// The windows of a listing, in output order. Unusable records are skipped. A bounds field is a
// decimal number read in the C locale and truncated toward zero; one that is not a number, not
// finite or beyond a signed 64-bit integer (such as "1e300", "inf" or "nan") reads as 0.
std::vector<BrowserWindow> parseWindows(std::string_view text);

// The listed window that is the picked one: the only window whose every edge is within 2 points
// of the frame's rounded edges (halves away from zero); among several such, or with none, the
// first whose name is the title; then the first of several; with none, the only window listed.
// A frame with an edge that is not finite or beyond a signed 64-bit integer matches no bounds.
std::optional<BrowserWindow> match(
    const std::vector<BrowserWindow>& windows, const Rect& frame, const std::optional<std::string>& title);

} // namespace BrevitorKit::BrowserTabs
