#include "support/GeneratedText.h"
#include "support/HistoryFixtures.h"
#include "support/HistoryVersionOne.h"
#include "support/HistoryWriterScript.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/History/RecoveryJournal.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <sstream>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace Script = BrevitorKit::Testing::HistoryWriterScript;

namespace {

struct Reported {
    std::int64_t index;
    UUID id;
};

// Starts the writer (no shell), reads its reports until it has finished `count` entries, then
// kills it outright wherever it is.
std::vector<Reported> runAndKill(
    const std::filesystem::path& folder, std::int64_t first, const std::string& run, std::size_t count)
{
    int pipe[2];
    if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
    const std::string program = BREVITOR_HISTORY_WRITER;
    const std::string firstText = std::to_string(first);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        ::close(pipe[0]);
        ::close(pipe[1]);
        const char* arguments[] = {program.c_str(), folder.c_str(), firstText.c_str(), run.c_str(), nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(pipe[1]);
    std::vector<Reported> reported;
    std::string pending;
    char buffer[4096];
    while (reported.size() < count) {
        const auto got = ::read(pipe[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(got));
        // One read may bring more lines than asked for; the count is what this round checks.
        for (auto end = pending.find('\n'); end != std::string::npos && reported.size() < count;
             end = pending.find('\n')) {
            std::istringstream line(pending.substr(0, end));
            pending.erase(0, end + 1);
            std::int64_t index = 0;
            std::string id;
            line >> index >> id;
            reported.push_back({index, *UUID::parse(id)});
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe[0]);
    return reported;
}

// Starts the writer on a file it must first upgrade and kills it once the upgrade's log has
// grown to `walBytes`, or once it reports a finished entry, or when it ends, whichever comes first.
void killDuringUpgrade(const std::filesystem::path& folder, std::uintmax_t walBytes)
{
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    const std::string program = BREVITOR_HISTORY_WRITER;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipe[1], STDOUT_FILENO);
        const char* arguments[] = {program.c_str(), folder.c_str(), "0", "upgrade", nullptr};
        ::execv(program.c_str(), const_cast<char* const*>(arguments));
        ::_exit(127);
    }
    ::close(pipe[1]);
    ::fcntl(pipe[0], F_SETFL, O_NONBLOCK);
    const auto wal = folder / "History.store-wal";
    for (;;) {
        char byte;
        if (::read(pipe[0], &byte, 1) == 1) break;
        std::error_code error;
        if (std::filesystem::file_size(wal, error) >= walBytes) break;
        int status = 0;
        if (::waitpid(child, &status, WNOHANG) == child) {
            ::close(pipe[0]);
            return;
        }
        std::this_thread::yield();
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe[0]);
}

std::string integrity(const std::filesystem::path& file)
{
    sqlite3* database = nullptr;
    sqlite3_open(file.c_str(), &database);
    sqlite3_stmt* statement = nullptr;
    std::string result = "unreadable";
    if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK
        && sqlite3_step(statement) == SQLITE_ROW)
        result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    // The search forms' index, where the file has one, against the forms it indexes.
    sqlite3_prepare_v2(
        database, "SELECT count(*) FROM sqlite_schema WHERE name = 'HistorySearchIndex'", -1, &statement, nullptr);
    const bool indexed = sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
    sqlite3_finalize(statement);
    if (result == "ok" && indexed
        && sqlite3_exec(database,
               "INSERT INTO HistorySearchIndex (HistorySearchIndex, rank) VALUES ('integrity-check', 1)", nullptr,
               nullptr, nullptr)
            != SQLITE_OK)
        result = std::string("index: ") + sqlite3_errmsg(database);
    sqlite3_close(database);
    return result;
}

} // namespace

