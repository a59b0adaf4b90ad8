// Glanceway's launch against a bare Qt window's: each program is started (fork and exec) in
// turn, 20 pairs in alternating order, and an X client of the benchmark times it from the exec
// to its first top-level window's MapNotify on the root window, and to the window's first
// drawing (the first DamageNotify once it is mapped). Glanceway starts in a temporary home with
// the welcome agreed to: once with nothing saved, once with a 10,000-entry history and the
// journal of an interrupted recording in place. Needs an X server (DISPLAY), such as the
// virtual one scripts/test starts.
#include "BrevitorKit/History/HistoryEntry.h"
#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "support/GeneratedText.h"
#include "support/TemporaryFolder.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// An even count, so each program goes first in exactly 10 of the 20 pairs.
constexpr int pairs = 20;
// A launch that shows nothing within this long counts as failed.
constexpr auto launchLimit = std::chrono::seconds(20);

// Both times count from the same start, and watch() accepts drawing only after the map, so drawn
// is never less than mapped.
struct Launch {
    double mapped = 0; // ms from exec to MapNotify
    double drawn = 0; // ms from exec to the first DamageNotify after it
};

// Watches the root window of the display for new top-level windows and their drawing.
class RootWatch {
public:
    // An early return leaves usable_ false, with root_ or damageEvent_ still 0, so callers must
    // check usable() before time(). The connection is released by the destructor in either case,
    // as xcb requires even for a failed one.
    RootWatch()
        : connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_)) return;
        const auto* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!damage || !damage->present) return;
        damageEvent_ = damage->first_event;
        // The extension expects a client to state its version before its other requests. Waiting
        // for the reply settles that here, and the reply is the caller's to free.
        free(xcb_damage_query_version_reply(connection_,
            xcb_damage_query_version(connection_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        // Selecting this mask on the root makes the server report the creation and mapping of its
        // direct children, whichever client owns them.
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        usable_ = true;
    }
    ~RootWatch() { xcb_disconnect(connection_); }
    // A copy would disconnect the same connection a second time.
    RootWatch(const RootWatch&) = delete;
    RootWatch& operator=(const RootWatch&) = delete;

    bool usable() const { return usable_; }

    // Starts the program and times it; none when it showed no window in time.
    std::optional<Launch> time(const std::string& program, const std::map<std::string, std::string>& environment)
    {
        // Throws away events already waiting, so that a MapNotify left from the previous launch is
        // not taken for this one's.
        drain();
        const auto start = Clock::now();
        const pid_t child = fork();
        if (child == 0) {
            // Set after the fork, these reach only the child. The benchmark keeps its own
            // environment, and the child inherits the rest, DISPLAY included.
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            // Leaves without running the exit handlers or flushing the stdio buffers copied from
            // the parent. A failed exec shows no window, so watch() gives it up when launchLimit
            // passes.
            _exit(127);
        }
        std::optional<Launch> timed = watch(start);
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        // watch() lists every damage object it makes, whether or not it returns a time, so this
        // releases those of failed launches too.
        for (const auto damage : damages_)
            xcb_damage_destroy(connection_, damage);
        damages_.clear();
        xcb_flush(connection_);
        return timed;
    }

private:
    static double since(Clock::time_point start)
    {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    void drain()
    {
        xcb_flush(connection_);
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            free(event);
    }

    // Follows one launch through three events: a window's creation attaches a damage object, the
    // first suitable map picks the window, and damage to that same window ends the wait. Returns
    // none on timeout or a lost connection.
    std::optional<Launch> watch(Clock::time_point start)
    {
        std::map<xcb_damage_damage_t, xcb_window_t> watched;
        std::optional<xcb_window_t> shown;
        Launch launch;
        while (Clock::now() - start < launchLimit) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection_);
            if (!event) {
                if (xcb_connection_has_error(connection_)) return std::nullopt;
                // Sleeping is right only once xcb's own queue is empty, since poll sees the socket
                // and not events already read from it. An event ends the sleep at once; the 100 ms
                // cap lets the loop check launchLimit again on a silent display.
                pollfd wait {xcb_get_file_descriptor(connection_), POLLIN, 0};
                poll(&wait, 1, 100);
                continue;
            }
            // The top bit only marks events sent by another client. Errors arrive here with type 0
            // and match no branch, such as one for a window that is already gone.
            const std::uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                // Drawing is watched from the window's creation on, so none is missed.
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                const xcb_damage_damage_t damage = xcb_generate_id(connection_);
                // At this level the server reports when the damaged region stops being empty.
                // Nothing here empties it again, so each window reports at most once.
                xcb_damage_create(connection_, damage, created->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection_);
                watched[damage] = created->window;
                damages_.push_back(damage);
            } else if (type == XCB_MAP_NOTIFY && !shown) {
                const auto* mapped = reinterpret_cast<xcb_map_notify_event_t*>(event);
                // Override-redirect windows, such as menus and tooltips, bypass the window manager
                // and do not count as the program's window.
                if (!mapped->override_redirect && mapped->event == root_) {
                    shown = mapped->window;
                    launch.mapped = since(start);
                }
            } else if (type == damageEvent_ + XCB_DAMAGE_NOTIFY && shown) {
                const auto* damaged = reinterpret_cast<xcb_damage_notify_event_t*>(event);
                // Several windows may have been created by now; damage to any but the shown one is
                // passed over.
                const auto found = watched.find(damaged->damage);
                if (found != watched.end() && found->second == *shown) {
                    launch.drawn = since(start);
                    free(event);
                    return launch;
                }
            }
            free(event);
        }
        return std::nullopt;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    // The server assigns extension event numbers at run time, so the base is kept and
    // XCB_DAMAGE_NOTIFY added to it.
    std::uint8_t damageEvent_ = 0;
    bool usable_ = false;
    std::vector<xcb_damage_damage_t> damages_;
};

