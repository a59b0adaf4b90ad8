// Following the chosen browser tab: the look-up of the picked window's tabs, the refresh, and
// the watch that holds frames until the chosen tab shows, over fake look-ups and checks and a
// manual sleep.
#include "RecordModelFixture.h"

#include "Brevitor/Platform/BrowserTabs/ScriptRunner.h"
#include "BrevitorKit/Concurrency/Cancellation.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using Lookup = BrowserTabAccess::Lookup;

namespace {

// Runs the model's tab look-up and tab watch against functions the test supplies and a sleep it
// advances by hand. A look-up's answer is held back while the test changes the model, then let go,
// and events are handled until the task has ended. The watch asks which tab shows once at its
// start and again after an interval. Frames put into its gate come out through previewChanged,
// where their first byte is recorded. Held and Showing guard their state with a mutex and live in
// shared pointers, because the test and a worker use them at the same time.
BrowserTab tab(std::string id, std::string title) { return {id, std::move(title), "https://example.org/" + id}; }

// The showing id is not compared with the tabs, so a case can name a tab that is not in the list,
// or none.
BrowserWindow window(std::string id, std::vector<BrowserTab> tabs, std::optional<std::string> showing)
{
    return {std::move(id), {0, 0, 1280, 800}, "Window", std::move(tabs), std::move(showing)};
}

// A call that waits until the test lets it go, or until its token stops.
struct Held {
    std::mutex mutex;
    // The _any kind is needed because its wait also takes a stop token.
    std::condition_variable_any changed;
    bool entered = false;
    bool released = false;
    bool returned = false;

    // Reports its arrival and then waits. It returns on a release and on a stop alike and does not
    // say which it was, so a fake can still answer after a stop.
    void enter(std::stop_token token)
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, token, [&] { return released; });
    }
    // Called after the wait, so a test can tell a call that really came back from one that was
    // merely told to stop.
    void leave()
    {
        std::lock_guard lock(mutex);
        returned = true;
        changed.notify_all();
    }
    // Blocks this thread without handling events and without a token, so the call has to come in
    // on another thread.
    void waitEntered()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    // The flag stays set, so a release that comes before the wait is not lost.
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool hasReturned()
    {
        std::lock_guard lock(mutex);
        return returned;
    }
};

// What the fake browser says at each check; none: the run failed.
struct Showing {
    std::mutex mutex;
    // The same id that startWatch chooses, so unless a test changes it the chosen tab is the one
    // that shows.
    std::optional<std::string> answer = "7";
    int checks = 0;
    // One for each check, in order, so a test can also see which window was asked about.
    std::vector<std::string> windowIDs;

    void set(std::optional<std::string> value)
    {
        std::lock_guard lock(mutex);
        answer = std::move(value);
    }
    int count()
    {
        std::lock_guard lock(mutex);
        return checks;
    }
};

// Starts with a model that is ready over a picked browser window, and turns look-ups and checks
// into steps a test can hold back, advance and count.
class RecordTabsTest : public RecordModelTest {
protected:
    // What one look-up was asked for, which shows which window of the pick the model took.
    struct Asked {
        BrowserTabs::Browser browser;
        Rect frame;
        std::optional<std::string> title;
    };

    RecordTabsTest() { start(); }

    // A model ready over a pick of a browser window, asking the fake browser which tab shows.
    void start()
    {
        makeModel();
        // A new one for each model, so the checks counted for an earlier model do not run on into
        // the next case.
        showing = std::make_shared<Showing>();
        used.clear();
        pick = newPick();
        probe->setFilter(pick);
        probe->setBrowser(browser);
        probe->setPhase(Phase::ready);
        // The function keeps its own share of this Showing. A check left over from an earlier
        // model then writes to the old one and not to the one made for the new model.
        model->tabShowing
            = [showing = showing](const BrowserTabs::Browser&, const std::string& windowID, std::stop_token) {
                  std::lock_guard lock(showing->mutex);
                  ++showing->checks;
                  showing->windowIDs.push_back(windowID);
                  return showing->answer;
              };
        // The first byte of row 0 is the value that hold gives a frame, so each change of the
        // preview tells which frame got through.
        QObject::connect(
            model.get(), &RecordModel::previewChanged, [this] { used.push_back(model->preview()->row(0)[0]); });
    }

