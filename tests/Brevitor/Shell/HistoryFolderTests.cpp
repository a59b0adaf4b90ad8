// The private history folder: where it is, the modes it is made with, the folders that are never
// used, and what a file manager is asked to select.
#include "Brevitor/Shell/AppState.h"

#include "BrevitorKit/History/InMemoryHistoryStore.h"
#include "BrevitorKit/Platform/SQLite/SQLiteHistoryStore.h"

#include "support/FileConditions.h"
#include "support/HistoryFixtures.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>

using namespace Brevitor;
using BrevitorKit::Testing::modeOf;
using BrevitorKit::Testing::TemporaryFolder;
using BrevitorKit::Testing::UmaskScope;

namespace {

// Checks where the history folder lies, how a store is opened in it and which path is revealed to
// the user. The location test reads its variables from a map through this lookup, so the real
// environment plays no part; a missing name gives nullopt, while a name set to "" gives an empty
// string. The opening tests work on real files in a temporary folder, and the reveal test mostly
// asks a made-up set of existing paths.
BrevitorKit::EnvironmentLookup environmentOf(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

} // namespace

TEST(HistoryFolder, IsTheApplicationsFolderInTheDataHome)
{
    const std::string id = BREVITOR_APP_ID;
    // Only an absolute XDG_DATA_HOME counts. A relative or empty one is treated like a missing
    // one, and the folder falls back to .local/share under HOME.
    const struct {
        std::map<std::string, std::string> environment;
        std::filesystem::path folder;
    } cases[] = {
        {{{"XDG_DATA_HOME", "/data/home"}, {"HOME", "/home/ann"}}, "/data/home/" + id},
        {{{"XDG_DATA_HOME", "relative/data"}, {"HOME", "/home/ann"}}, "/home/ann/.local/share/" + id},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/ann"}}, "/home/ann/.local/share/" + id},
        {{{"HOME", "/home/ann"}}, "/home/ann/.local/share/" + id},
    };
    for (const auto& example : cases)
        EXPECT_EQ(AppState::standardHistoryFolder(environmentOf(example.environment)), example.folder);
}

TEST(HistoryFolder, IsMadeForTheUserAlone)
{
    TemporaryFolder root;
    // Under this umask a plain mkdir gives 0755 and a plain new file 0644, so the 0700 and 0600
    // below can only come from modes set on purpose.
    const UmaskScope looseUmask(022);
    const auto folder = root / "data" / "deeper" / "app";
    auto opening = AppState::openHistory(folder);
    ASSERT_FALSE(opening.inMemory);
    EXPECT_EQ(opening.folder, folder);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "History.store"), 0600u);
    // The write-ahead files take the store's mode.
    opening.store->insert(BrevitorKit::Testing::minimalEntry(), {});
    // SQLite keeps these files only while a write-ahead database is in use, so they are looked at
    // while the store is still open, and one that is absent is passed over.
    for (const char* name : {"History.store-wal", "History.store-shm"}) {
        if (std::filesystem::exists(folder / name)) {
            EXPECT_EQ(modeOf(folder / name), 0600u) << name;
        }
    }

    // Opened again: the same store, the entry still there.
    opening.store.reset();
    auto again = AppState::openHistory(folder);
    ASSERT_FALSE(again.inMemory);
    EXPECT_EQ(again.store->list(std::nullopt, std::nullopt, {}).size(), 1u);
}

TEST(HistoryFolder, AnythingButTheUsersOwnDirectoryServesFromMemory)
{
    TemporaryFolder root;
    std::filesystem::create_directory(root / "real");
    std::filesystem::create_directory_symlink(root / "real", root / "link");
    std::ofstream(root / "file") << "not a folder";
    std::filesystem::create_directory(root / "foreign");
    std::filesystem::create_directory(root / "damaged");
    std::ofstream(root / "damaged" / "History.store") << "This is not an SQLite file, whatever its name says.";
    // Only root can give a folder to another user, so the "foreign" case is skipped for anyone
    // else.
    const bool root_user = ::geteuid() == 0;
    if (root_user) {
        ASSERT_EQ(::chown((root / "foreign").c_str(), 65534, 65534), 0);
    }

    // "file/below" has a regular file as its parent, so no folder can be made there.
    for (const char* name : {"link", "file", "file/below", "damaged", "foreign"}) {
        if (std::string(name) == "foreign" && !root_user) continue;
        SCOPED_TRACE(name);
        const auto opening = AppState::openHistory(root / name);
        EXPECT_TRUE(opening.inMemory);
        EXPECT_EQ(opening.folder, root / name);
        EXPECT_NE(dynamic_cast<BrevitorKit::InMemoryHistoryStore*>(opening.store.get()), nullptr);
    }
    // Nothing was made through the link, and the damaged store is left as it was.
    EXPECT_FALSE(std::filesystem::exists(root / "real" / "History.store"));
    // The text written above is 51 bytes long; a store that was truncated or begun anew would
    // change the size.
    EXPECT_EQ(std::filesystem::file_size(root / "damaged" / "History.store"), 51u);

    // A real folder of the user's own that exists already is fine, whatever its mode.
    std::filesystem::create_directory(root / "existing");
    std::filesystem::permissions(root / "existing", std::filesystem::perms(0755));
    EXPECT_FALSE(AppState::openHistory(root / "existing").inMemory);
}

TEST(HistoryFolder, RevealTargetIsTheStoreElseTheNearestThingThatExists)
{
    // The search climbs from the store to its folder and on through the parents. With nothing
    // reported as existing it still ends, at the root.
    const struct {
        std::set<std::string> existing;
        std::filesystem::path target;
    } cases[] = {
        {{"/home/ann/app/History.store", "/home/ann/app", "/home/ann", "/home", "/"}, "/home/ann/app/History.store"},
        {{"/home/ann/app", "/home/ann", "/home", "/"}, "/home/ann/app"},
        {{"/home/ann", "/home", "/"}, "/home/ann"},
        {{"/home", "/"}, "/home"},
        {{}, "/"},
    };
    for (const auto& example : cases) {
        const auto exists = [&](const std::filesystem::path& path) { return example.existing.contains(path.string()); };
        EXPECT_EQ(AppState::revealTarget("/home/ann/app", exists), example.target);
        // With a trailing slash the path's last element is empty, and its parent is the same
        // folder without the slash. The result must still be "/home/ann/app", which compares
        // unequal to "/home/ann/app/".
        EXPECT_EQ(AppState::revealTarget("/home/ann/app/", exists), example.target);
    }
    // On the real file system.
    TemporaryFolder root;
    EXPECT_EQ(AppState::revealTarget(root / "gone" / "app"), root.path());
}
