/*
 * Checks, on real folders and files, how captured frames are stored on disk. The tests make the
 * private cache folder or an owned folder, break or imitate its surroundings, and then look at
 * modes, directory entries and owner records. An owner is a process id plus that process's start
 * time, and the sweep tests forge such records with writeOwner to show which leftovers go and
 * which stay. Each test works below its own TemporaryFolder, and some cases run only with or only
 * without root rights. The last test covers the JSON form of ScreenPicture and its file addresses.
 */
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/ScreenPicture.h"

#include "support/FileConditions.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace fs = std::filesystem;

namespace {

// Replaces the content of an existing file. The temporary stream closes at the end of the
// statement, so the text is on disk before the next step reads it.
void touch(const fs::path& file, const std::string& text = "x") { std::ofstream(file) << text; }

// Forges the record that makeOwned would leave: id 4242 with start 99 becomes "4242-99" and a line
// break. Missing parents are made too, so callers need not create the parent first.
void writeOwner(const fs::path& folder, pid_t pid, unsigned long long start)
{
    fs::create_directories(folder);
    touch(folder / FrameFolders::ownerRecord, std::to_string(pid) + "-" + std::to_string(start) + "\n");
}

// A process id that has just ended.
pid_t endedProcess()
{
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it copied from the test program.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The wait above has reaped the child, so its id no longer belongs even to a zombie process.
    return child;
}

// The lookup holds its own copy of the map and may outlive the argument. A name missing from the
// map reads as an unset variable, so the real environment plays no part.
EnvironmentLookup environment(std::map<std::string, std::string> values)
{
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    };
}

TEST(FrameFolders, ThePrivateFolderIsInTheCacheAndTheUsersAlone)
{
    TemporaryFolder root;
    const fs::path folder = FrameFolders::privateFolder(environment({{"XDG_CACHE_HOME", (root / "cache").string()}}));
    EXPECT_EQ(folder, root / "cache" / "app.glanceway.Glanceway" / "frames");
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder.parent_path()), 0700u);

    fs::permissions(folder, fs::perms::all);
    EXPECT_EQ(FrameFolders::privateFolder(environment({{"XDG_CACHE_HOME", (root / "cache").string()}})), folder);
    EXPECT_EQ(modeOf(folder), 0700u) << "a widened folder is made private again";

    // A relative cache path is passed over, and the folder falls back to .cache below HOME.
    EXPECT_EQ(FrameFolders::privateFolder(environment({{"XDG_CACHE_HOME", "relative"}, {"HOME", (root / "home").string()}})),
              root / "home" / ".cache" / "app.glanceway.Glanceway" / "frames");
}

TEST(FrameFolders, ThePrivateFolderIsRefusedWhenItIsALinkAFileOrAnotherUsers)
{
    TemporaryFolder root;
    fs::create_directories(root / "outside");
    // Takes the name of a cache folder below the root, so that each case has its own tree and a
    // refusal can't be caused by an earlier case.
    const auto refuse = [&](const std::string& cache) {
        EXPECT_THROW(FrameFolders::privateFolder(environment({{"XDG_CACHE_HOME", (root / cache).string()}})),
                     fs::filesystem_error)
            << cache;
    };
    // Here the last folder of the path is a link to a real directory. A check that follows links
    // would accept it.
    fs::create_directories(root / "a" / "app.glanceway.Glanceway");
    fs::create_directory_symlink(root / "outside", root / "a" / "app.glanceway.Glanceway" / "frames");
    refuse("a");
    fs::create_directories(root / "b" / "app.glanceway.Glanceway");
    touch(root / "b" / "app.glanceway.Glanceway" / "frames");
    refuse("b");
    // Here the link sits one level higher, so looking at the last folder alone would not be
    // enough.
    fs::create_directories(root / "c");
    fs::create_directory_symlink(root / "outside", root / "c" / "app.glanceway.Glanceway");
    refuse("c");
    // Giving a folder to another user normally takes root rights, so this case is run only with
    // them.
    if (::geteuid() == 0) {
        fs::create_directories(root / "d" / "app.glanceway.Glanceway" / "frames");
        ASSERT_EQ(::chown((root / "d" / "app.glanceway.Glanceway" / "frames").c_str(), 65534, 65534), 0);
        refuse("d");
    }
    // Refusing is not enough: nothing may have been created through the links before the
    // exception.
    EXPECT_TRUE(fs::is_empty(root / "outside"));
}

