// The History window over real history files of 10,000 and of 100,000 entries (summaries of
// about 2 KB, transcripts and documents of about 10 KB each, as HistoryStoreBench writes them),
// beside the same store calls made alone in the same run, one right before or after the other,
// the order turned round each iteration:
// - first rows: from the window shown in its main window until its first 500 rows are laid out
//   and painted (the end of the rows' first paint after the model's entries arrive), beside
//   list(none, 500);
// - per keystroke: a word typed one character at a time with QTest: the GUI thread's time on
//   the key event, and the time from the search's reload (the end of the 0.2 s pause, stepped
//   by hand through the views' clock, so the pause itself is not counted) until the rows are
//   repainted, beside list(query, 500); then the word typed again with each key while the
//   store call of the key before it runs;
// - the GUI thread's longest event meanwhile (every event timed from the application's notify);
// - memory: the rise of the footprint (ProcessMetrics) from the window built to its first rows
//   shown, and its peak while the word is typed and searched (read every millisecond).
// The store the window's model reads passes every call on to the same SQLite store that the
// store-alone calls use, and tells when its list call runs. The goals at 10,000 entries are
// printed at the end, met or missed.
//
// The typed word is "zebra". Titles hold one of five words that share its prefixes, each in one
// entry of a hundred ("Zany", "Zest", "Zebu", "Zebrine", "Zebra" or "Zébra"), so that each
// keystroke narrows what is found (5 % of the entries for "z", 1 % for "zebra") and every
// keystroke changes the rows shown: a reload that finds what is shown changes nothing the
// window could be seen repainting.
//
// The files are made once into build/bench-cache/HistoryWindowBench/<count>/ and used again by
// later runs while they are whole; making them is never timed. The 100,000-entry file takes
// about a minute and 3 GB.
//
// Needs an X server (the test services' Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/HistoryWindowBench
// One size alone: --benchmark_filter='/10000(/|$)'.
#include "support/GeneratedText.h"
#include "support/HistoryVersionOne.h"
#include "support/ManualClock.h"

#include "Brevitor/History/HistoryModel.h"
#include "Brevitor/History/HistoryWindow.h"
#include "Brevitor/Record/ManualTicks.h"
#include "BrevitorKit/Platform/Process/ProcessMetrics.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMetaEnum>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Brevitor;
using namespace BrevitorKit;
using Brevitor::Testing::ManualTicks;
namespace KitTesting = BrevitorKit::Testing;

namespace {

using Clock = std::chrono::steady_clock;

const std::string locale = "en_US";
const std::string typedWord = "zebra";
constexpr std::int64_t listLimit = 500;
const std::vector<int> sizes = {10000, 100000};
// Raised whenever the entries made change, so that older files are made again.
constexpr int fixtureVersion = 1;

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

std::vector<std::string> prefixes()
{
    std::vector<std::string> all;
    for (std::size_t length = 1; length <= typedWord.size(); ++length)
        all.push_back(typedWord.substr(0, length));
    return all;
}

// ---- the history files

std::string words(KitTesting::TextGenerator& random, std::size_t bytes)
{
    const auto& vocabulary = KitTesting::meetingWords();
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        if (!text.empty()) text += ' ';
        text += vocabulary[random.next(static_cast<std::uint32_t>(vocabulary.size()))];
    }
    return text;
}

// The first word of the title: one of the typed word's relatives in one entry of a hundred
// each, else "Meeting" (no generated word holds a "z").
std::string titleWord(std::size_t index)
{
    switch (index % 100) {
    case 0: return index % 200 ? "Zebra" : "Z\u00e9bra";
    case 20: return "Zebrine";
    case 40: return "Zebu";
    case 60: return "Zest";
    case 80: return "Zany";
    default: return "Meeting";
    }
}