    // The windows are the same but the object is new. The tests treat it as another pick, so picks
    // are told apart by identity and not by content.
    static std::shared_ptr<const ContentFilter> newPick()
    {
        auto made = std::make_shared<ContentFilter>();
        made->style = ContentFilter::Style::window;
        // The first window is the one the look-ups ask for. The second has another frame and title
        // and would show up in asked if it were taken instead.
        made->includedWindows.push_back({Rect {10, 20, 1280, 800}, "Lecture", "Google-chrome", 77});
        made->includedWindows.push_back({Rect {0, 0, 300, 200}, "Other", "Google-chrome", 77});
        return made;
    }

    // Starts one look-up through `start` that answers `answer` once `meanwhile` has run on the GUI
    // thread, and returns once its task has ended.
    void lookUp(Lookup answer, const std::function<void()>& start, const std::function<void()>& meanwhile = {})
    {
        auto held = std::make_shared<Held>();
        // A weak pointer expires when the last owner has gone and does not keep the fake alive
        // itself.
        const std::weak_ptr<Held> running = held;
        model->lookUpTabs = [held, answer, this](const BrowserTabs::Browser& browser, const Rect& frame,
                                const std::optional<std::string>& title, std::stop_token token) {
            // Noted before the hold, so the question is on record by the time waitEntered returns.
            asked.push_back({browser, frame, title});
            held->enter(token);
            return answer;
        };
        start();
        // Only the task holds the fake now: once it is gone, so is the task.
        model->lookUpTabs = nullptr;
        // The change has to come after the call is inside. Made earlier, it would belong to the
        // state the look-up started from and test nothing.
        held->waitEntered();
        if (meanwhile) meanwhile();
        held->release();
        // The test's own share has to go as well, or the pointer would not expire and the wait
        // below would fail.
        held.reset();
        ASSERT_TRUE(handleEventsUntil([&] { return running.expired(); }));
    }

    // Asks with the frame and title of the pick's first window, as a caller who has just picked it
    // would.
    void load(Lookup answer, const std::function<void()>& meanwhile = {})
    {
        lookUp(
            std::move(answer),
            [this] {
                model->loadTabs(Rect {10, 20, 1280, 800}, "Lecture");
            },
            meanwhile);
    }
    // Names no window: the model takes it from the pick it holds.
    void refresh(Lookup answer, const std::function<void()>& meanwhile = {})
    {
        lookUp(
            std::move(answer), [this] { model->refreshTabs(); }, meanwhile);
    }

    // Holds a frame in the gate, as the capture event loop does; its first byte tells it apart.
    void hold(int index)
    {
        // The gate is read, changed and put back as a whole. It exists only while a tab is being
        // watched, so the watch has to be started first.
        auto gate = *model->tabGate();
        // Frame 24 is filled with 124, and takeUsed subtracts the 100 again. An index above 155
        // would not fit into the byte.
        gate.hold({Image::filled(4, 4, std::uint8_t(100 + index), 60, 60), double(index)});
        probe->setTabGate(std::move(gate));
    }

    // Starts the watch of tab "7" ("Lecture") of window "41" and lets its first check run.
    void startWatch()
    {
        // The window id and the chosen tab have to be there before watchTab, which starts nothing
        // without them.
        probe->setBrowserWindowID("41");
        model->setChosenTab(tab("7", "Lecture"));
        model->watchTab();
    }
    // The watch's check has run on the GUI thread and the loop sleeps again.
    void checkRuns(int checks)
    {
        // Both conditions are needed. The count goes up before the answer has been acted on, and a
        // sleeping loop alone could still be in the sleep before the check.
        ASSERT_TRUE(handleEventsUntil([&] { return sleep.sleeping() == 1 && showing->count() == checks; }));
    }
    // The number is the total since this Showing was made, not how many checks to add.
    void nextCheck(int checks)
    {
        sleep.advance(RecordModel::tabCheckInterval);
        checkRuns(checks);
    }

