#include "support/HistoryFixtures.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;

namespace {

// A search whose token stops once it is handed to the store ends with Cancelled from inside
// its statement, instead of scanning every row first. The store's one worker is kept busy by a
// list that reports a damaged row; the search waits behind it, and its token stops before the
// worker reaches it. (Should the search come late and meet the stopped token at the door, it
// ends with Cancelled all the same.)
TEST(SQLiteHistoryStoreCancel, AStoppedSearchInterruptsTheStatement)
{
    TemporaryFolder folder;
    const auto file = folder / "History.store";
    const auto damaged = minimalEntry(UUID::random(), "damaged", 5000);
    {
        auto store = SQLiteHistoryStore::onDisk(file, "en_US");
        store->insert(damaged, {});
        for (int index = 0; index < 500; ++index)
            store->insert(minimalEntry(UUID::random(), "hay " + std::to_string(index), index), {});
    }
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(
                      raw, "UPDATE HistoryRecord SET id = 'short' WHERE idString = ?1", -1, &statement, nullptr),
            SQLITE_OK);
        const auto id = damaged.id.uuidString();
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_finalize(statement);
        ASSERT_EQ(sqlite3_changes(raw), 1);
        sqlite3_close(raw);
    }
    auto store = SQLiteHistoryStore::onDisk(file, "en_US");
    std::mutex mutex;
    std::condition_variable changed;
    bool reporting = false;
    bool searching = false;
    bool goOn = false;
    store->setDamagedRecordHandler([&](const std::optional<UUID>&, const std::string&) {
        std::unique_lock lock(mutex);
        reporting = true;
        changed.notify_all();
        changed.wait(lock, [&] { return goOn; });
    });
    std::thread busy([&] { store->list(std::nullopt, 1, {}); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return reporting; });
    }
    std::stop_source stop;
    auto search = std::async(std::launch::async, [&] {
        {
            std::lock_guard lock(mutex);
            searching = true;
            changed.notify_all();
        }
        return store->list("needle", std::nullopt, stop.get_token());
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return searching; });
        stop.request_stop();
        goOn = true;
        changed.notify_all();
    }
    busy.join();
    EXPECT_THROW(search.get(), Cancelled);

    // Unstopped, the same search scans to the end, and the store still works.
    store->setDamagedRecordHandler({});
    EXPECT_TRUE(store->list("needle", std::nullopt, {}).empty());
    EXPECT_EQ(store->list("hay 499", std::nullopt, {}).size(), 1u);
}

} // namespace
