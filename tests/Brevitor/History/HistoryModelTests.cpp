/*
 * Checks how the history model loads, searches, selects, adds and deletes, over a store whose
 * operations can be held back or made to fail. A typical test puts entries straight into the inner
 * store, runs one call of the model while handling events, and compares the list, the selection
 * and the problem text afterwards. Where calls are held, the reload inside seeding has already
 * made the first list call, so the test's own calls count from the second.
 */
#include "HistoryModelFixture.h"

#include "BrevitorKit/History/HistoryError.h"
#include "BrevitorKit/Platform/SQLite/SQLiteError.h"
#include "support/TemporaryFolder.h"

#include <QSignalSpy>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::fullEntry;
using BrevitorKit::Testing::minimalEntry;
using BrevitorKit::Testing::TemporaryFolder;

namespace {

std::vector<std::string> titles(const std::vector<HistoryEntry>& entries)
{
    std::vector<std::string> result;
    for (const auto& entry : entries)
        result.push_back(entry.title);
    return result;
}

// A picture folder with one file in it, as the picture store keeps them.
std::filesystem::path pictureFolder(const PictureStore& pictures, const UUID& id)
{
    const auto folder = pictures.folder(id);
    std::filesystem::create_directories(folder);
    // The unnamed stream is closed at the end of this statement, so the file is complete on disk
    // before the folder is handed back.
    std::ofstream(folder / "00001.00.jpg") << "jpeg";
    return folder;
}

TEST_F(HistoryModelTest, AReloadShowsTheNewest500AndOnlyRealChangesAreSignalled)
{
    std::vector<HistoryEntry> entries;
    // The index is also the entry's time, so entry 599 is the newest; 500 rows, newest first, run
    // from 599 down to 100.
    for (int index = 0; index < 600; ++index)
        entries.push_back(minimalEntry(UUID::random(), "entry " + std::to_string(index), index));
    seed(entries);
    ASSERT_EQ(model->entries().size(), 500u);
    EXPECT_EQ(model->entries().front().title, "entry 599");
    EXPECT_EQ(model->entries().back().title, "entry 100");
    EXPECT_EQ(store->calls().back().limit, 500);

    // The spies are made after seeding, so the signals of the first load are not counted.
    QSignalSpy entriesChanged(model.get(), &HistoryModel::entriesChanged);
    QSignalSpy selectionChanged(model.get(), &HistoryModel::selectionChanged);
    reload();
    EXPECT_EQ(entriesChanged.count(), 0);
    model->setSelection(std::nullopt);
    EXPECT_EQ(selectionChanged.count(), 0);

    // Only the summary differs; id, title and position stay the same. Comparing the rows by id or
    // title would miss this change.
    auto changed = model->entries().front();
    changed.summary = "Changed.";
    store->inner()->update(changed, {});
    reload();
    EXPECT_EQ(entriesChanged.count(), 1);
}

TEST_F(HistoryModelTest, AFailedReloadKeepsTheListAndTheNextOneClearsTheProblem)
{
    const auto kept = minimalEntry(UUID::random(), "Kept");
    seed({kept});
    model->setSelection(kept.id);
    // With no new rows to go by, a failed list has to leave both the old rows and the selection
    // alone, instead of showing an empty history.
    store->failWith(Operation::list, SQLiteError(SQLITE_CORRUPT));
    reload();
    EXPECT_EQ(model->problem(), "History couldn't be loaded: " + std::string(SQLiteError(SQLITE_CORRUPT).what()));
    EXPECT_EQ(titles(model->entries()), std::vector<std::string> {"Kept"});
    EXPECT_EQ(model->selection(), kept.id);

    store->pass(Operation::list);
    reload();
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(HistoryModelTest, TheSelectionFollowsTheSearch)
{
    const auto open = minimalEntry(UUID::random(), "Budget review");
    seed({open, minimalEntry(UUID::random(), "Launch plan")});
    model->setSelection(open.id);
    ASSERT_EQ(model->selectedEntry(), open);

    // The search ignores case, so "budget" still finds "Budget review" and the selection survives.
    // "launch" returns only the other entry, and that reload clears the selection.
    model->setQuery("budget");
    reload();
    EXPECT_EQ(model->selection(), open.id);
    model->setQuery("launch");
    reload();
    EXPECT_EQ(model->selection(), std::nullopt);

    // A selection the last reload did not return shows nothing.
    model->setSelection(open.id);
    EXPECT_EQ(model->selectedEntry(), std::nullopt);
}

TEST_F(HistoryModelTest, AddingStoresTheEntryAndShowsItOnlyWhenItMatches)
{
    // The query is set before the add, so the reload that follows the insert leaves "Launch plan"
    // out. The empty list at the end therefore doesn't mean that the entry was lost.
    model->setQuery("budget");
    const auto entry = minimalEntry(UUID::random(), "Launch plan");
    std::optional<bool> stored;
    finish([&](auto done) {
        model->add(entry, [&, done](bool result) {
            stored = result;
            done();
        });
    });
    EXPECT_EQ(stored, true);
    // The local variable hides the fixture's method of the same name, hence the explicit this.
    EXPECT_EQ(this->stored(entry.id), entry);
    EXPECT_TRUE(model->entries().empty());
}

// Whether the journal may go: the entry is in the store, inserted now or already there.
TEST_F(HistoryModelTest, AddSaysWhetherTheEntryIsStoredAndRemovesTheRefusedOnesPictures)
{
    TemporaryFolder folder;
    model->pictureStore = PictureStore(folder / "Pictures");
    const auto existing = minimalEntry();
    store->inner()->insert(existing, {});

    // A null failure lets the insert reach the inner store. The flag is what the completion must
    // be told, and the last field says whether the entry's picture folder must outlive the add.
    struct Case {
        const char* name;
        HistoryEntry entry;
        std::exception_ptr failure;
        bool stored;
        std::optional<std::string> problem;
        bool folderStays;
    };
    const auto full = SQLiteError(SQLITE_FULL);
    // The two duplicates differ in whose id is reported. The second case inserts an entry that is
    // already there, so its own id comes back and it counts as stored. The last one reports a
    // random id that isn't the added entry's, so it counts as a failure although the message says
    // the summary is already in the history.
    const std::vector<Case> cases = {
        {"accepted", minimalEntry(), nullptr, true, std::nullopt, true},
        {"duplicate", existing, nullptr, true, std::nullopt, true},
        {"full disk", minimalEntry(), std::make_exception_ptr(full), false,
            "This summary couldn't be saved to history: " + std::string(full.what()), false},
        {"duplicate of another id", minimalEntry(), std::make_exception_ptr(HistoryError::duplicateID(UUID::random())),
            false, "This summary couldn't be saved to history: This summary is already in your history.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.failure)
            store->failWith(Operation::insert, c.failure);
        else
            store->pass(Operation::insert);
        const auto pictures = pictureFolder(*model->pictureStore, c.entry.id);
        // The store's record of calls grows from case to case, so each case compares with its own
        // starting count.
        const auto listsBefore = store->callsOf(Operation::list).size();
        std::optional<bool> stored;
        finish([&](auto done) {
            model->add(c.entry, [&, done](bool result) {
                stored = result;
                done();
            });
        });
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_EQ(std::filesystem::exists(pictures), c.folderStays);
        // Only a stored entry reloads.
        EXPECT_EQ(store->callsOf(Operation::list).size(), listsBefore + (c.stored ? 1 : 0));
        // A refused insert leaves its message behind; a reload that succeeds clears it before the
        // next case.
        if (c.problem) reload();
    }
}

TEST_F(HistoryModelTest, DeletingRemovesTheEntryWithItsPicturesAndClearsOnlyItsSelection)
{
    TemporaryFolder folder;
    const auto open = minimalEntry(UUID::random(), "Open", 2);
    const auto other = minimalEntry(UUID::random(), "Other", 1);
    seed({open, other});
    model->setSelection(open.id);

    // Without a picture store nothing on disk is touched.
    const PictureStore pictures(folder / "Pictures");
    const auto otherPictures = pictureFolder(pictures, other.id);
    finish([&](auto done) { model->deleteEntry(other.id, done); });
    EXPECT_TRUE(std::filesystem::exists(otherPictures));
    EXPECT_EQ(model->selection(), open.id);
    EXPECT_EQ(titles(model->entries()), std::vector<std::string> {"Open"});

    model->pictureStore = pictures;
    const auto openPictures = pictureFolder(pictures, open.id);
    // The pictures may go only once the store has deleted the entry. Were they removed first, this
    // failure would leave an entry in the list without its pictures.
    store->failWith(Operation::deleteEntry, SQLiteError(SQLITE_READONLY));
    finish([&](auto done) { model->deleteEntry(open.id, done); });
    EXPECT_EQ(
        model->problem(), "This summary couldn't be deleted: " + std::string(SQLiteError(SQLITE_READONLY).what()));
    EXPECT_TRUE(std::filesystem::exists(openPictures));
    EXPECT_EQ(model->selection(), open.id);
    EXPECT_EQ(model->entries().size(), 1u);

    store->pass(Operation::deleteEntry);
    // The same delete now succeeds, and it has to clear the message of the failed attempt as well
    // as the selection.
    finish([&](auto done) { model->deleteEntry(open.id, done); });
    EXPECT_FALSE(std::filesystem::exists(openPictures));
    EXPECT_EQ(model->selection(), std::nullopt);
    EXPECT_TRUE(model->entries().empty());
    EXPECT_EQ(model->problem(), std::nullopt);
}

// Each failure shows the store's own text after the operation's words.
TEST_F(HistoryModelTest, StoreFailuresShowTheirOwnText)
{
    const auto entry = fullEntry();
    seed({entry});
    const std::vector<std::exception_ptr> failures = {std::make_exception_ptr(SQLiteError(SQLITE_FULL)),
        std::make_exception_ptr(SQLiteError(SQLITE_READONLY)), std::make_exception_ptr(SQLiteError(SQLITE_CORRUPT)),
        std::make_exception_ptr(HistoryError::duplicateID(UUID::random()))};
    struct Step {
        Operation operation;
        std::string words;
        std::function<void(std::function<void()>)> start;
    };
    const std::vector<Step> steps = {
        {Operation::list, "History couldn't be loaded: ", [&](auto done) { model->reload(done); }},
        {Operation::deleteEntry,
            "This summary couldn't be deleted: ", [&](auto done) { model->deleteEntry(entry.id, done); }},
        {Operation::update, "The names couldn't be saved: ",
            [&](auto done) {
                model->nameSpeakers(entry.id, {{"Speaker 1", "Ana"}}, done);
            }},
        {Operation::insert, "This summary couldn't be saved to history: ",
            [&](auto done) { model->add(minimalEntry(), [done](bool) { done(); }); }},
    };
    for (const auto& step : steps) {
        for (const auto& failure : failures) {
            // Four steps with four failures make sixteen runs. In each one the failing operation
            // must still call its completion, or the wait in finish would time out.
            store->failWith(step.operation, failure);
            finish(step.start);
            std::string text;
            try {
                // An exception pointer gives no access to its text, so it is thrown again here to
                // read it.
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                text = error.what();
            }
            EXPECT_EQ(model->problem(), step.words + text);
            store->pass(step.operation);
        }
    }
    // Each delete and each naming failed, so the stored entry must be exactly the one that was
    // seeded.
    EXPECT_EQ(stored(entry.id), entry);
}

// An older search that ends last must not replace the newer one's list, and its caller learns
// that it ended only once the newer list is shown.
TEST_F(HistoryModelTest, AnOvertakenReloadIsDroppedAndEndsAfterTheNewestOne)
{
    seed({minimalEntry(UUID::random(), "Alpha", 1), minimalEntry(UUID::random(), "Beta", 2)});
    store->hold(Operation::list);
    // Held calls now run to their result even after being stopped, so the overtaken search can
    // still deliver its rows. In the next test, without this, the stopped call ends with
    // Cancelled.
    store->letHeldCallsFinish(true);
    QSignalSpy entriesChanged(model.get(), &HistoryModel::entriesChanged);
    std::optional<std::vector<std::string>> seenByOlder;
    bool newerEnded = false;
    model->setQuery("alpha");
    model->reload([&] { seenByOlder = titles(model->entries()); });
    // The older call must have reached the store before the query changes, so that there really
    // are two searches under way.
    ASSERT_TRUE(store->waitForCalls(Operation::list, 2));
    model->setQuery("beta");
    model->reload([&] { newerEnded = true; });
    ASSERT_TRUE(store->waitForCalls(Operation::list, 3));
    const auto lists = store->callsOf(Operation::list);

    // Index 0 is the list call made by seeding, so index 1 is the search for "alpha" and index 2
    // the one for "beta".
    store->release(lists[1]);
    store->release(lists[2]);
    ASSERT_TRUE(handleEventsUntil([&] { return newerEnded && seenByOlder; }));
    // The titles were noted at the moment the older completion ran, so "Beta" proves that the
    // newer list was already in place by then.
    EXPECT_EQ(seenByOlder, std::vector<std::string> {"Beta"});
    EXPECT_EQ(titles(model->entries()), std::vector<std::string> {"Beta"});
    // A second signal would mean that the rows of the overtaken search had been shown for a while.
    EXPECT_EQ(entriesChanged.count(), 1);
    EXPECT_EQ(model->problem(), std::nullopt);
}

TEST_F(HistoryModelTest, AStoppedReloadSetsNoProblem)
{
    seed({minimalEntry(UUID::random(), "Alpha")});
    store->hold(Operation::list);
    bool olderEnded = false;
    model->reload([&] { olderEnded = true; });
    ASSERT_TRUE(store->waitForCalls(Operation::list, 2));
    model->setQuery("alpha");
    model->reload();
    ASSERT_TRUE(store->waitForCalls(Operation::list, 3));
    // The older call ended with Cancelled when the newer reload stopped it.
    store->release(store->callsOf(Operation::list)[2]);
    // The older caller must be told of the end even though its own call was stopped and never
    // released; otherwise it would wait forever.
    ASSERT_TRUE(handleEventsUntil([&] { return olderEnded; }));
    EXPECT_EQ(model->problem(), std::nullopt);
    EXPECT_EQ(titles(model->entries()), std::vector<std::string> {"Alpha"});
}

TEST_F(HistoryModelTest, DestroyingTheModelStopsItsHeldWorkAndDropsLateResults)
{
    seed({minimalEntry()});
    store->hold(Operation::list);
    bool ended = false;
    model->reload([&] { ended = true; });
    ASSERT_TRUE(store->waitForCalls(Operation::list, 2));
    // The list call is still held here and is never released, so destroying the model must not
    // depend on its result. Handling events afterwards gives anything already queued its chance to
    // run, and the completion must stay silent.
    model.reset();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ended);
}

} // namespace