TEST(FrameFolders, AnOwnedFolderCarriesThisProcessAndLeavesNothingWhenRefused)
{
    TemporaryFolder root;
    const fs::path folder = FrameFolders::makeOwned(root / "missing" / "parent", "Brevitor-frames-A");
    EXPECT_EQ(folder, root / "missing" / "parent" / "Brevitor-frames-A");
    EXPECT_EQ(modeOf(folder), 0700u);
    // getline drops the line break, so the text compared is the bare "id-start" pair.
    std::ifstream record(folder / FrameFolders::ownerRecord);
    std::string text;
    std::getline(record, text);
    EXPECT_EQ(text, std::to_string(::getpid()) + "-" + std::to_string(*FrameFolders::processStartTime(::getpid())));
    EXPECT_EQ(modeOf(folder / FrameFolders::ownerRecord), 0600u);
    // The iterator also lists names that begin with a dot, so a count of 1 covers hidden entries
    // too.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.parent_path()), fs::directory_iterator()), 1)
        << "no hidden folder is left";

    touch(root / "file");
    fs::create_directories(root / "outside");
    fs::create_directory_symlink(root / "outside", root / "link");
    // The three refusals differ: the parent is a file, the parent is a link, and the name is
    // already taken by the folder made above.
    EXPECT_THROW(FrameFolders::makeOwned(root / "file", "Brevitor-frames-B"), fs::filesystem_error);
    EXPECT_THROW(FrameFolders::makeOwned(root / "link", "Brevitor-frames-B"), fs::filesystem_error);
    EXPECT_THROW(FrameFolders::makeOwned(root / "missing" / "parent", "Brevitor-frames-A"), fs::filesystem_error);
    EXPECT_TRUE(fs::is_empty(root / "outside"));
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "missing" / "parent"), fs::directory_iterator()), 1);
    // Root passes over permission bits, so a folder without write permission would not stop it and
    // the case would fail there.
    if (::geteuid() != 0) {
        fs::create_directories(root / "locked");
        fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(FrameFolders::makeOwned(root / "locked", "Brevitor-frames-C"), fs::filesystem_error);
        fs::permissions(root / "locked", fs::perms::owner_all);
    }
}

// Under umask 022 a folder asked for with 0777 ends up 0755, and under 0 it stays 0777. Seeing
// 0700 for both means the mode does not come from the umask.
TEST(FrameFolders, MissingParentsAreMadePrivateWhateverTheUmask)
{
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TemporaryFolder root;
        // The root starts wider than 0700 on purpose. Otherwise the last check could not tell a
        // folder left alone from one that was tightened.
        fs::permissions(root.path(), fs::perms(0755));
        const UmaskScope umask(mask);
        const fs::path folder = FrameFolders::makeOwned(root / "missing" / "parent", "Brevitor-frames-A");
        EXPECT_EQ(modeOf(root / "missing"), 0700u);
        EXPECT_EQ(modeOf(root / "missing" / "parent"), 0700u);
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(modeOf(folder / FrameFolders::ownerRecord), 0600u);
        EXPECT_EQ(modeOf(root.path()), 0755u) << "a folder already there is left as it was";
    }
}

// The prefix must match exactly and from the start of the name, apart from one leading dot. Links
// are removed as links, and what they point to stays.
TEST(FrameFolders, TheSweepTakesPrefixedEntriesOnlyAndFollowsNoLink)
{
    TemporaryFolder root;
    const fs::path dir = root / "parent";
    fs::create_directories(root / "outside" / "kept");
    touch(root / "outside" / "kept" / "precious.jpg");
    touch(root / "outside" / "precious.txt");

    fs::create_directories(dir / "Brevitor-frames-1" / "sub");
    touch(dir / "Brevitor-frames-1" / "00012.50.jpg");
    // This link lies deep inside a folder that will be removed. A recursive removal that followed
    // it would delete precious.jpg outside.
    fs::create_directory_symlink(root / "outside" / "kept", dir / "Brevitor-frames-1" / "sub" / "inner-link");
    fs::create_directories(dir / "Brevitor-frames-1-pictures");
    touch(dir / "Brevitor-frames-1-pictures" / "00001.00.jpg");
    fs::create_directory_symlink(root / "outside", dir / "Brevitor-frames-link");
    fs::create_symlink(root / "outside" / "precious.txt", dir / "Brevitor-frames-filelink");
    touch(dir / "Brevitor-frames-plain");
    fs::create_directories(dir / "brevitor-frames-2");
    fs::create_directories(dir / "Other-Brevitor-frames-3");
    fs::create_directories(dir / ".Brevitor-frames-4");

    FrameFolders::removeLeftovers(dir);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"brevitor-frames-2", "Other-Brevitor-frames-3"}));
    EXPECT_TRUE(fs::exists(root / "outside" / "kept" / "precious.jpg"));
    EXPECT_TRUE(fs::exists(root / "outside" / "precious.txt"));

    // A missing folder must be no error: an exception here would fail the test.
    FrameFolders::removeLeftovers(root / "no such folder");
}