    // The indexes of the frames use() got since the last call.
    std::vector<int> takeUsed()
    {
        std::vector<int> taken;
        for (const auto value : used)
            taken.push_back(value - 100);
        // Emptied so that a frame counts for one check and is not reported again at the next.
        used.clear();
        return taken;
    }

    const BrowserTabs::Browser browser = *BrowserTabs::browser("Google-chrome");
    // Kept so that a case can put the very same object back; an equal copy would count as another
    // pick.
    std::shared_ptr<const ContentFilter> pick;
    std::shared_ptr<Showing> showing = std::make_shared<Showing>();
    std::vector<Asked> asked;
    std::vector<std::uint8_t> used;
};

// Stands in for running scripts, so the real tab access can be tested on chosen outputs without a
// browser.
class ScriptedTabRunner final : public ScriptRunner {
public:
    // Permission is given at once, so the outcome depends on the answer of run alone.
    bool allowed(const BrowserTabs::Browser&, bool, std::stop_token) override { return true; }
    ScriptAnswer run(const std::string&, std::stop_token) override
    {
        std::lock_guard lock(mutex);
        // Counted so that a test can show that no script was run.
        ++runs;
        return answer;
    }
    void set(ScriptAnswer value)
    {
        std::lock_guard lock(mutex);
        answer = std::move(value);
    }
    int runCount()
    {
        std::lock_guard lock(mutex);
        return runs;
    }

private:
    std::mutex mutex;
    ScriptAnswer answer = ScriptAnswer::output("7");
    int runs = 0;
};

} // namespace