// Takes a copy, so sorting leaves the caller's launches in order. With 20 values middle is 10, and
// the result is the mean of the 10th and 11th smallest; with 19 it is the 10th alone. Empty input
// gives 0.
double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Resolved from the running executable, so the working directory does not matter. If the link
// cannot be read, the bare name is left and the caller's exists check decides.
std::string builtBeside(const char* name)
{
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path() / name).string();
}

// GLANCEWAY_PATH wins when set. Otherwise /b/bench/StartupBench leads to /b/Brevitor/Glanceway.
std::string glancewayPath()
{
    if (const char* given = std::getenv("GLANCEWAY_PATH")) return given;
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "Brevitor" / "Glanceway").string();
}

// A history of `count` entries of a few thousand words each, and the journal of an interrupted
// recording, in `folder`.
void fillData(const fs::path& folder, int count)
{
    using namespace BrevitorKit;
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    auto store = SQLiteHistoryStore::onDisk(folder / "History.store");
    Testing::TextGenerator random(7);
    const auto words = [&](int n) {
        std::string text;
        const auto& pool = Testing::meetingWords();
        for (int i = 0; i < n; ++i)
            text += pool[random.next(static_cast<std::uint32_t>(pool.size()))] + ' ';
        return text;
    };
    for (int index = 0; index < count; ++index) {
        HistoryEntry entry;
        entry.id = UUID::random();
        entry.source = HistorySource::recording("Window " + std::to_string(index % 7));
        entry.title = "Meeting " + words(8);
        // Entries lie a minute apart, so 10,000 of them end at 700599940, well before the
        // interrupted recording's start at 800000000.
        entry.createdAt = Date(700000000.0 + index * 60.0);
        entry.summary = words(300);
        entry.backend = "proxy";
        entry.route = "cloud";
        entry.seconds = 600;
        entry.transcript = words(2000);
        store->insert(entry, {});
    }
    RecoveredRecording recording;
    recording.startedAt = Date(800000000);
    recording.sourceName = "Interrupted call";
    recording.seconds = 120;
    // Segments start every 3 s and last 2.5 s; the last runs from 117 to 119.5, inside the
    // recording's 120 seconds.
    for (int segment = 0; segment < 40; ++segment)
        recording.segments.push_back({segment * 3.0, segment * 3.0 + 2.5, words(12), std::nullopt});
    RecoveryJournal(folder).save(recording);
}