// Entry `index` of the sequence that `random` has made the entries before it of.
HistoryEntry generated(KitTesting::TextGenerator& random, std::size_t index)
{
    HistoryEntry entry;
    UUID::Bytes bytes {};
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random.next(256));
    entry.id = UUID(bytes);
    entry.source = HistorySource::recording("Window " + std::to_string(index % 7));
    entry.title = titleWord(index) + " " + words(random, 30);
    entry.createdAt = Date(700000000.0 + static_cast<double>(index / 3) * 60);
    entry.style = SummaryStyle::chapters;
    entry.summary = words(random, 2000);
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = 600 + static_cast<double>(index);
    entry.transcript = words(random, 10000);
    entry.document = words(random, 10000);
    for (int question = 0; question < 2; ++question) {
        UUID::Bytes questionID {};
        for (auto& byte : questionID)
            byte = static_cast<std::uint8_t>(random.next(256));
        entry.questions.push_back({UUID(questionID), words(random, 40), words(random, 300), Date(7e8)});
    }
    for (int picture = 0; picture < 3; ++picture)
        entry.pictures.push_back({picture * 10.5, picture == 0, "0000" + std::to_string(picture) + ".00.jpg"});
    entry.translations = {{"fr", words(random, 500), std::nullopt}};
    entry.speakerNames = {{"Speaker 1", "Ana"}, {"Speaker 2", "Ben"}};
    return entry;
}

std::filesystem::path cacheFolder(int count)
{
    return std::filesystem::path(BREVITOR_BUILD_DIR) / "bench-cache" / "HistoryWindowBench" / std::to_string(count);
}

// What the marker of a whole file says: written last, once the store has opened the file.
std::string markerText(int count)
{
    return "entries " + std::to_string(count) + ", entries version " + std::to_string(fixtureVersion) + ", schema "
        + std::to_string(SQLiteHistoryStore::schemaVersion) + "\n";
}

std::optional<std::int64_t> integer(sqlite3* database, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    std::optional<std::int64_t> value;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// A file made by an earlier run is used while its marker is this run's, and the file reads at
// the store's version with every entry in it.
bool whole(int count)
{
    const auto folder = cacheFolder(count);
    std::ifstream marker(folder / "made");
    const std::string said {std::istreambuf_iterator<char>(marker), {}};
    if (said != markerText(count)) return false;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2((folder / "History.store").c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return false;
    }
    const bool ok = integer(database, "PRAGMA user_version") == SQLiteHistoryStore::schemaVersion
        && integer(database, "SELECT count(*) FROM HistoryRecord") == count
        && integer(database, "SELECT count(*) FROM HistorySearch") == count;
    sqlite3_close(database);
    return ok;
}

void make(int count)
{
    const auto folder = cacheFolder(count);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::fprintf(stderr, "Making the history file of %d entries in %s (once)\n", count, folder.c_str());
    const auto start = Clock::now();
    KitTesting::TextGenerator random(2026);
    KitTesting::writeVersionOneHistory(folder / "History.store", static_cast<std::size_t>(count),
        [&](std::size_t index) { return generated(random, index); });
    // The store brings it to its version: the search forms and their index.
    SQLiteHistoryStore::onDisk(folder / "History.store", locale).reset();
    std::ofstream(folder / "made") << markerText(count);
    std::fprintf(stderr, "  made in %.0f s\n", std::chrono::duration<double>(Clock::now() - start).count());
}

// The store over the file of `count` entries; one size at a time, the other's store let go.
std::shared_ptr<SQLiteHistoryStore> store(int count)
{
    static std::map<int, std::shared_ptr<SQLiteHistoryStore>> open;
    if (auto found = open.find(count); found != open.end()) return found->second;
    open.clear();
    if (!whole(count)) make(count);
    std::shared_ptr<SQLiteHistoryStore> opened
        = SQLiteHistoryStore::onDisk(cacheFolder(count) / "History.store", locale);
    // Once untimed: whichever case runs first would otherwise read the file from the disk. Each
    // keystroke must change what is found, or the window would have no rows to repaint.
    opened->list(std::nullopt, listLimit, {});
    std::optional<std::vector<UUID>> before;
    for (const auto& prefix : prefixes()) {
        std::vector<UUID> ids;
        for (const auto& entry : opened->list(prefix, listLimit, {}))
            ids.push_back(entry.id);
        if (ids.empty() || ids == before) {
            std::fprintf(stderr, "The search for \"%s\" finds what the keystroke before found\n", prefix.c_str());
            std::exit(1);
        }
        before = std::move(ids);
    }
    open[count] = opened;
    return opened;
}

// The store's call, timed; its result is freed after its time is taken.
double timedList(HistoryStore& history, const std::optional<std::string>& query, std::size_t* found = nullptr)
{
    const auto start = Clock::now();
    const auto entries = history.list(query, listLimit, {});
    const double time = milliseconds(Clock::now() - start);
    if (found) *found = entries.size();
    benchmark::DoNotOptimize(entries.data());
    return time;
}

// ---- the store alone

void StoreList(benchmark::State& state, int count)
{
    const auto history = store(count);
    std::size_t found = 0;
    double total = 0;
    for (auto _ : state) {
        const double time = timedList(*history, std::nullopt, &found);
        state.SetIterationTime(time / 1000);
        total += time;
    }
    state.counters["rows"] = static_cast<double>(found);
    state.counters["store_ms"] = total / static_cast<double>(state.iterations());
}

void StoreSearch(benchmark::State& state, int count, const std::string& query)
{
    const auto history = store(count);
    std::size_t found = 0;
    double total = 0;
    for (auto _ : state) {
        const double time = timedList(*history, query, &found);
        state.SetIterationTime(time / 1000);
        total += time;
    }
    state.counters["rows"] = static_cast<double>(found);
    state.counters["store_ms"] = total / static_cast<double>(state.iterations());
}

// ---- what the goals are read from

// The GUI thread's longest event over a stretch, and what it was.
struct Longest {
    double ms = 0;
    std::string what;

    void keep(Longest other)
    {
        if (other.ms > ms) *this = std::move(other);
    }
};

// One keystroke: the GUI thread's longest time on its key event, the time from the reload's
// start to the rows repainted, the same call alone, the model's own store call, and the GUI
// thread's longest event meanwhile.
struct KeystrokeFigures {
    double key = 0;
    double update = 0;
    double store = 0;
    double inWindowStore = 0;
    Longest longest;
};

struct Figures {
    struct FirstRows {
        double window = 0;
        double store = 0;
        Longest longest;
        double repaint = 0;
    };
    struct DuringSearch {
        double slowestKey = 0;
        Longest longest;
        double overlapped = 0;
    };
    struct Memory {
        double rowsShown = 0;
        double searchPeak = 0;
        double entries = 0;
    };
    std::optional<FirstRows> firstRows;
    std::vector<KeystrokeFigures> keystrokes;
    std::optional<DuringSearch> duringSearch;
    std::optional<Memory> memory;
};

// By the history's size.
std::map<int, Figures> results;

// ---- the window

// Every event the GUI thread handles, timed from the outside: the longest one is how long the
// thread was busy without taking input.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth_++) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        // Read before: the receiver may be gone after.
        const char* name = receiver->metaObject()->className();
        const auto type = event->type();
        const auto start = Clock::now();
        const bool handled = QApplication::notify(receiver, event);
        const auto took = Clock::now() - start;
        if (took > longest_) {
            longest_ = took;
            longestName_ = name;
            longestType_ = type;
        }
        --depth_;
        return handled;
    }

    // The longest event since the last call: its time, its type and its receiver's class.
    Longest takeLongest()
    {
        Longest taken {milliseconds(longest_),
            QMetaEnum::fromType<QEvent::Type>().valueToKey(longestType_) + std::string(" to ") + longestName_};
        longest_ = Clock::duration::zero();
        return taken;
    }

