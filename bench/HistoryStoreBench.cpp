// Lists and searches over a history of 10,000 entries (searches also over 100,000), each paired
// in the same run with the same statement (same SQL, values and ICU functions) stepped through
// the sqlite3 C API, copying every column, on a thread of its own as the store's worker is. The
// store should cost at most 1.5 times that. A search is also paired with a plain instr scan of
// the search forms through the C API, the floor of picking candidates by the forms: a search of
// 1 % or of nothing should take at most 20 ms at 10,000 entries, 150 ms at 100,000, and at most
// 1.5 times the floor. The ratios are counters of each run.
// A search's peak heap (tracked below) should stay near that of a search that finds nothing.
// The upgrade of a 10,000-entry file of version 1 prints its seconds and peak memory.

#include "support/GeneratedText.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/Platform/SQLite/HistoryRecord.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"
#include "BrevitorKit/Platform/SQLite/SQLiteICU.h"
#include "BrevitorKit/Platform/Text/SearchFolding.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace BrevitorKit;

// ---- heap tracking, for the peak of one call

namespace {
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

void* tracked(std::size_t size)
{
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer) throw std::bad_alloc();
    const auto live = liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(pointer))) + static_cast<std::int64_t>(malloc_usable_size(pointer));
    auto peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return pointer;
}

void untracked(void* pointer) noexcept
{
    if (!pointer) return;
    liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(pointer)));
    std::free(pointer);
}
} // namespace