// An answer is used only if the pick is still the same object and the phase still ready when it
// arrives. Otherwise it is dropped whole, and a refusal is dropped in the same way as a found
// window.
TEST_F(RecordTabsTest, ALookUpCountsOnlyForTheSamePickWhileReady)
{
    // Two tabs share the id "2", so the expected choice shows that the first match, "Lecture", is
    // taken and not "Twin".
    const auto tabs
        = std::vector<BrowserTab> {tab("1", "Mail"), tab("2", "Lecture"), tab("2", "Twin"), tab("3", "News")};
    enum class Meanwhile { nothing, newPick, recording };
    struct Case {
        const char* name;
        Lookup answer;
        Meanwhile meanwhile;
        std::optional<std::string> windowID;
        std::size_t tabCount;
        std::optional<BrowserTab> chosen;
        bool notAllowed;
    };
    // In the third row the window shows tab "9" but lists 1, 2, 2 and 3. The four tabs are taken
    // over and no tab is chosen, since the id matches none of them.
    const std::vector<Case> cases = {
        {"found: the showing tab is chosen, the first of that id", Lookup::found(window("41", tabs, "2")),
            Meanwhile::nothing, "41", 4, tab("2", "Lecture"), false},
        {"found, nothing showing: no tab chosen", Lookup::found(window("41", tabs, std::nullopt)), Meanwhile::nothing,
            "41", 4, std::nullopt, false},
        {"found, showing a tab it does not list", Lookup::found(window("41", tabs, "9")), Meanwhile::nothing, "41", 4,
            std::nullopt, false},
        {"not allowed", Lookup::notAllowed(), Meanwhile::nothing, std::nullopt, 0, std::nullopt, true},
        {"unavailable", Lookup::unavailable(), Meanwhile::nothing, std::nullopt, 0, std::nullopt, false},
        {"found after another pick", Lookup::found(window("41", tabs, "2")), Meanwhile::newPick, std::nullopt, 0,
            std::nullopt, false},
        {"not allowed after another pick", Lookup::notAllowed(), Meanwhile::newPick, std::nullopt, 0, std::nullopt,
            false},
        {"found after the recording began", Lookup::found(window("41", tabs, "2")), Meanwhile::recording, std::nullopt,
            0, std::nullopt, false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case starts from the same pick with nothing found yet. Otherwise tabs left by an
        // earlier case would look like an answer that should have been dropped.
        probe->setFilter(pick);
        probe->setPhase(Phase::ready);
        probe->setBrowserWindowID(std::nullopt);
        probe->setTabs({});
        model->setChosenTab(std::nullopt);
        probe->setTabsNotAllowed(false);
        asked.clear();
        // Connected after the resets above, so it collects the signals of the look-up and not
        // those of the preparation.
        std::vector<std::string> told;
        const auto tell = [&](const char* name) { return [&told, name] { told.push_back(name); }; };
        const auto a = QObject::connect(model.get(), &RecordModel::browserWindowIDChanged, tell("window"));
        const auto b = QObject::connect(model.get(), &RecordModel::tabsChanged, tell("tabs"));
        const auto c = QObject::connect(model.get(), &RecordModel::chosenTabChanged, tell("chosen"));

        load(item.answer, [&] {
            if (item.meanwhile == Meanwhile::newPick) probe->setFilter(newPick());
            if (item.meanwhile == Meanwhile::recording) probe->setPhase(Phase::recording);
        });
        // The handlers write to a list that ends with this pass of the loop, while the model lives
        // on, so they have to go first.
        QObject::disconnect(a);
        QObject::disconnect(b);
        QObject::disconnect(c);

        EXPECT_EQ(model->browserWindowID(), item.windowID);
        EXPECT_EQ(model->tabs().size(), item.tabCount);
        EXPECT_EQ(model->chosenTab(), item.chosen);
        EXPECT_EQ(model->tabsNotAllowed(), item.notAllowed);
        if (item.chosen) {
            // The choice is announced last, after the window and the list it was picked from.
            EXPECT_EQ(told, (std::vector<std::string> {"window", "tabs", "chosen"}));
        }
        // One question in each case, also where the answer is dropped: an outdated look-up is not
        // repeated.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].browser, browser);
        EXPECT_EQ(asked[0].frame, (Rect {10, 20, 1280, 800}));
        EXPECT_EQ(asked[0].title, "Lecture");
    }
}

// A look-up needs a browser. A refresh needs the ready phase and a pick with at least one window
// as well, since it takes the frame and title from there.
TEST_F(RecordTabsTest, NothingIsLookedUpWithoutABrowserAndNoRefreshOutsideAReadyPick)
{
    // A plain int is enough, because it is read after the model has gone and its tasks with it.
    int lookUps = 0;
    // Run again for each case, as each one makes a new model that needs its own counting function.
    const auto count = [&] {
        model->lookUpTabs
            = [&lookUps](const BrowserTabs::Browser&, const Rect&, const std::optional<std::string>&, std::stop_token) {
                  ++lookUps;
                  return Lookup::unavailable();
              };
    };
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"look-up without a browser",
            [&] {
                probe->setBrowser(std::nullopt);
                model->loadTabs({0, 0, 10, 10}, "A");
            }},
        {"refresh without a browser",
            [&] {
                probe->setBrowser(std::nullopt);
                model->refreshTabs();
            }},
        {"refresh without a pick",
            [&] {
                probe->setFilter(nullptr);
                model->refreshTabs();
            }},
        {"refresh of a pick without windows",
            [&] {
                // There is a pick here, but it has no first window to ask for.
                probe->setFilter(std::make_shared<ContentFilter>());
                model->refreshTabs();
            }},
        {"refresh while recording",
            [&] {
                probe->setPhase(Phase::recording);
                model->refreshTabs();
            }},
        {"refresh while choosing",
            [&] {
                probe->setPhase(Phase::choosing);
                model->refreshTabs();
            }},
    };
    for (const auto& [name, run] : cases) {
        SCOPED_TRACE(name);
        makeModel();
        // Everything a look-up needs is put in place first, so that the case takes away or changes
        // just one thing.
        probe->setFilter(pick);
        probe->setBrowser(browser);
        probe->setPhase(Phase::ready);
        count();
        run();
        // Destroying the model joins every task it started.
        probe.reset();
        model.reset();
        EXPECT_EQ(lookUps, 0);
    }
}