// A fresh home for one launch: the welcome agreed to, and a copy of `data` as its data folder.
std::map<std::string, std::string> freshHome(const fs::path& home, const std::optional<fs::path>& data)
{
    fs::create_directories(home / "config");
    // The temporary stream closes at the end of the statement, so the settings are on disk before
    // any program starts.
    std::ofstream(home / "config" / BREVITOR_APP_ID ".json") << nlohmann::json {{"acceptedAIDisclosure", 1}}.dump();
    fs::create_directories(home / "data");
    fs::create_directories(home / "runtime");
    // The XDG rules ask for a runtime folder that only its owner can enter.
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Each home gets its own copy, so a launch that writes to its data leaves the template as it
    // was for the next pair.
    if (data) fs::copy(*data, home / "data" / BREVITOR_APP_ID, fs::copy_options::recursive);
    std::map<std::string, std::string> environment;
    environment["HOME"] = home.string();
    // Set along with HOME because XDG variables inherited from the desktop session would otherwise
    // take precedence over it.
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CACHE_HOME"] = (home / "cache").string();
    environment["XDG_STATE_HOME"] = (home / "state").string();
    environment["XDG_RUNTIME_DIR"] = (home / "runtime").string();
    // In a Wayland session Qt might choose Wayland, and its window would then not appear on the
    // watched X root.
    environment["QT_QPA_PLATFORM"] = "xcb";
    return environment;
}

struct Series {
    std::vector<double> mapped, drawn;
    int failed = 0;
};

// Outlives the benchmark runs so that print() can read it afterwards. The names are the keys, so
// those in StartupPairs and print() must match exactly.
std::map<std::string, Series>& kept()
{
    static std::map<std::string, Series> series;
    return series;
}

void keep(const std::string& name, const std::optional<Launch>& launch)
{
    auto& series = kept()[name];
    if (!launch) {
        ++series.failed;
        return;
    }
    series.mapped.push_back(launch->mapped);
    series.drawn.push_back(launch->drawn);
}

// One benchmark run: `pairs` launches of each program, the order alternating between pairs.
void StartupPairs(benchmark::State& state, bool withHistory)
{
    RootWatch watch;
    if (!watch.usable()) {
        state.SkipWithError("needs an X server with the Damage extension (DISPLAY)");
        return;
    }
    const std::string glanceway = glancewayPath(), bare = builtBeside("StartupBareWindow");
    if (!fs::exists(glanceway) || !fs::exists(bare)) {
        state.SkipWithError("Glanceway or the bare window is not built");
        return;
    }
    const BrevitorKit::Testing::TemporaryFolder folder;
    std::optional<fs::path> data;
    if (withHistory) {
        data = folder / "template";
        // Filled before the state loop, so the 10,000 inserts stay out of the benchmark's own
        // time.
        fillData(*data, 10000);
    }
    const std::string name = withHistory ? "Glanceway, 10,000 entries and a journal" : "Glanceway";
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            const auto home = folder / ("home-" + std::to_string(pair));
            // Both programs of a pair share this home, but Glanceway runs in it once, so it never
            // meets files from its own earlier launch.
            const auto environment = freshHome(home, data);
            const bool glancewayFirst = pair % 2 == 1;
            for (int turn = 0; turn < 2; ++turn) {
                // In pair 0 glancewayFirst is false, so turn 0 starts the bare window and turn 1
                // Glanceway; pair 1 reverses this. Slow drift in the machine's load thus falls on
                // both alike.
                if ((turn == 0) == glancewayFirst)
                    keep(name, watch.time(glanceway, environment));
                else
                    keep(withHistory ? "bare Qt window (beside the history run)" : "bare Qt window",
                        watch.time(bare, environment));
            }
            fs::remove_all(home);
        }
    }
    state.counters["glanceway_map_ms"] = median(kept()[name].mapped);
}

void print()
{
    std::printf("\nMedians of %d alternating launches, from exec:\n", pairs);
    std::printf("%-42s %12s %14s %8s\n", "", "to MapNotify", "to first draw", "failed");
    for (const auto& [name, series] : kept())
        std::printf(
            "%-42s %9.1f ms %11.1f ms %8d\n", name.c_str(), median(series.mapped), median(series.drawn), series.failed);
    const auto difference = [](const char* glanceway, const char* bare) {
        const auto& a = kept()[glanceway];
        const auto& b = kept()[bare];
        // A filter may have run only one of the benchmarks. The lookups above then add empty
        // series, which is harmless to the table already printed.
        if (a.mapped.empty() || b.mapped.empty()) return;
        std::printf("%s minus the bare window: %+.1f ms to MapNotify, %+.1f ms to the first draw\n", glanceway,
            median(a.mapped) - median(b.mapped), median(a.drawn) - median(b.drawn));
    };
    difference("Glanceway", "bare Qt window");
    difference("Glanceway, 10,000 entries and a journal", "bare Qt window (beside the history run)");
}

} // namespace

// One iteration fixes the run at 20 pairs; otherwise the library would choose how often to repeat
// them.
BENCHMARK_CAPTURE(StartupPairs, empty, false)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StartupPairs, history, true)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print();
    return 0;
}
