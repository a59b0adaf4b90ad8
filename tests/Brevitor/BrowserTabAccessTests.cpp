/*
 * A picked browser window is matched to its tabs by running a script and reading the listing it
 * prints. Here a fake runner supplies the permission answer and the result of the run, and records
 * the calls, so the tests can check what was asked and run as well as what came back. A lookup
 * asks for permission first and runs the script only if it is given; asking which tab is showing
 * skips that step. The overloads without a runner give fixed answers.
 */
#include "Brevitor/Platform/BrowserTabs/BrowserTabAccess.h"

#include <gtest/gtest.h>

using namespace Brevitor;
using BrevitorKit::BrowserWindow;
using BrevitorKit::Rect;
using BrevitorKit::ScriptAnswer;
using BrowserTabAccess::Lookup;

namespace {

// A runner that answers as a child process would have: exit status, output and error output.
class FakeRunner : public ScriptRunner {
public:
    // These four are set by a test before the call and decide what the fake answers.
    bool permits = true;
    int status = 0;
    std::string output;
    std::string error;

    // The calls in the order they came: the ask flag of each permission request, then the text of
    // each script.
    std::vector<bool> asked;
    std::vector<std::string> scripts;

    bool allowed(const BrevitorKit::BrowserTabs::Browser&, bool ask, std::stop_token) override
    {
        asked.push_back(ask);
        return permits;
    }

    ScriptAnswer run(const std::string& script, std::stop_token) override
    {
        scripts.push_back(script);
        // The result is built by the library's own function, so its reading of the status and the
        // error text is tested too.
        return ScriptAnswer::ofRun(status, output, error);
    }
};

// Dereferenced without a check, so the identifier must be one the library knows.
const auto chrome = *BrevitorKit::BrowserTabs::browser(std::string_view("com.google.Chrome"));
// Fields are parted by \x1f and records end in \x1e. The W record holds the window's id, frame,
// showing tab and title; a T record holds a tab's id, title and address. The literals are split
// because a hex escape swallows any hex digits after it: "\x1f" followed directly by 7 or by the a
// of about would become another character.
const std::string listing = "W\x1f"
                            "7\x1f"
                            "0\x1f"
                            "25\x1f"
                            "800\x1f"
                            "600\x1f"
                            "2\x1fMy page\x1e"
                            "T\x1f"
                            "1\x1f"
                            "A\x1f"
                            "about:blank\x1e"
                            "T\x1f"
                            "2\x1fMy page\x1f"
                            "about:blank\x1e";
const BrowserWindow listedWindow {
    "7", {0, 25, 800, 600}, "My page", {{"1", "A", "about:blank"}, {"2", "My page", "about:blank"}}, "2"};
// 25 shorter than the listed window (575 against 600), so the match cannot depend on equal frames.
const Rect picked {0, 25, 800, 575};

} // namespace

TEST(BrowserTabAccess, TheApplicationAnswersUnavailableAndNoTabWithoutRunningAnything)
{
    EXPECT_EQ(BrowserTabAccess::lookUp(chrome, picked, "My page", {}), Lookup::unavailable());
    EXPECT_EQ(BrowserTabAccess::showing(chrome, "7", {}), std::nullopt);
    // Nothing to compare: the call only has to return.
    BrowserTabAccess::openSettings();
}

TEST(BrowserTabAccess, LooksUpThePickedWindowOverARunner)
{
    struct Case {
        std::string name;
        bool permits;
        int status;
        std::string output;
        std::string error;
        Rect frame;
        Lookup lookup;
    };
    // The number in the error text decides how a failed run is reported: -1743 counts as a
    // refusal, while -600 or no number means unavailable.
    const std::vector<Case> cases = {
        {"the listing's window", true, 0, listing, "", picked, Lookup::found(listedWindow)},
        {"the listing ends in a line break", true, 0, listing + "\n", "", picked, Lookup::found(listedWindow)},
        {"permission refused", false, 0, listing, "", picked, Lookup::notAllowed()},
        {"the run refused", true, 1, "", "execution error: Not authorised to send Apple events to Chrome. (-1743)\n",
            picked, Lookup::notAllowed()},
        {"the browser not running", true, 1, "", "execution error: Application isn't running. (-600)\n", picked,
            Lookup::unavailable()},
        {"an error without a number", true, 1, "", "syntax error", picked, Lookup::unavailable()},
        {"no window matches", true, 0, listing + listing, "", {2000, 2000, 10, 10}, Lookup::unavailable()},
        {"nothing listed", true, 0, "\n", "", picked, Lookup::unavailable()},
    };
    for (const auto& test : cases) {
        FakeRunner runner;
        runner.permits = test.permits;
        runner.status = test.status;
        runner.output = test.output;
        runner.error = test.error;
        // No title is passed, so the window has to be found by its frame.
        EXPECT_EQ(BrowserTabAccess::lookUp(runner, chrome, test.frame, std::nullopt, {}), test.lookup) << test.name;
        EXPECT_EQ(runner.asked, std::vector<bool> {true}) << test.name;
        // After a refusal no script may run, even though the fake has a listing ready.
        const auto scripts
            = test.permits ? std::vector {BrevitorKit::BrowserTabs::listScript(chrome)} : std::vector<std::string> {};
        EXPECT_EQ(runner.scripts, scripts) << test.name;
    }
}

TEST(BrowserTabAccess, AsksTheShowingTabWithoutAskingPermission)
{
    struct Case {
        std::string name;
        std::string windowID;
        int status;
        std::string output;
        std::optional<std::string> showing;
        bool runs;
    };
    // An empty answer is still an answer and gives an empty string, while a failed run gives none
    // even if it printed something. An id that is not a number is turned down before anything
    // runs.
    const std::vector<Case> cases = {
        {"a trimmed answer", "7", 0, " \t2\n\n", "2", true},
        {"an empty answer", "7", 0, "\n", "", true},
        {"a failed run", "7", 1, "2", std::nullopt, true},
        {"a window id that is not a number", "7) & (\"x\"", 0, "2", std::nullopt, false},
    };
    for (const auto& test : cases) {
        FakeRunner runner;
        // Permission is refused here, yet the answers must still come, which shows that it is not
        // consulted.
        runner.permits = false;
        runner.status = test.status;
        runner.output = test.output;
        EXPECT_EQ(BrowserTabAccess::showing(runner, chrome, test.windowID, {}), test.showing) << test.name;
        EXPECT_TRUE(runner.asked.empty()) << test.name;
        const auto scripts = test.runs ? std::vector {*BrevitorKit::BrowserTabs::showingScript(chrome, test.windowID)}
                                       : std::vector<std::string> {};
        EXPECT_EQ(runner.scripts, scripts) << test.name;
    }
}