TEST(FrameFolders, TheSweepLeavesTheFoldersOfAnotherLiveProcess)
{
    TemporaryFolder root;
    const fs::path dir = root / "parent";
    // The parent of the test process serves as another live process whose start time can be read.
    const pid_t parent = ::getppid();
    const auto parentStart = FrameFolders::processStartTime(parent);
    ASSERT_TRUE(parentStart);
    writeOwner(dir / "Brevitor-frames-live", parent, *parentStart);
    // The id is alive but the start time is off by one, as when an id has been given to a later
    // process. Such a record does not protect the folder.
    writeOwner(dir / "Brevitor-frames-reused", parent, *parentStart + 1);
    writeOwner(dir / "Brevitor-frames-ended", endedProcess(), *parentStart);
    fs::create_directories(dir / "Brevitor-frames-unrecorded");
    // writeOwner is used for making the folder. Its record is then overwritten with text that
    // can't be read as an owner.
    writeOwner(dir / "Brevitor-frames-garbled", parent, 0);
    touch(dir / "Brevitor-frames-garbled" / FrameFolders::ownerRecord, "not a record");
    // A hidden folder holds no record here and carries its owner at the end of its name. The live
    // owner keeps it, while the ended one below does not.
    fs::create_directories(dir / ("." + std::string("Brevitor-frames-making.") + std::to_string(parent) + "-"
                                  + std::to_string(*parentStart)));
    fs::create_directories(dir / ("." + std::string("Brevitor-frames-gone.") + std::to_string(endedProcess()) + "-1"));

    FrameFolders::removeLeftovers(dir);

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"Brevitor-frames-live", ".Brevitor-frames-making." + std::to_string(parent)
                                                                         + "-" + std::to_string(*parentStart)}));
}

TEST(FrameFolders, PrivateFilesReplaceButNeverFollowALink)
{
    TemporaryFolder root;
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    EXPECT_TRUE(FrameFolders::writePrivateFile(root / "a.jpg", bytes));
    EXPECT_EQ(modeOf(root / "a.jpg"), 0600u);
    EXPECT_EQ(fs::file_size(root / "a.jpg"), 3u);
    // The second write is shorter, so a size of 1 shows that no bytes of the first one are left
    // behind.
    EXPECT_TRUE(FrameFolders::writePrivateFile(root / "a.jpg", std::vector<std::uint8_t>{9}));
    EXPECT_EQ(fs::file_size(root / "a.jpg"), 1u);
    touch(root / "target.txt", "keep");
    fs::create_symlink(root / "target.txt", root / "b.jpg");
    // Failures come back as false and not as an exception. The target keeps the 4 bytes of "keep".
    EXPECT_FALSE(FrameFolders::writePrivateFile(root / "b.jpg", bytes));
    EXPECT_EQ(fs::file_size(root / "target.txt"), 4u);
    EXPECT_FALSE(FrameFolders::writePrivateFile(root / "missing" / "c.jpg", bytes));
}

TEST(FrameFolders, AFullDiskFailsTheWriteAndLeavesNoPart)
{
    TemporaryFolder root;
    // Writes stop after 1000 bytes, as on a disk that fills up; a failed write removes the
    // file it made, so this never aims at a shared one.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. While it is ignored, a write beyond the limit returns
    // an error instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without special rights.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Results are held in variables until the limit is lifted, because a failing expectation may
    // itself write to a file. The 10-byte write afterwards shows that small files still pass under
    // the same limit.
    const bool large = FrameFolders::writePrivateFile(root / "large.jpg", std::vector<std::uint8_t>(100000, 7));
    const bool fits = FrameFolders::writePrivateFile(root / "fits.jpg", std::vector<std::uint8_t>(10, 7));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(large);
    EXPECT_FALSE(fs::exists(root / "large.jpg"));
    EXPECT_TRUE(fits);
}

TEST(ScreenPicture, IsAJSONRecordOfItsFourFieldsWithAFileAddress)
{
    const ScreenPicture picture{12.5, 4.0, true, "/tmp/Brevitor-frames-A-pictures/00012.50.jpg"};
    const nlohmann::json json = picture;
    EXPECT_EQ(json, nlohmann::json::parse(
                        R"({"time":12.5,"seconds":4.0,"isText":true,"url":"file:///tmp/Brevitor-frames-A-pictures/00012.50.jpg"})"));
    EXPECT_EQ(json.get<ScreenPicture>(), picture);

    // The space becomes %20, the two UTF-8 bytes of é become %C3%A9, and the percent sign itself
    // becomes %25. Slashes stay, and reading reverses it all.
    const ScreenPicture odd{1, 2, false, "/home/ann/my pictures/é%.jpg"};
    EXPECT_EQ(nlohmann::json(odd)["url"], "file:///home/ann/my%20pictures/%C3%A9%25.jpg");
    EXPECT_EQ(nlohmann::json(odd).get<ScreenPicture>(), odd);

    for (const char* key : {"time", "seconds", "isText", "url"}) {
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(missing.get<ScreenPicture>(), nlohmann::json::exception) << key;
    }
    // In turn: no scheme, another scheme, a foreign host, an escape cut short, and an escaped null
    // byte, which no path can hold.
    for (const char* address : {"/tmp/a.jpg", "http://host/a.jpg", "file://host/a.jpg", "file:///a%2", "file:///a%00b"}) {
        nlohmann::json bad = json;
        bad["url"] = address;
        EXPECT_THROW(bad.get<ScreenPicture>(), nlohmann::json::exception) << address;
    }
    // The host localhost is accepted like an empty one and does not become part of the path.
    EXPECT_EQ(pathOfFileURL("file://localhost/tmp/a.jpg"), fs::path("/tmp/a.jpg"));
}

} // namespace
