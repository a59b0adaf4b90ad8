// The History window over real history files of 10,000 and of 100,000 entries (summaries of
// about 2 KB, transcripts and documents of about 10 KB each, as HistoryStoreBench writes them),
// beside the same store calls made alone in the same run:
// - the newest 500 entries, list(none, 500), and a search of 500 for each prefix of a typed
//   word, list(query, 500), the store alone.
//
// The typed word is "zebra". Titles hold one of five words that share its prefixes, each in one
// entry of a hundred ("Zany", "Zest", "Zebu", "Zebrine", "Zebra" or "Zébra"), so that each
// keystroke narrows what is found (5 % of the entries for "z", 1 % for "zebra") and every
// keystroke changes the rows shown.
//
// The files are made once into build/bench-cache/HistoryWindowBench/<count>/ and used again by
// later runs while they are whole; making them is never timed. The 100,000-entry file takes a
// few minutes and about 3 GB.
//
// Needs an X server (the test services' Xvfb):
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/bench/HistoryWindowBench
#include "support/GeneratedText.h"
#include "support/HistoryVersionOne.h"

#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <QApplication>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace BrevitorKit;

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

std::string words(Testing::TextGenerator& random, std::size_t bytes)
{
    const auto& vocabulary = Testing::meetingWords();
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
HistoryEntry generated(Testing::TextGenerator& random, std::size_t index)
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
    Testing::TextGenerator random(2026);
    Testing::writeVersionOneHistory(folder / "History.store", static_cast<std::size_t>(count),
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

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "HistoryWindowBench needs an X server: xvfb-run -a %s\n", argv[0]);
        return 1;
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Each size's cases together: the other size's file is closed meanwhile.
    for (const int count : sizes) {
        const auto size = std::to_string(count);
        benchmark::RegisterBenchmark(("StoreList/" + size).c_str(), StoreList, count)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(count > 10000 ? 10 : 40);
        for (const auto& prefix : prefixes())
            benchmark::RegisterBenchmark(("StoreSearch/" + size + "/" + prefix).c_str(), StoreSearch, count, prefix)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(count > 10000 ? 10 : 20);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