private:
    int depth_ = 0;
    Clock::duration longest_ {};
    const char* longestName_ = "";
    QEvent::Type longestType_ = QEvent::None;
};

TimedApplication& timedApplication() { return *static_cast<TimedApplication*>(QCoreApplication::instance()); }

// The store the window's model reads, passing every call on: it tells when the model's list
// call runs and how long it took.
class WatchedStore final : public HistoryStore {
public:
    explicit WatchedStore(std::shared_ptr<HistoryStore> store)
        : store_(std::move(store))
    {
    }

    std::atomic<int> lists {0};
    std::atomic<bool> listing {false};
    std::atomic<double> lastListMs {0};

    void insert(const HistoryEntry& entry, std::stop_token token) override { store_->insert(entry, std::move(token)); }
    std::vector<HistoryEntry> list(
        const std::optional<std::string>& matching, std::optional<std::int64_t> limit, std::stop_token token) override
    {
        listing = true;
        ++lists;
        const auto start = Clock::now();
        auto entries = store_->list(matching, limit, std::move(token));
        lastListMs = milliseconds(Clock::now() - start);
        listing = false;
        return entries;
    }
    std::optional<HistoryEntry> entry(const UUID& id, std::stop_token token) override
    {
        return store_->entry(id, std::move(token));
    }
    void update(const HistoryEntry& entry, std::stop_token token) override { store_->update(entry, std::move(token)); }
    void deleteEntry(const UUID& id, std::stop_token token) override { store_->deleteEntry(id, std::move(token)); }
    void deleteAll(std::stop_token token) override { store_->deleteAll(std::move(token)); }

private:
    std::shared_ptr<HistoryStore> store_;
};

