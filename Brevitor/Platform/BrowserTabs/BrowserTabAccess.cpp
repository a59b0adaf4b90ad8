/*
 * Looks up a browser window and its showing tab, in two sets of overloads. Those without a runner
 * give a fixed answer at once, while those with one run a script and turn its answer into a
 * result.
 */
#include "Brevitor/Platform/BrowserTabs/BrowserTabAccess.h"

#include "BrevitorKit/Platform/Text/UnicodeText.h"

namespace Brevitor::BrowserTabAccess {

using BrevitorKit::ScriptAnswer;
namespace BrowserTabs = BrevitorKit::BrowserTabs;

Lookup lookUp(const BrowserTabs::Browser&, const BrevitorKit::Rect&, const std::optional<std::string>&, std::stop_token)
{
    return Lookup::unavailable();
}

std::optional<std::string> showing(const BrowserTabs::Browser&, const std::string&, std::stop_token)
{
    return std::nullopt;
}

void openSettings() { }

Lookup lookUp(ScriptRunner& runner, const BrowserTabs::Browser& browser, const BrevitorKit::Rect& frame,
    const std::optional<std::string>& title, std::stop_token token)
{
    // Permission comes first, so no script runs after a refusal.
    if (!runner.allowed(browser, true, token)) return Lookup::notAllowed();
    const auto answer = runner.run(BrowserTabs::listScript(browser), token);
    // A refusal can also turn up only when the script runs; its error number sets it apart from
    // other failures.
    if (answer.kind == ScriptAnswer::Kind::failed)
        return answer.errorNumber == BrowserTabs::notAllowedError ? Lookup::notAllowed() : Lookup::unavailable();
    // The script may succeed and still list no window that fits the frame and title, which counts
    // as unavailable.
    auto window = BrowserTabs::match(BrowserTabs::parseWindows(answer.text), frame, title);
    return window ? Lookup::found(std::move(*window)) : Lookup::unavailable();
}

std::optional<std::string> showing(
    ScriptRunner& runner, const BrowserTabs::Browser& browser, const std::string& windowID, std::stop_token token)
{
    // A window id that cannot go into a script counts as a failed run.
    const auto script = BrowserTabs::showingScript(browser, windowID);
    if (!script) return std::nullopt;
    const auto answer = runner.run(*script, token);
    if (answer.kind == ScriptAnswer::Kind::failed) return std::nullopt;
    // A run that succeeds with blank output gives an empty string, not none.
    return std::string(BrevitorKit::UnicodeText::trimmed(answer.text));
}

} // namespace Brevitor::BrowserTabAccess