// A refresh replaces the window id and the list and then finds the chosen tab again by its id. A
// tab that is still there takes its new title, one that has gone stays as it was, and the tab in
// front is not chosen in its place.
TEST_F(RecordTabsTest, ARefreshKeepsTheChosenTabByItsIdAndNeverChoosesOne)
{
    const auto fresh = std::vector<BrowserTab> {tab("1", "Mail"), tab("2", "Lecture, part 2")};
    struct Case {
        const char* name;
        std::optional<BrowserTab> chosenBefore;
        bool notAllowedBefore;
        Lookup answer;
        std::function<void()> meanwhile;
        std::optional<std::string> windowID;
        std::size_t tabCount;
        std::optional<BrowserTab> chosen;
        bool notAllowed;
    };
    // In the first row tab "1" is in front, and a first look-up would have chosen it. The refresh
    // keeps "2" and gives it the new title "Lecture, part 2".
    const std::vector<Case> cases = {
        {"the chosen tab's new title", tab("2", "Lecture"), false, Lookup::found(window("42", fresh, "1")), {}, "42", 2,
            tab("2", "Lecture, part 2"), false},
        {"a chosen tab that has gone stays chosen", tab("5", "Gone"), false, Lookup::found(window("42", fresh, "1")),
            {}, "42", 2, tab("5", "Gone"), false},
        {"no choice is made without one", std::nullopt, false, Lookup::found(window("42", fresh, "1")), {}, "42", 2,
            std::nullopt, false},
        {"a found window leaves a refusal as it was", std::nullopt, true, Lookup::found(window("42", fresh, "1")), {},
            "42", 2, std::nullopt, true},
        {"not allowed leaves tabsNotAllowed as it was", tab("2", "Lecture"), false, Lookup::notAllowed(), {}, "41", 1,
            tab("2", "Lecture"), false},
        {"unavailable changes nothing", tab("2", "Lecture"), false, Lookup::unavailable(), {}, "41", 1,
            tab("2", "Lecture"), false},
        {"a late answer after another pick is dropped", tab("2", "Lecture"), false,
            Lookup::found(window("42", fresh, "1")), [this] { probe->setFilter(newPick()); }, "41", 1,
            tab("2", "Lecture"), false},
        {"a tab chosen meanwhile stays chosen, brought up to date", tab("2", "Lecture"), false,
            Lookup::found(window("42", fresh, "2")), [this] { model->setChosenTab(tab("1", "Old mail")); }, "42", 2,
            tab("1", "Mail"), false},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        probe->setFilter(pick);
        probe->setBrowserWindowID("41");
        // One tab in window "41" before the refresh, two in "42" after it, so the expected values
        // tell a dropped answer from one that was used.
        probe->setTabs({tab("2", "Lecture")});
        model->setChosenTab(item.chosenBefore);
        probe->setTabsNotAllowed(item.notAllowedBefore);
        asked.clear();
        // The change runs while the answer is held back. What counts is the choice at the moment
        // the answer arrives: "Old mail", chosen in between, becomes "Mail".
        refresh(item.answer, [&] {
            // Calling an empty std::function throws, and several cases have no change to make.
            if (item.meanwhile) item.meanwhile();
        });
        EXPECT_EQ(model->browserWindowID(), item.windowID);
        EXPECT_EQ(model->tabs().size(), item.tabCount);
        EXPECT_EQ(model->chosenTab(), item.chosen);
        EXPECT_EQ(model->tabsNotAllowed(), item.notAllowed);
        // The pick's first window is asked for.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].frame, (Rect {10, 20, 1280, 800}));
        EXPECT_EQ(asked[0].title, "Lecture");
    }
}