// The process's footprint read every millisecond on a thread of its own, its highest kept.
class FootprintPeak {
public:
    FootprintPeak()
        : thread_([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto now = ProcessMetrics::current().footprintBytes;
                auto seen = peak_.load();
                while (now > seen && !peak_.compare_exchange_weak(seen, now)) { }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        })
    {
    }
    std::uint64_t peak() const { return peak_.load(); }

private:
    std::atomic<std::uint64_t> peak_ {ProcessMetrics::current().footprintBytes};
    std::jthread thread_;
};

// Handles the GUI thread's events, waiting for them as the application's loop does, until
// `done` holds; false after a minute without it.
bool handleEventsUntil(const std::function<bool()>& done)
{
    QTimer wake;
    wake.start(20);
    const auto end = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The History window in a shown top-level as the main window's History section holds it, over
// a model of its own and the views' timers stepped by hand (the search pause is not waited).
// It sees the end of each paint of the rows' viewport that follows a change of the model's
// entries, once the list view holds them.
class WindowUnderTest : public QObject {
public:
    WindowUnderTest(std::shared_ptr<HistoryStore> history, QWidget& host)
        : store(std::make_shared<WatchedStore>(std::move(history)))
        , ticks(std::make_shared<ManualTicks>(std::make_shared<KitTesting::ManualClock>()))
        , model(store)
    {
        HistoryWindow::Options options;
        options.clock = ManualTicks::viewClock(ticks);
        window = std::make_unique<HistoryWindow>(model, std::move(options), &host);
        window->setGeometry(host.rect());
        connect(&model, &HistoryModel::entriesChanged, this, [this] { arrived = true; });
        rows = window->findChild<QListView*>(QStringLiteral("HistoryRows"));
        field = window->findChild<QLineEdit*>(QStringLiteral("SearchField"));
        if (!rows || !field) {
            std::fprintf(stderr, "The History window has no \"HistoryRows\" list view or \"SearchField\" field\n");
            std::exit(1);
        }
        rows->viewport()->installEventFilter(this);
    }

    // Waits for the rows of the model's next entries to be painted; false if they never were.
    bool waitForRows()
    {
        return handleEventsUntil([this] { return painted.has_value(); });
    }

    // Forgets the last paint: the next change of entries is waited for.
    void expectRows()
    {
        arrived = false;
        painted.reset();
    }

    // The search pause runs out: the list reloads at once.
    void pauseEnds() { ticks->advance(0.2); }

    // Empties the search field as a person does and waits for the newest rows; an empty field
    // stays as it is.
    bool emptyField()
    {
        if (field->text().isEmpty()) return true;
        expectRows();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        pauseEnds();
        return waitForRows();
    }

    std::shared_ptr<WatchedStore> store;
    std::shared_ptr<ManualTicks> ticks;
    HistoryModel model;
    std::unique_ptr<HistoryWindow> window;
    QListView* rows = nullptr;
    QLineEdit* field = nullptr;
    bool arrived = false;
    std::optional<Clock::time_point> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || painting_ || painted || !arrived || !rows->model()
            || rows->model()->rowCount() != static_cast<int>(model.entries().size()))
            return false;
        // Painted here, so that the time taken is after the paint.
        painting_ = true;
        QCoreApplication::sendEvent(watched, event);
        painting_ = false;
        painted = Clock::now();
        return true;
    }

private:
    bool painting_ = false;
};

// The top-level that stands for the main window: shown once, at the size of a main window.
QWidget& host()
{
    static QWidget* shown = [] {
        auto* widget = new QWidget;
        widget->resize(900, 800);
        widget->show();
        handleEventsUntil([widget] { return widget->isVisible() && widget->windowHandle()->isExposed(); });
        return widget;
    }();
    return *shown;
}

void fail(benchmark::State& state, const char* what) { state.SkipWithError(what); }