void* operator new(std::size_t size) { return tracked(size); }
void* operator new[](std::size_t size) { return tracked(size); }
void operator delete(void* pointer) noexcept { untracked(pointer); }
void operator delete[](void* pointer) noexcept { untracked(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { untracked(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { untracked(pointer); }

namespace {

const std::string locale = "en_US";
// About one entry in a hundred has this word in its title, some with an accent.
const std::string searchWord = "zebra";
// In no entry.
const std::string absentWord = "xylophone";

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

HistoryEntry generated(Testing::TextGenerator& random, int index)
{
    HistoryEntry entry;
    UUID::Bytes bytes{};
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random.next(256));
    entry.id = UUID(bytes);
    entry.source = HistorySource::recording("Window " + std::to_string(index % 7));
    const bool match = index % 100 == 0;
    entry.title = (match ? (index % 200 ? "Zebra " : "Z\u00e9bra ") : "Meeting ") + words(random, 30);
    entry.createdAt = Date(700000000.0 + static_cast<double>(index / 3) * 60);
    entry.style = SummaryStyle::chapters;
    entry.summary = words(random, 2000);
    entry.backend = "proxy";
    entry.route = "cloud";
    entry.seconds = 600 + index;
    entry.transcript = words(random, 10000);
    entry.document = words(random, 10000);
    for (int q = 0; q < 2; ++q) entry.questions.push_back({UUID::random(), words(random, 40), words(random, 300), Date(7e8)});
    for (int p = 0; p < 3; ++p) entry.pictures.push_back({p * 10.5, p == 0, "0000" + std::to_string(p) + ".00.jpg"});
    entry.translations = {{"fr", words(random, 500), std::nullopt}};
    entry.speakerNames = {{"Speaker 1", "Ana"}, {"Speaker 2", "Ben"}};
    return entry;
}

void bindRow(sqlite3_stmt* statement, const HistoryRecord& record)
{
    const auto text = [&](int index, const std::string& value) {
        sqlite3_bind_text64(statement, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8);
    };
    const auto optionalText = [&](int index, const std::optional<std::string>& value) {
        if (value) text(index, *value); else sqlite3_bind_null(statement, index);
    };
    const auto optionalBlob = [&](int index, const std::optional<std::string>& value) {
        if (value) sqlite3_bind_blob64(statement, index, value->data(), value->size(), SQLITE_STATIC);
        else sqlite3_bind_null(statement, index);
    };
    sqlite3_bind_blob(statement, 1, record.id.bytes().data(), 16, SQLITE_STATIC);
    text(2, record.idString);
    sqlite3_bind_blob64(statement, 3, record.sourceJSON.data(), record.sourceJSON.size(), SQLITE_STATIC);
    text(4, record.title);
    sqlite3_bind_double(statement, 5, record.createdAt.timeIntervalSinceReferenceDate);
    text(6, record.style);
    text(7, record.summary);
    text(8, record.backend);
    optionalText(9, record.route);
    if (record.seconds) sqlite3_bind_double(statement, 10, *record.seconds); else sqlite3_bind_null(statement, 10);
    optionalText(11, record.transcript);
    optionalText(12, record.document);
    optionalBlob(13, record.questionsJSON);
    optionalBlob(14, record.translationsJSON);
    optionalBlob(15, record.speakerNamesJSON);
    optionalText(16, record.minutes);
    optionalBlob(17, record.picturesJSON);
}

// A history file of version 1, as every file before the search forms was written, filled in
// one transaction through the C API (filling is not what is measured).
void writeVersionOne(const std::filesystem::path& file, int count)
{
    sqlite3* raw = nullptr;
    sqlite3_open(file.c_str(), &raw);
    sqlite3_exec(raw,
                 "PRAGMA journal_mode = WAL; CREATE TABLE HistoryRecord (id BLOB NOT NULL UNIQUE, idString TEXT NOT NULL, "
                 "sourceJSON BLOB NOT NULL, title TEXT NOT NULL, createdAt REAL NOT NULL, style TEXT NOT NULL, "
                 "summary TEXT NOT NULL, backend TEXT NOT NULL, route TEXT, seconds REAL, transcript TEXT, "
                 "document TEXT, questionsJSON BLOB, translationsJSON BLOB, speakerNamesJSON BLOB, minutes TEXT, "
                 "picturesJSON BLOB); CREATE INDEX HistoryRecordByTime ON HistoryRecord (createdAt DESC); "
                 "PRAGMA user_version = 1",
                 nullptr, nullptr, nullptr);
    std::string columns, values;
    for (std::size_t index = 0; index < HistoryRecord::columns.size(); ++index) {
        columns += (index ? ", " : "") + std::string(HistoryRecord::columns[index]);
        values += (index ? ", ?" : "?") + std::to_string(index + 1);
    }
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, ("INSERT INTO HistoryRecord (" + columns + ") VALUES (" + values + ")").c_str(), -1,
                       &insert, nullptr);
    Testing::TextGenerator random(2026);
    for (int index = 0; index < count; ++index) {
        const HistoryRecord record(generated(random, index));
        bindRow(insert, record);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error("fill failed");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
}

// The process's resident peak since the last reset, and now, in bytes.
std::int64_t residentField(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(name)) return std::atoll(line.c_str() + std::strlen(name)) * 1024;
    return 0;
}

void resetResidentPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Upgrade {
    double seconds = 0;
    double peakMB = 0;
    double sqlitePeakMB = 0;
};

// The history file: written at version 1, then opened by the store, which upgrades it.
struct History {
    Testing::TemporaryFolder folder;
    std::filesystem::path file = folder / "History.store";
    std::unique_ptr<SQLiteHistoryStore> store;
    sqlite3* raw = nullptr;
    UnicodeText::LocaleSearchFolding folding{locale};
    Upgrade upgrade;

    explicit History(int count)
    {
        writeVersionOne(file, count);
        resetResidentPeak();
        const auto before = residentField("VmRSS:");
        sqlite3_memory_highwater(1);
        const auto sqliteBefore = sqlite3_memory_used();
        const auto start = std::chrono::steady_clock::now();
        store = SQLiteHistoryStore::onDisk(file, locale);
        upgrade.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        upgrade.peakMB = static_cast<double>(residentField("VmHWM:") - before) / 1e6;
        upgrade.sqlitePeakMB = static_cast<double>(sqlite3_memory_highwater(0) - sqliteBefore) / 1e6;
        sqlite3_open(file.c_str(), &raw);
        sqlite3_exec(raw, "PRAGMA mmap_size = 2147418112", nullptr, nullptr, nullptr);
        SQLiteICU::registerFunctions(raw, locale);
    }
    ~History()
    {
        store.reset();
        sqlite3_close(raw);
    }
};

History& history(int count)
{
    static std::map<int, std::unique_ptr<History>> shared;
    auto& slot = shared[count];
    // One size at a time: the other's file and cache are let go first.
    if (!slot) {
        shared.clear();
        shared[count] = std::make_unique<History>(count);
    }
    return *shared[count];
}

// One row's columns copied out, as plainly as the C API allows.
struct RawRow {
    std::vector<std::string> texts;
    double createdAt = 0;
    double seconds = 0;
};

std::vector<RawRow> rawList(sqlite3* raw, const std::string& sql, const std::string* search, const std::string* form,
                            std::size_t limit)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v3(raw, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr);
    if (search) sqlite3_bind_text(statement, 1, search->c_str(), -1, SQLITE_STATIC);
    if (form) sqlite3_bind_blob(statement, 2, form->data(), static_cast<int>(form->size()), SQLITE_STATIC);
    std::vector<RawRow> rows;
    while (rows.size() < limit && sqlite3_step(statement) == SQLITE_ROW) {
        RawRow row;
        row.texts.reserve(15);
        for (int column = 0; column < 17; ++column) {
            if (column == 4) {
                row.createdAt = sqlite3_column_double(statement, column);
            } else if (column == 9) {
                row.seconds = sqlite3_column_double(statement, column);
            } else {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
                row.texts.emplace_back(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            }
        }
        rows.push_back(std::move(row));
    }
    sqlite3_finalize(statement);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    return rows;
}

// The C API's pass runs on a thread of its own, as the store's operations run on its worker, so
// that both allocate in a thread's heap and hand their result back to this thread.
class Worker {
public:
    template <class Work>
    auto run(Work work) -> decltype(work())
    {
        std::packaged_task<decltype(work())()> task(std::move(work));
        auto result = task.get_future();
        {
            std::lock_guard lock(mutex_);
            job_ = [&task] { task(); };
        }
        wake_.notify_one();
        return result.get();
    }

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::function<void()> job_;
    std::jthread thread_{[this](std::stop_token stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                if (!wake_.wait(lock, stop, [this] { return bool(job_); })) return;
                job = std::exchange(job_, nullptr);
            }
            job();
        }
    }};
};

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each iteration runs the store, the C API and (for a search) the floor once each, rotating
// which goes first. Every result is freed after its time is taken.
void paired(benchmark::State& state, int count, std::optional<std::string> search, std::optional<std::int64_t> limit)
{
    auto& shared = history(count);
    using Matching = SQLiteHistoryStore::Matching;
    const auto form = search ? std::optional(shared.folding.folded(*search)) : std::nullopt;
    const auto sql = SQLiteHistoryStore::listSQL(search ? Matching::candidates : Matching::everything);
    const auto floorSQL = "SELECT " + [] {
        std::string list;
        for (const char* column : HistoryRecord::columns) list += (list.empty() ? "" : ", ") + std::string(column);
        return list;
    }() + " FROM HistoryRecord WHERE id IN (SELECT id FROM HistorySearch"
          " WHERE instr(title_folded, ?2) OR instr(summary_folded, ?2))"
          " ORDER BY createdAt DESC, idString COLLATE LOCALIZED ASC";
    const auto rows = limit ? static_cast<std::size_t>(*limit) : SIZE_MAX;
    Worker worker;
    double storeTime = 0, rawTime = 0, floorTime = 0;
    std::size_t found = 0;
    int turn = 0;
    for (auto _ : state) {
        const auto runStore = [&] {
            const auto start = Clock::now();
            const auto entries = shared.store->list(search, limit, {});
            storeTime += seconds(start);
            found = entries.size();
            benchmark::DoNotOptimize(entries.data());
        };
        const auto runRaw = [&] {
            const auto start = Clock::now();
            const auto got = worker.run([&] {
                return rawList(shared.raw, sql, search ? &*search : nullptr, form ? &*form : nullptr, rows);
            });
            rawTime += seconds(start);
            benchmark::DoNotOptimize(got.data());
        };
        const auto runFloor = [&] {
            if (!search) return;
            const auto start = Clock::now();
            const auto got = worker.run([&] { return rawList(shared.raw, floorSQL, nullptr, &*form, rows); });
            floorTime += seconds(start);
            benchmark::DoNotOptimize(got.data());
        };
        const std::function<void()> order[] = {runStore, runRaw, runFloor};
        for (int step = 0; step < 3; ++step) order[(turn + step) % 3]();
        ++turn;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["entries"] = static_cast<double>(found);
    state.counters["store_ms"] = storeTime / iterations * 1000;
    state.counters["capi_ms"] = rawTime / iterations * 1000;
    state.counters["ratio"] = storeTime / rawTime;
    if (search) {
        state.counters["instr_ms"] = floorTime / iterations * 1000;
        state.counters["instr_ratio"] = storeTime / floorTime;
    }
}

void ListWindow(benchmark::State& state) { paired(state, 10000, std::nullopt, 500); }
void ListAll(benchmark::State& state) { paired(state, 10000, std::nullopt, std::nullopt); }
void SearchOnePercent(benchmark::State& state) { paired(state, static_cast<int>(state.range(0)), searchWord, std::nullopt); }
void SearchNothing(benchmark::State& state) { paired(state, static_cast<int>(state.range(0)), absentWord, std::nullopt); }

// What opening the 10,000-entry file of version 1 took: the store's upgrade.
void UpgradeVersionOne(benchmark::State& state)
{
    const auto& upgrade = history(10000).upgrade;
    for (auto _ : state) benchmark::DoNotOptimize(upgrade.seconds);
    state.counters["seconds"] = upgrade.seconds;
    state.counters["peak_resident_MB"] = upgrade.peakMB;
    state.counters["sqlite_peak_MB"] = upgrade.sqlitePeakMB;
}

// The heap high-water mark of one search above what was live before it, less what the result
// itself keeps: what reading the rows needs on the way.
void SearchPeakMemory(benchmark::State& state)
{
    auto& shared = history(10000);
    double overheadFound = 0, overheadNone = 0, resultBytes = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const bool none : {false, true}) {
            const auto before = liveBytes.load();
            peakBytes.store(before);
            const auto entries = shared.store->list(none ? "no such word anywhere" : searchWord, std::nullopt, {});
            const auto kept = static_cast<double>(liveBytes.load() - before);
            const auto overhead = static_cast<double>(peakBytes.load() - before) - kept;
            if (none) {
                overheadNone = std::max(overheadNone, overhead);
            } else {
                overheadFound = std::max(overheadFound, overhead);
                resultBytes = kept;
                found = entries.size();
            }
        }
    }
    state.counters["entries"] = static_cast<double>(found);
    state.counters["result_KB"] = resultBytes / 1024;
    state.counters["overhead_KB"] = overheadFound / 1024;
    state.counters["empty_overhead_KB"] = overheadNone / 1024;
}

} // namespace

// The 10,000-entry history first, then the 100,000-entry one.
BENCHMARK(UpgradeVersionOne)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ListWindow)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(ListAll)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(SearchOnePercent)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(20);
BENCHMARK(SearchNothing)->Unit(benchmark::kMillisecond)->Arg(10000)->Iterations(20);
BENCHMARK(SearchPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(SearchOnePercent)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(10);
BENCHMARK(SearchNothing)->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(10);

BENCHMARK_MAIN();