// The watch needs a browser, a window id and a chosen tab. Each is taken away in turn while the
// other two are there.
TEST_F(RecordTabsTest, WithoutAWindowIdOrAChosenTabNoTabIsWatched)
{
    const std::vector<std::pair<const char*, std::function<void()>>> cases = {
        {"no browser", [&] { probe->setBrowser(std::nullopt); }},
        {"no window id", [&] { probe->setBrowserWindowID(std::nullopt); }},
        {"no chosen tab", [&] { model->setChosenTab(std::nullopt); }},
    };
    for (const auto& [name, without] : cases) {
        SCOPED_TRACE(name);
        // Put back at the start of each pass, because the case before has removed one of the
        // three.
        probe->setBrowser(browser);
        probe->setBrowserWindowID("41");
        model->setChosenTab(tab("7", "Lecture"));
        without();
        model->watchTab();
        EXPECT_FALSE(model->tabGate().has_value());
        EXPECT_FALSE(model->tabWatch());
        // The browser was not asked even once, so nothing was begun and then given up.
        EXPECT_EQ(showing->count(), 0);
    }
    // The first look-up of a window with no tab in front chooses none, so nothing is watched.
    probe->setBrowser(browser);
    load(Lookup::found(window("41", {tab("7", "Lecture")}, std::nullopt)));
    model->watchTab();
    EXPECT_FALSE(model->tabGate().has_value());
}

// A frame is used when the check before it and the check after it both saw the chosen tab. Those
// held before the first check are dropped even if it sees the tab, because nothing vouches for the
// time before them.
TEST_F(RecordTabsTest, FramesWaitForTwoChecksThatSeeTheChosenTab)
{
    // At each check: the frames held before it, what the browser answers (none: the run
    // failed), the frames use() then gets, and the notice after it.
    struct Check {
        std::vector<int> held;
        std::optional<std::string> answer;
        std::vector<int> used;
        std::optional<Notice> notice;
    };
    struct Case {
        const char* name;
        Phase phase;
        // The notice already standing when the watch starts.
        std::optional<Notice> before;
        std::vector<Check> checks;
    };
    const auto other = Notice::otherTab("Lecture");
    std::vector<int> twelve;
    // Frames 13 to 24, held after the first check. The gate keeps 8 of them, so the newest, 17 to
    // 24, are the ones expected.
    std::vector<int> twelveMore;
    for (int i = 1; i <= 12; ++i) {
        twelve.push_back(i);
        twelveMore.push_back(12 + i);
    }
    // In the second row frame 1 comes before the first check and is dropped. Frame 2 goes because
    // the check after it sees tab 8, frame 3 because the check before it did. Frame 4 lies between
    // two checks that saw tab 7 and is used.
    const std::vector<Case> cases = {
        // A switch to another tab and back between two checks is never seen: its frames go with
        // the others.
        {"the first check releases nothing, the second does", Phase::recording, std::nullopt,
            {{{1, 2}, "7", {}, std::nullopt}, {{3, 4}, "7", {3, 4}, std::nullopt}, {{5}, "7", {5}, std::nullopt}}},
        {"a switch spanning a check drops the frames and raises otherTab until the tab is back", Phase::recording,
            std::nullopt,
            {{{1}, "7", {}, std::nullopt}, {{2}, "8", {}, other}, {{3}, "7", {}, std::nullopt},
                {{4}, "7", {4}, std::nullopt}}},
        {"a failed check counts as another tab", Phase::recording, std::nullopt,
            {{{1}, "7", {}, std::nullopt}, {{2}, std::nullopt, {}, other}, {{3}, "7", {}, std::nullopt},
                {{4}, "7", {4}, std::nullopt}}},
        {"an answer is the tab only when it is its id exactly", Phase::recording, std::nullopt,
            {{{1}, "7", {}, std::nullopt}, {{2}, " 7", {}, other}, {{3}, "", {}, other}, {{4}, "7", {}, std::nullopt}}},
        {"paused: the checks go on but raise nothing", Phase::paused, std::nullopt,
            {{{1}, "7", {}, std::nullopt}, {{2}, "8", {}, std::nullopt}, {{3}, "7", {}, std::nullopt},
                {{4}, "7", {4}, std::nullopt}}},
        {"another notice stays and keeps otherTab away", Phase::recording, Notice::noSound(),
            {{{1}, "8", {}, Notice::noSound()}, {{2}, "7", {}, Notice::noSound()}, {{3}, "7", {3}, Notice::noSound()}}},
        {"an otherTab notice goes whatever its title", Phase::recording, Notice::otherTab("Earlier"),
            {{{1}, "7", {}, std::nullopt}}},
        {"the gate keeps the newest 8", Phase::recording, std::nullopt,
            {{twelve, "7", {}, std::nullopt}, {twelveMore, "7", {17, 18, 19, 20, 21, 22, 23, 24}, std::nullopt}}},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A fresh model for each case, so that neither a gate nor a running watch is carried over
        // from the last one.
        start();
        probe->setPhase(item.phase);
        probe->setNotice(item.before);
        startWatch();
        // The first check runs at once; the frames held before it arrive while it is under way.
        for (std::size_t at = 0; at < item.checks.size(); ++at) {
            SCOPED_TRACE("check " + std::to_string(at + 1));
            const auto& check = item.checks[at];
            for (const int index : check.held)
                hold(index);
            // For the later checks the loop is asleep until nextCheck advances it, so the frames
            // and the answer are in place before the check reads them.
            showing->set(check.answer);
            // The first check needs no interval to pass, so it is waited for without moving the
            // time on.
            if (at == 0) {
                checkRuns(1);
            } else {
                nextCheck(int(at) + 1);
            }
            EXPECT_EQ(takeUsed(), check.used);
            EXPECT_EQ(model->notice(), check.notice);
        }
        EXPECT_EQ(showing->windowIDs, std::vector<std::string>(item.checks.size(), "41"));
    }
}