// From the window shown until its first 500 rows are laid out and painted, beside the same
// list(none, 500) alone; which goes first turns round each iteration.
void FirstRows(benchmark::State& state, int count)
{
    const auto history = store(count);
    double windowTotal = 0, storeTotal = 0, inWindowStore = 0, repaintTotal = 0;
    Longest longest;
    std::size_t found = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto alone = [&] { storeTotal += timedList(*history, std::nullopt, &found); };
        if (turn % 2) alone();
        {
            WindowUnderTest under(history, host());
            QCoreApplication::sendPostedEvents();
            timedApplication().takeLongest();
            const auto start = Clock::now();
            under.window->show();
            if (!under.waitForRows()) return fail(state, "the first rows were never painted");
            windowTotal += milliseconds(*under.painted - start);
            inWindowStore += under.store->lastListMs;
            longest.keep(timedApplication().takeLongest());
            // The same window painted again as it is, for scale: what any repaint of it costs.
            const auto repaintStart = Clock::now();
            under.window->repaint();
            repaintTotal += milliseconds(Clock::now() - repaintStart);
        }
        if (turn % 2 == 0) alone();
        ++turn;
        // What the window left behind goes before the next iteration.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["rows"] = static_cast<double>(found);
    state.counters["window_ms"] = windowTotal / iterations;
    state.counters["store_ms"] = storeTotal / iterations;
    state.counters["window_minus_store_ms"] = (windowTotal - storeTotal) / iterations;
    state.counters["window_store_call_ms"] = inWindowStore / iterations;
    state.counters["gui_longest_event_ms"] = longest.ms;
    state.counters["repaint_as_is_ms"] = repaintTotal / iterations;
    results[count].firstRows
        = Figures::FirstRows {windowTotal / iterations, storeTotal / iterations, longest, repaintTotal / iterations};
}

// Types the word one character at a time into the search field of a shown window; each key is
// followed by the end of the search pause and the repaint of its rows. Beside each keystroke,
// the same list(query, 500) alone, before the key in one iteration and after the repaint in the
// next.
void Keystrokes(benchmark::State& state, int count)
{
    const auto history = store(count);
    const auto typed = prefixes();
    std::vector<KeystrokeFigures> sums(typed.size());
    WindowUnderTest under(history, host());
    under.window->show();
    if (!under.waitForRows()) return fail(state, "the first rows were never painted");
    int turn = 0;
    for (auto _ : state) {
        // Back to the newest rows, untimed.
        if (!under.emptyField()) return fail(state, "the rows were never painted after the field was emptied");
        for (std::size_t index = 0; index < typed.size(); ++index) {
            auto& figures = sums[index];
            const auto alone = [&] { figures.store += timedList(*history, typed[index]); };
            if (turn % 2) alone();
            under.expectRows();
            timedApplication().takeLongest();
            const auto keyStart = Clock::now();
            QTest::keyClick(under.field, typed[index].back());
            figures.key = std::max(figures.key, milliseconds(Clock::now() - keyStart));
            const auto reloadStart = Clock::now();
            under.pauseEnds();
            if (!under.waitForRows()) return fail(state, "a keystroke's rows were never painted");
            figures.update += milliseconds(*under.painted - reloadStart);
            figures.inWindowStore += under.store->lastListMs;
            figures.longest.keep(timedApplication().takeLongest());
            if (turn % 2 == 0) alone();
        }
        ++turn;
    }
    const auto iterations = static_cast<double>(state.iterations());
    for (std::size_t index = 0; index < typed.size(); ++index) {
        auto& figures = sums[index];
        figures.update /= iterations;
        figures.store /= iterations;
        figures.inWindowStore /= iterations;
        const auto& prefix = typed[index];
        state.counters[prefix + ":key_ms"] = figures.key;
        state.counters[prefix + ":update_ms"] = figures.update;
        state.counters[prefix + ":store_ms"] = figures.store;
        state.counters[prefix + ":update_minus_store_ms"] = figures.update - figures.store;
        state.counters[prefix + ":gui_longest_event_ms"] = figures.longest.ms;
    }
    results[count].keystrokes = sums;
}