TEST(HistoryKill, AWriterKilledAnywhereLosesNothingItReported)
{
    TemporaryFolder folder;
    std::vector<Reported> all;
    const std::size_t counts[] = {1, 4, 2, 7, 3, 5};
    for (std::size_t round = 0; round < std::size(counts); ++round) {
        const std::string run = "run " + std::to_string(round);
        const auto reported = runAndKill(folder.path(), static_cast<std::int64_t>(round) * 1000, run, counts[round]);
        ASSERT_EQ(reported.size(), counts[round]) << "the writer stopped on its own in " << run;
        all.insert(all.end(), reported.begin(), reported.end());

        ASSERT_EQ(integrity(folder / "History.store"), "ok") << run;
        auto store = SQLiteHistoryStore::onDisk(folder / "History.store", "en_US");
        for (const auto& [index, id] : all)
            EXPECT_EQ(store->entry(id, {}), Script::updated(index, id)) << run;
        EXPECT_GE(store->list({}).size(), all.size());

        // The journal is one that a writer saved whole: its run's first segments, in full.
        const RecoveryJournal journal(folder.path());
        const auto taken = journal.take();
        // Nor does a save killed part-way leave its temporary file once the journal is taken.
        for (const auto& item : std::filesystem::directory_iterator(folder.path()))
            EXPECT_FALSE(item.path().filename().string().starts_with(".recording-in-progress.json.")) << item.path();
        if (!taken) {
            // Only a first writer killed before its first save leaves none.
            ASSERT_EQ(round, 0u);
            continue;
        }
        EXPECT_EQ(*taken, Script::journal(taken->sourceName, taken->segments.size())) << run;
    }
}

TEST(HistoryKill, AKillDuringTheUpgradeLeavesAWholeFile)
{
    TemporaryFolder folder;
    const auto file = folder / "History.store";
    TextGenerator random(36);
    const auto& vocabulary = meetingWords();
    std::vector<HistoryEntry> entries;
    writeVersionOneHistory(file, 6000, [&](std::size_t index) {
        auto entry = fullEntry(UUID::random(), (index % 100 ? "Meeting " : "Z\u00e9bra ") + std::to_string(index),
            static_cast<double>(index));
        entry.summary.clear();
        while (entry.summary.size() < 3000)
            entry.summary += vocabulary[random.next(static_cast<std::uint32_t>(vocabulary.size()))] + " ";
        entries.push_back(entry);
        return entry;
    });
    const auto rowsOf = [&] {
        sqlite3* database = nullptr;
        sqlite3_open(file.c_str(), &database);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(database,
            "SELECT (SELECT user_version FROM pragma_user_version), count(*), "
            "sum(length(title) + length(summary) + length(document)), "
            "(SELECT count(*) FROM sqlite_schema WHERE name IN ('HistorySearch', 'HistorySearchIndex')) "
            "FROM HistoryRecord",
            -1, &statement, nullptr);
        sqlite3_step(statement);
        const auto rows = std::tuple(sqlite3_column_int(statement, 0), sqlite3_column_int64(statement, 1),
            sqlite3_column_int64(statement, 2), sqlite3_column_int(statement, 3));
        sqlite3_finalize(statement);
        sqlite3_close(database);
        return rows;
    };
    const auto [firstVersion, count, bytes, firstTables] = rowsOf();
    ASSERT_EQ(firstVersion, 1);
    ASSERT_EQ(firstTables, 0);

    for (const std::uintmax_t walBytes : {64u * 1024, 2u * 1024 * 1024, 8u * 1024 * 1024}) {
        killDuringUpgrade(folder.path(), walBytes);
        ASSERT_EQ(integrity(file), "ok") << walBytes;
        const auto [version, rows, stored, tables] = rowsOf();
        // Either as it was, or the whole of this version: forms and their index.
        EXPECT_TRUE(version == 1 || version == SQLiteHistoryStore::schemaVersion) << version;
        EXPECT_EQ(tables, version == 1 ? 0 : 2) << version;
        EXPECT_EQ(rows, count);
        EXPECT_EQ(stored, bytes);
    }

    // A writer left to finish the upgrade goes on to write its own entries.
    const auto reported = runAndKill(folder.path(), 0, "after", 2);
    ASSERT_EQ(reported.size(), 2u);
    ASSERT_EQ(integrity(file), "ok");
    EXPECT_EQ(std::get<0>(rowsOf()), SQLiteHistoryStore::schemaVersion);
    auto store = SQLiteHistoryStore::onDisk(file, "en_US");
    for (const auto& entry : entries)
        ASSERT_EQ(store->entry(entry.id, {}), entry);
    // The writer may have stored more than it reported before the kill reached it.
    EXPECT_GE(store->list({}).size(), entries.size() + 2);
    EXPECT_EQ(store->list("zebra", std::nullopt, {}).size(), 60u);
}
