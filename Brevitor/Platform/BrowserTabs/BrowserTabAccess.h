#pragma once

#include "Brevitor/Platform/BrowserTabs/ScriptRunner.h"
#include "BrevitorKit/Capture/BrowserTabs.h"
#include "BrevitorKit/Capture/BrowserWindow.h"
#include "BrevitorKit/Common/Geometry.h"

#include <optional>
#include <stop_token>
#include <string>
#include <utility>

// Asking a browser which windows and tabs it has and which tab shows, so that a recording of a
// browser window follows one tab.
//
// On Linux nothing is asked: there is no system service that scripts a browser, and the
// application never executes script text, starts an interpreter or starts a shell, since text
// built in part from a browser's own output must never run. So a look-up answers unavailable and
// the showing tab is unknown, at once: no tab is watched and every frame of the window is used.
// The rules over a runner are kept for a system that has one, and tested with a fake.
namespace Brevitor::BrowserTabAccess {

// The outcome of looking up the picked browser window.
struct Lookup {
    enum class Kind { found, notAllowed, unavailable };

    Kind kind = Kind::unavailable;
    std::optional<BrevitorKit::BrowserWindow> window; // for found

    static Lookup found(BrevitorKit::BrowserWindow window) { return {Kind::found, std::move(window)}; }
    // The user does not let the application control the browser.
    static Lookup notAllowed() { return {Kind::notAllowed, std::nullopt}; }
    // Anything else: the script failed, or no listed window is the picked one.
    static Lookup unavailable() { return {Kind::unavailable, std::nullopt}; }

    bool operator==(const Lookup&) const = default;
};

// The application's own: unavailable at once.
Lookup lookUp(const BrevitorKit::BrowserTabs::Browser& browser, const BrevitorKit::Rect& frame,
    const std::optional<std::string>& title, std::stop_token token);
// The application's own: none at once.
std::optional<std::string> showing(
    const BrevitorKit::BrowserTabs::Browser& browser, const std::string& windowID, std::stop_token token);
// There is no automation settings pane to open here: does nothing.
void openSettings();

// Asks for permission (the user may be asked), lists the browser's windows and finds the picked one.
Lookup lookUp(ScriptRunner& runner, const BrevitorKit::BrowserTabs::Browser& browser, const BrevitorKit::Rect& frame,
    const std::optional<std::string>& title, std::stop_token token);
// The id of the tab showing in the window, trimmed; none when the run failed. Never asks the user.
std::optional<std::string> showing(ScriptRunner& runner, const BrevitorKit::BrowserTabs::Browser& browser,
    const std::string& windowID, std::stop_token token);

} // namespace Brevitor::BrowserTabAccess