// The word typed again, each key after the first while the store call of the key before it
// runs: the GUI thread's time on those keys and its longest event meanwhile.
void KeysDuringSearch(benchmark::State& state, int count)
{
    const auto history = store(count);
    const auto typed = prefixes();
    WindowUnderTest under(history, host());
    under.window->show();
    if (!under.waitForRows()) return fail(state, "the first rows were never painted");
    double slowestKey = 0;
    Longest longest;
    int overlapped = 0, keys = 0;
    for (auto _ : state) {
        if (!under.emptyField()) return fail(state, "the rows were never painted after the field was emptied");
        timedApplication().takeLongest();
        for (std::size_t index = 0; index < typed.size(); ++index) {
            const auto keyStart = Clock::now();
            QTest::keyClick(under.field, typed[index].back());
            const double key = milliseconds(Clock::now() - keyStart);
            if (index > 0) {
                // Typed while the search before it ran; its rows come, then this key's pause ends.
                slowestKey = std::max(slowestKey, key);
                ++keys;
                if (under.store->listing) ++overlapped;
                if (!under.waitForRows()) return fail(state, "a search's rows were never painted");
            }
            under.expectRows();
            const int before = under.store->lists;
            under.pauseEnds();
            // The store call has begun.
            const auto limit = Clock::now() + std::chrono::seconds(10);
            while (under.store->lists == before)
                if (Clock::now() > limit) return fail(state, "the search pause led to no reload");
        }
        if (!under.waitForRows()) return fail(state, "the last search's rows were never painted");
        longest.keep(timedApplication().takeLongest());
    }
    state.counters["key_during_search_slowest_ms"] = slowestKey;
    state.counters["keys_while_store_ran"] = keys ? double(overlapped) / keys : 0;
    state.counters["gui_longest_event_ms"] = longest.ms;
    results[count].duringSearch = Figures::DuringSearch {slowestKey, longest, keys ? double(overlapped) / keys : 0};
}

// The bytes of the entries' texts: what the 500 rows shown hold.
double entryMegabytes(const std::vector<HistoryEntry>& entries)
{
    std::size_t bytes = 0;
    for (const auto& entry : entries) {
        bytes += sizeof entry + entry.title.size() + entry.summary.size() + entry.transcript.value_or("").size()
            + entry.document.value_or("").size();
        for (const auto& question : entry.questions)
            bytes += question.question.size() + question.answer.size();
        for (const auto& translation : entry.translations)
            bytes += translation.summary.value_or("").size();
    }
    return static_cast<double>(bytes) / 1e6;
}

double megabytes(std::uint64_t from, std::uint64_t to)
{
    return (static_cast<double>(to) - static_cast<double>(from)) / 1e6;
}

// The footprint's rise from the window built, before it is shown, to its first rows shown, and
// its peak while the word is typed and searched, above the same start.
void Memory(benchmark::State& state, int count)
{
    const auto history = store(count);
    for (auto _ : state) {
        WindowUnderTest under(history, host());
        QCoreApplication::sendPostedEvents();
        // What earlier cases freed is given back first, so that only this window's memory rises.
        malloc_trim(0);
        const auto empty = ProcessMetrics::current().footprintBytes;
        under.window->show();
        if (!under.waitForRows()) return fail(state, "the first rows were never painted");
        const auto shown = ProcessMetrics::current().footprintBytes;
        const double entries = entryMegabytes(under.model.entries());
        std::uint64_t peak = 0;
        {
            FootprintPeak sampling;
            for (const auto& prefix : prefixes()) {
                under.expectRows();
                QTest::keyClick(under.field, prefix.back());
                under.pauseEnds();
                if (!under.waitForRows()) return fail(state, "a search's rows were never painted");
            }
            peak = sampling.peak();
        }
        state.counters["rows_shown_MB"] = megabytes(empty, shown);
        state.counters["search_peak_MB"] = megabytes(empty, peak);
        state.counters["entries_MB"] = entries;
        results[count].memory = Figures::Memory {megabytes(empty, shown), megabytes(empty, peak), entries};
    }
}

// ---- the goals, at 10,000 entries

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