// Stopping has to undo what the watch set up: the gate with its frames, the otherTab notice and
// the sleeping loop.
TEST_F(RecordTabsTest, StoppingDropsTheGateClearsOtherTabAndEndsTheWatch)
{
    probe->setPhase(Phase::recording);
    showing->set("8");
    startWatch();
    checkRuns(1);
    EXPECT_EQ(model->notice(), Notice::otherTab("Lecture"));
    // A frame is left waiting, so that the stop has something to drop and the empty result below
    // means something.
    hold(1);

    model->stopWatchingTab();
    EXPECT_FALSE(model->tabGate().has_value());
    EXPECT_FALSE(model->tabWatch());
    EXPECT_EQ(model->notice(), std::nullopt);
    ASSERT_TRUE(handleEventsUntil([&] { return sleep.sleeping() == 0; }));
    // Time goes on after the stop. The count staying at 1 shows that no check is started any more.
    sleep.advance(10);
    EXPECT_EQ(showing->count(), 1);
    EXPECT_TRUE(takeUsed().empty());

    // Another notice stays; a new watch starts with an empty gate that has not seen the tab.
    probe->setNotice(Notice::noSound());
    showing->set("7");
    model->watchTab();
    // Two, because the count goes on from the first watch: the model and its Showing are still the
    // same.
    checkRuns(2);
    model->stopWatchingTab();
    // The watch clears just its own kind of notice; one about something else is left standing when
    // it stops.
    EXPECT_EQ(model->notice(), Notice::noSound());
}

