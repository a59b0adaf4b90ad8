// Following the chosen tab of a recorded browser window.
//
// On Linux a browser window is recognised only through the WM_CLASS rows of the browser table,
// and the application's own tab access answers unavailable at once and knows no showing tab
// (nothing scripts a browser here). So with the defaults a pick never finds a window id, no gate
// or watch is ever made, and every frame goes straight to use(). The rules below stand for a
// lookUpTabs and tabShowing that do answer; the tests drive them through fakes.
#include "Brevitor/Controller/RecordModel.h"

#include "Brevitor/Platform/MainThread/MainThread.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <algorithm>
#include <utility>

namespace Brevitor {

using namespace BrevitorKit;
using Lookup = BrowserTabAccess::Lookup;

namespace {

bool showsOtherTab(const std::optional<Notice>& notice) { return notice && notice->kind() == Notice::Kind::otherTab; }

std::optional<BrowserTab> tabWithID(const std::vector<BrowserTab>& tabs, const std::string& id)
{
    const auto found = std::ranges::find(tabs, id, &BrowserTab::id);
    if (found == tabs.end()) return std::nullopt;
    return *found;
}

} // namespace

void RecordModel::loadTabs(const Rect& frame, const std::optional<std::string>& title)
{
    if (!browser_) return;
    lookUpTabsOf(frame, title, true, [this](BrowserWindow window) {
        auto chosen = window.showing ? tabWithID(window.tabs, *window.showing) : std::nullopt;
        setBrowserWindowID(std::move(window.id));
        setTabs(std::move(window.tabs));
        setChosenTab(std::move(chosen));
    });
}

void RecordModel::refreshTabs()
{
    if (!browser_ || !filter_ || filter_->includedWindows.empty() || phase_ != Phase::ready) return;
    const auto& window = filter_->includedWindows.front();
    lookUpTabsOf(window.frame, window.title, false, [this](BrowserWindow found) {
        setBrowserWindowID(std::move(found.id));
        setTabs(std::move(found.tabs));
        // The choice as it is now, so that a tab the user chose while the lookup ran stays
        // theirs; one the browser no longer lists stays chosen as it was.
        if (!chosenTab_) return;
        if (auto updated = tabWithID(tabs_, chosenTab_->id)) setChosenTab(std::move(updated));
    });
}

void RecordModel::lookUpTabsOf(const Rect& frame, const std::optional<std::string>& title, bool refusal,
    std::function<void(BrowserWindow window)> apply)
{
    tasks_->spawn("Tab lookup",
        [this, lookUp = lookUpTabs, browser = *browser_, frame, title, pick = filter_, refusal,
            apply = std::move(apply)](std::stop_token token) {
            Lookup answer;
            try {
                answer = lookUp(browser, frame, title, token);
            } catch (...) {
                // Stopped, or a failure of any other kind: nothing to apply.
                return;
            }
            if (answer.kind == Lookup::Kind::unavailable) return;
            try {
                MainThread::call(
                    this,
                    [&] {
                        // Another pick or a recording that began meanwhile makes the answer void.
                        if (filter_ != pick || phase_ != Phase::ready) return;
                        if (answer.kind == Lookup::Kind::notAllowed) {
                            if (refusal) setTabsNotAllowed(true);
                        } else if (answer.window) {
                            apply(std::move(*answer.window));
                        }
                    },
                    token);
            } catch (const Cancelled&) {
            }
        });
}

void RecordModel::watchTab()
{
    stopWatchingTab();
    if (!browser_ || !browserWindowID_ || !chosenTab_) return;
    setTabGate(TabGate<CapturedFrame>(tabGateLimit));
    setTabWatch(Task("Tab watch",
        [this, showing = tabShowing, sleep = sleep_, browser = *browser_, windowID = *browserWindowID_,
            chosen = *chosenTab_](std::stop_token token) {
            try {
                while (true) {
                    throwIfCancelled(token);
                    std::optional<std::string> answer;
                    try {
                        answer = showing(browser, windowID, token);
                    } catch (const Cancelled&) {
                        throw;
                    } catch (...) {
                        // A failed run: the chosen tab counts as not showing.
                    }
                    throwIfCancelled(token);
                    const bool shown = answer && *answer == chosen.id;
                    MainThread::call(
                        this,
                        [&] {
                            // Stopped while queued: the gate and the notice belong to no watch of ours.
                            if (!token.stop_requested()) tabChecked(shown, chosen);
                        },
                        token);
                    sleep(tabCheckInterval, token);
                }
            } catch (const Cancelled&) {
            }
        }));
}

void RecordModel::stopWatchingTab()
{
    setTabWatch(std::nullopt);
    setTabGate(std::nullopt);
    if (showsOtherTab(notice_)) setNotice(std::nullopt);
}

void RecordModel::tabChecked(bool shown, const BrowserTab& chosen)
{
    if (tabGate_)
        for (auto& frame : tabGate_->checked(shown))
            use(std::move(frame));
    if (shown) {
        if (showsOtherTab(notice_)) setNotice(std::nullopt);
    } else if (phase_ == Phase::recording && !notice_) {
        setNotice(Notice::otherTab(chosen.title));
    }
}

} // namespace Brevitor