void printGoals()
{
    std::printf("\nThe History window beside the store alone (ms; window minus store in brackets; the GUI thread's "
                "longest event)\n");
    for (const auto& [count, figures] : results) {
        std::printf("%d entries:\n", count);
        if (figures.firstRows) {
            const auto& first = *figures.firstRows;
            std::printf("  first rows   window %7.2f, store %7.2f  (%+.2f)  %.2f, %s; the window repainted as it is "
                        "%.2f\n",
                first.window, first.store, first.window - first.store, first.longest.ms, first.longest.what.c_str(),
                first.repaint);
        }
        const auto typed = prefixes();
        for (std::size_t index = 0; index < figures.keystrokes.size(); ++index) {
            const auto& key = figures.keystrokes[index];
            std::printf("  \"%s\"%*s key %5.2f, update %7.2f, store %7.2f  (%+.2f)  %.2f, %s\n", typed[index].c_str(),
                int(6 - typed[index].size()), "", key.key, key.update, key.store, key.update - key.store,
                key.longest.ms, key.longest.what.c_str());
        }
        if (figures.duringSearch) {
            const auto& during = *figures.duringSearch;
            std::printf("  keys typed while a search ran (%.0f %% during its store call): slowest %.2f;  %.2f, %s\n",
                during.overlapped * 100, during.slowestKey, during.longest.ms, during.longest.what.c_str());
        }
        if (figures.memory)
            std::printf("  memory: rows shown %+.1f MB, search peak %+.1f MB, the 500 entries' texts %.1f MB\n",
                figures.memory->rowsShown, figures.memory->searchPeak, figures.memory->entries);
    }
    const auto small = results.find(10000);
    if (small == results.end()) return;
    const auto& figures = small->second;
    std::printf("\nGoals at 10,000 entries:\n");
    if (figures.firstRows) {
        const double beyond = figures.firstRows->window - figures.firstRows->store;
        std::printf("  first rows within 100 ms beyond the store call: %.2f ms, %s\n", beyond, verdict(beyond <= 100));
    }
    if (!figures.keystrokes.empty()) {
        double beyond = 0, update = 0, key = 0;
        Longest longest;
        for (const auto& figure : figures.keystrokes) {
            beyond = std::max(beyond, figure.update - figure.store);
            update = std::max(update, figure.update);
            key = std::max(key, figure.key);
            longest.keep(figure.longest);
        }
        std::printf("  each keystroke's update within 50 ms beyond the store call: at most %.2f ms, %s\n", beyond,
            verdict(beyond <= 50));
        std::printf("  each keystroke's rows repainted within 70 ms of the reload's start: at most %.2f ms, %s\n",
            update, verdict(update <= 70));
        if (figures.duringSearch) {
            key = std::max(key, figures.duringSearch->slowestKey);
            longest.keep(figures.duringSearch->longest);
        }
        std::printf("  the GUI thread at most 16 ms on a key event, also while a search runs: at most %.2f ms, %s\n",
            key, verdict(key <= 16));
        std::printf(
            "  the GUI thread's longest event while searching (the rows applied or painted): %.2f ms (%s), %s\n",
            longest.ms, longest.what.c_str(), verdict(longest.ms <= 16));
    }
    const auto large = results.find(100000);
    if (figures.memory && large != results.end() && large->second.memory) {
        const auto& a = *figures.memory;
        const auto& b = *large->second.memory;
        // Bounded by what is shown: no more at 100,000 entries than at 10,000 (1 MB of slack for
        // the allocator), and no more than three times the texts of the entries shown.
        const bool met = b.rowsShown <= a.rowsShown * 1.1 + 1 && b.searchPeak <= a.searchPeak * 1.1 + 1
            && std::max(a.searchPeak, b.searchPeak) <= 3 * std::max(a.entries, b.entries);
        std::printf(
            "  memory bounded by the 500 entries shown: rows shown %+.1f / %+.1f MB, search peak %+.1f / %+.1f MB "
            "at 10,000 / 100,000 (their texts %.1f / %.1f MB), %s\n",
            a.rowsShown, b.rowsShown, a.searchPeak, b.searchPeak, a.entries, b.entries, verdict(met));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "HistoryWindowBench needs an X server: xvfb-run -a %s\n", argv[0]);
        return 1;
    }
    TimedApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each size's cases together: the other size's file is closed meanwhile.
    for (const int count : sizes) {
        const auto size = std::to_string(count);
        // Memory first, while the heap holds nothing of the other cases.
        benchmark::RegisterBenchmark(("Memory/" + size).c_str(), Memory, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
        benchmark::RegisterBenchmark(("StoreList/" + size).c_str(), StoreList, count)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 10000 ? 10 : 40);
        for (const auto& prefix : prefixes())
            benchmark::RegisterBenchmark(("StoreSearch/" + size + "/" + prefix).c_str(), StoreSearch, count, prefix)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(count > 10000 ? 10 : 20);
        benchmark::RegisterBenchmark(("FirstRows/" + size).c_str(), FirstRows, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 10000 ? 10 : 20);
        benchmark::RegisterBenchmark(("Keystrokes/" + size).c_str(), Keystrokes, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 10000 ? 3 : 10);
        benchmark::RegisterBenchmark(("KeysDuringSearch/" + size).c_str(), KeysDuringSearch, count)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 10000 ? 3 : 10);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printGoals();
    return 0;
}