// A stop has to reach calls that would otherwise wait for good, and what they still answer
// afterwards must not be used.
TEST_F(RecordTabsTest, ChecksAndLookUpsThatNeverReturnEndWithAStop)
{
    // A check that only a stop ends, and then still answers the tab.
    auto held = std::make_shared<Held>();
    model->tabShowing = [held](const BrowserTabs::Browser&, const std::string&, std::stop_token token) {
        held->enter(token);
        held->leave();
        // Comes after the stop and names the right tab, so it would count as a sighting if the
        // watch still listened.
        return std::optional<std::string>("7");
    };
    probe->setPhase(Phase::recording);
    startWatch();
    // Waits until the check is inside, so that the stop meets a call under way and not one that
    // has yet to begin.
    held->waitEntered();
    model->stopWatchingTab();
    ASSERT_TRUE(handleEventsUntil([&] { return held->hasReturned(); }));
    EXPECT_EQ(model->notice(), std::nullopt);
    // The loop has ended and has not gone to sleep for another interval.
    EXPECT_EQ(sleep.sleeping(), 0u);

    // A model that goes while its check and a look-up wait is never touched again: its
    // destruction stops both and waits for them.
    held = std::make_shared<Held>();
    model->tabShowing = [held](const BrowserTabs::Browser&, const std::string&, std::stop_token token) {
        held->enter(token);
        held->leave();
        return std::optional<std::string>("7");
    };
    auto lookUpHeld = std::make_shared<Held>();
    model->lookUpTabs = [lookUpHeld](const BrowserTabs::Browser&, const Rect&, const std::optional<std::string>&,
                            std::stop_token token) {
        lookUpHeld->enter(token);
        lookUpHeld->leave();
        return Lookup::found(window("41", {tab("7", "Lecture")}, "7"));
    };
    model->watchTab();
    // The phase is recording here and the look-up still starts: for loadTabs the phase matters
    // when the answer arrives, not when it asks.
    model->loadTabs(Rect {10, 20, 1280, 800}, "Lecture");
    held->waitEntered();
    lookUpHeld->waitEntered();
    probe.reset();
    model.reset();
    // Read straight after the reset without a wait, which shows that the destructor does not
    // return before both calls have.
    EXPECT_TRUE(held->hasReturned());
    EXPECT_TRUE(lookUpHeld->hasReturned());
}

// Here the watch goes through the real tab access, so the cleaning of a script's output is tested
// together with what the watch makes of it.
TEST_F(RecordTabsTest, TheTabAccessTrimsTheAnswerAndAnythingElseIsAnotherTab)
{
    auto runner = std::make_shared<ScriptedTabRunner>();
    model->tabShowing
        = [runner](const BrowserTabs::Browser& browser, const std::string& windowID, std::stop_token token) {
              return BrowserTabAccess::showing(*runner, browser, windowID, token);
          };
    // Starts with the chosen id but is not equal to it, so a comparison of the beginning alone
    // would be caught.
    const std::string megabyte(1 << 20, '7');
    // The flag says whether the answer counts as the chosen tab. White space around the id is
    // removed first, so "7" followed by a megabyte of spaces still counts, while an empty output
    // does not.
    const std::vector<std::pair<ScriptAnswer, bool>> answers = {
        {ScriptAnswer::output("7"), true},
        {ScriptAnswer::output("8"), false},
        {ScriptAnswer::output("  7\n"), true},
        {ScriptAnswer::output(""), false},
        {ScriptAnswer::output("\r\n\t7 \n\n"), true},
        {ScriptAnswer::output(megabyte), false},
        {ScriptAnswer::output("7" + std::string(1 << 20, ' ')), true},
        {ScriptAnswer::failure(-1728), false},
    };
    probe->setPhase(Phase::recording);
    startWatch();
    for (std::size_t at = 0; at < answers.size(); ++at) {
        SCOPED_TRACE("answer " + std::to_string(at + 1));
        runner->set(answers[at].first);
        if (at == 0) {
            // The runs are counted at the runner, because the function that counted checks in
            // Showing has been replaced.
            ASSERT_TRUE(handleEventsUntil([&] { return sleep.sleeping() == 1 && runner->runCount() == 1; }));
        } else {
            sleep.advance(RecordModel::tabCheckInterval);
            ASSERT_TRUE(handleEventsUntil([&] { return sleep.sleeping() == 1 && runner->runCount() == int(at) + 1; }));
        }
        // The notice comes with another tab and goes again when the chosen one is back, so right
        // and wrong answers in turn test both directions.
        EXPECT_EQ(model->notice().has_value(), !answers[at].second);
    }

    // A window id that cannot go into a script is never run, and counts as another tab.
    model->stopWatchingTab();
    // More than a plain id: put into a script as it is, it would change what the script does.
    probe->setBrowserWindowID("41 or (do shell script \"true\")");
    model->watchTab();
    ASSERT_TRUE(handleEventsUntil([&] { return model->notice().has_value(); }));
    EXPECT_EQ(model->notice(), Notice::otherTab("Lecture"));
    // Still the 8 runs of the table, so the notice came about without a script being run.
    EXPECT_EQ(runner->runCount(), int(answers.size()));
}
