/*
 * Checks the store that copies chosen screen pictures into one folder per entry and returns a
 * record for each copy it made. The fixture writes source files, keep copies them, url turns a
 * record back into a location, and deleteEntry and deleteAll remove the copies. Most tests look at
 * the disk as well as at the records, because a record has to stand for a whole file while
 * failures are reported only by its absence.
 */
#include "BrevitorKit/Capture/PictureStore.h"

#include "support/FileConditions.h"
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
namespace fs = std::filesystem;
using BrevitorKit::Testing::writeFile;

namespace {

const UUID entry = *UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

// A file that can't be opened reads as an empty text, so comparisons need contents that aren't
// empty. Binary mode keeps the bytes as they are.
std::string storedText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream bytes;
    bytes << stream.rdbuf();
    return bytes.str();
}

class PictureStoreTest : public ::testing::Test {
protected:
    // A screen picture whose file in the pipeline's folder holds `bytes`.
    ScreenPicture picture(double time, bool isText, const std::string& bytes)
    {
        // The counter keeps source files apart even when two pictures have the same time, which
        // the tests of clashing names depend on.
        const fs::path file = sources / ("source-" + std::to_string(++made) + ".jpg");
        writeFile(file, bytes);
        return {time, 5, isText, file};
    }

    // Members are initialized in the order of their declaration, so the folder has to stay ahead
    // of sources and store, which build their paths from it.
    TemporaryFolder folder;
    fs::path sources = folder / "frames-pictures";
    PictureStore store{folder / "Pictures"};
    int made = 0;
};

TEST_F(PictureStoreTest, LocationsAreComposedWithoutTouchingTheDisk)
{
    // The id was parsed from lower case, but the folder is named in upper case. On a file system
    // that tells case apart, a change here would lose sight of folders already kept.
    EXPECT_EQ(store.folder(entry), folder / "Pictures" / "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(store.url({75.5, false, "00075.50.jpg"}, entry), store.folder(entry) / "00075.50.jpg");
    EXPECT_FALSE(fs::exists(folder / "Pictures"));
}

TEST_F(PictureStoreTest, ANameThatCouldLeadOutOfTheEntryFolderHasNoLocation)
{
    // The length 7 is passed because the literal would otherwise end at its null character. System
    // calls stop reading a path there too, so such a name would reach a different file than the
    // one it spells.
    for (const std::string& name : std::vector<std::string>{"", ".", "..", "../other.jpg", "/etc/passwd", "a/b.jpg", "sub/", std::string("a\0b.jpg", 7)})
        EXPECT_EQ(store.url({1, false, name}, entry), std::nullopt) << name;
    EXPECT_TRUE(store.url({1, false, "..jpg"}, entry)) << "dots inside a name are fine";
}

TEST_F(PictureStoreTest, FileNamesAreTheTimeWithTwoDecimalsPaddedToEight)
{
    // The text returned by setlocale may be overwritten by the next call, so it is copied before
    // the locale changes.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    // A comma locale, when the machine has one, must not change the point.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The width of eight counts the point, the decimals and a minus sign: 75.5 gives 75.50 and
    // three zeros, and -1.5 gets two zeros fewer than its width suggests. It is a minimum, so
    // 123456.70 keeps its nine characters. Rounding can carry over, as 99.999 becomes 100.00.
    const std::vector<std::pair<double, std::string>> cases = {{75.5, "00075.50.jpg"}, {4.25, "00004.25.jpg"},
        {123456.7, "123456.70.jpg"}, {0, "00000.00.jpg"}, {100.004, "00100.00.jpg"}, {99.999, "00100.00.jpg"},
        {-1.5, "-0001.50.jpg"}};
    for (const auto& [time, name] : cases) EXPECT_EQ(PictureStore::fileName(time), name) << time;
    // The locale belongs to the whole process. The checks above don't return on failure, so this
    // line is reached and later tests aren't affected.
    std::setlocale(LC_NUMERIC, saved.c_str());
    for (const double time : {std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(PictureStore::fileName(time), std::nullopt);
}

TEST_F(PictureStoreTest, KeepCopiesEachPictureUnderItsTimeAndLeavesTheSources)
{
    const auto first = picture(75.5, true, "first jpeg");
    const auto second = picture(4.25, false, "second jpeg");
    const auto kept = store.keep({first, second}, entry);

    // Records follow the order of the input, not of time, and hold a bare file name; url needs the
    // entry as well to find the file.
    EXPECT_EQ(kept, (std::vector<SavedPicture>{{75.5, true, "00075.50.jpg"}, {4.25, false, "00004.25.jpg"}}));
    EXPECT_EQ(storedText(*store.url(kept[0], entry)), "first jpeg");
    EXPECT_EQ(storedText(*store.url(kept[1], entry)), "second jpeg");
    EXPECT_TRUE(fs::exists(first.url));
    EXPECT_TRUE(fs::exists(second.url));
}

TEST_F(PictureStoreTest, PicturesThatCannotBeCopiedAreLeftOutAndTheOthersKept)
{
    const auto missing = ScreenPicture{1, 5, false, sources / "gone.jpg"};
    const auto notANumber = picture(std::nan(""), false, "nan");
    const auto endless = picture(std::numeric_limits<double>::infinity(), true, "inf");
    const auto aFolder = ScreenPicture{2, 5, false, sources};
    const auto blockedName = picture(3, false, "under a folder");
    const auto fine = picture(4, true, "fine");
    // Time 3 gets the name 00003.00.jpg, which is taken here by a folder with something in it. The
    // picture has to be given up rather than the folder.
    fs::create_directories(store.folder(entry) / "00003.00.jpg" / "inside");

    const auto kept = store.keep({missing, notANumber, endless, aFolder, blockedName, fine}, entry);
    EXPECT_EQ(kept, (std::vector<SavedPicture>{{4, true, "00004.00.jpg"}}));
    EXPECT_TRUE(fs::exists(store.folder(entry) / "00003.00.jpg" / "inside")) << "a folder at the name is never removed";
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(store.folder(entry))) names.push_back(item.path().filename());
    // A directory iterator gives its items in no particular order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"00003.00.jpg", "00004.00.jpg"})) << "no file named after nan or inf";
}

TEST_F(PictureStoreTest, WhatLiesAtANameIsReplacedAndALinkThereIsNotFollowed)
{
    const fs::path outside = folder / "outside.jpg";
    writeFile(outside, "not ours");
    fs::create_directories(store.folder(entry));
    // A copy that simply opened this name for writing would put its bytes into outside.jpg. The
    // link itself has to be replaced.
    fs::create_symlink(outside, store.folder(entry) / "00001.00.jpg");
    writeFile(store.folder(entry) / "00002.00.jpg", "older copy");

    const auto kept = store.keep({picture(1, false, "one"), picture(2, false, "two")}, entry);
    EXPECT_EQ(kept.size(), 2u);
    EXPECT_EQ(storedText(outside), "not ours");
    EXPECT_FALSE(fs::is_symlink(store.folder(entry) / "00001.00.jpg"));
    EXPECT_EQ(storedText(store.folder(entry) / "00001.00.jpg"), "one");
    EXPECT_EQ(storedText(store.folder(entry) / "00002.00.jpg"), "two");
}

// Returns a set, so the order of the directory doesn't matter. The folder must exist, since the
// iterator throws otherwise.
std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.insert(item.path().filename());
    return names;
}

TEST_F(PictureStoreTest, AFailedCopyLeavesTheEarlierPictureAsItWasAndNoPartOfItself)
{
    const auto earlier = picture(1.0, false, "earlier whole picture");
    const auto large = picture(1.0, true, std::string(400 * 1024, 'L'));
    const auto other = picture(2.0, false, std::string(400 * 1024, 'O'));
    const ScreenPicture gone {1.0, 5, false, sources / "gone.jpg"};
    const ScreenPicture aFolder {1.0, 5, false, sources};

    // The sources of 400 KiB are written before this point, because a file size limit of 100 KiB
    // would stop them as well.
    FullDisk disk(100 * 1024);
    SCOPED_TRACE(disk.mounted() ? "a full tmpfs" : "a file size limit");
    const PictureStore onDisk(disk / "Pictures");
    ASSERT_EQ(onDisk.keep({earlier}, entry).size(), 1u);
    const fs::path kept = onDisk.folder(entry) / "00001.00.jpg";

    // The first picture would replace 00001.00.jpg and the second would make a new file, so both
    // ways of failing are covered: the old copy must survive and no fragment may appear.
    EXPECT_TRUE(onDisk.keep({large, other}, entry).empty()) << "neither fits";
    EXPECT_TRUE(onDisk.keep({gone, aFolder}, entry).empty());
    EXPECT_EQ(storedText(kept), "earlier whole picture");
    EXPECT_EQ(namesIn(onDisk.folder(entry)), std::set<std::string> {"00001.00.jpg"}) << "no part and no temporary file";
}

TEST_F(PictureStoreTest, KeptFoldersAndPicturesAreTheUsersAloneWhateverTheUmask)
{
    // Under 022, folders made in the plain way get mode 0755 and under 0 they get 0777. Neither is
    // 0700, so the test passes only if the store sets the modes itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        TemporaryFolder history;
        const auto shown = picture(3, false, "jpeg");
        // Set outright so that a copy taking over the mode of its source would show up as 0644.
        fs::permissions(shown.url, fs::perms(0644));
        const UmaskScope umask(mask);
        const PictureStore store(history / "History" / "Pictures");
        ASSERT_EQ(store.keep({shown}, entry).size(), 1u);
        EXPECT_EQ(modeOf(history / "History"), 0700u) << "a missing parent is made private too";
        EXPECT_EQ(modeOf(store.root), 0700u);
        EXPECT_EQ(modeOf(store.folder(entry)), 0700u);
        EXPECT_EQ(modeOf(store.folder(entry) / "00003.00.jpg"), 0600u);
        EXPECT_EQ(modeOf(shown.url), 0644u) << "the source is left as it was";
    }
}

TEST_F(PictureStoreTest, TwoTimesOfOneNameLeaveTheLaterCopyNamedByBothRecords)
{
    // Both times round to 100.00. Each record keeps its exact time, but they share one file, so
    // the number of records can exceed the number of files.
    const auto kept = store.keep({picture(100.001, false, "earlier"), picture(100.004, true, "later")}, entry);
    EXPECT_EQ(kept, (std::vector<SavedPicture>{{100.001, false, "00100.00.jpg"}, {100.004, true, "00100.00.jpg"}}));
    EXPECT_EQ(storedText(store.folder(entry) / "00100.00.jpg"), "later");
}

TEST_F(PictureStoreTest, NothingToKeepOrNowhereToKeepItGivesNoRecords)
{
    EXPECT_TRUE(store.keep({}, entry).empty());
    EXPECT_FALSE(fs::exists(store.root)) << "an empty list makes no folder";

    // No folder can be made beneath a regular file. The failure comes back as an empty list, not
    // as an exception.
    writeFile(folder / "a file", "");
    const PictureStore unwritable(folder / "a file" / "Pictures");
    EXPECT_TRUE(unwritable.keep({picture(1, false, "x")}, entry).empty());
}

TEST_F(PictureStoreTest, DeletingRemovesOnlyTheEntryFolderOrTheRootAndFollowsNoLink)
{
    const UUID other = *UUID::parse("00000000-0000-4000-8000-000000000001");
    store.deleteEntry(entry); // never had pictures: nothing happens, nothing is reported
    EXPECT_FALSE(fs::exists(store.root));

    store.keep({picture(1, false, "mine")}, entry);
    store.keep({picture(1, false, "theirs")}, other);
    const fs::path elsewhere = folder / "elsewhere";
    writeFile(elsewhere / "keep.jpg", "keep");
    // A recursive removal that went through this link would empty the folder elsewhere; only the
    // link may go.
    fs::create_directory_symlink(elsewhere, store.folder(entry) / "link");

    store.deleteEntry(entry);
    EXPECT_FALSE(fs::exists(store.folder(entry)));
    EXPECT_EQ(storedText(elsewhere / "keep.jpg"), "keep");
    EXPECT_EQ(storedText(store.folder(other) / "00001.00.jpg"), "theirs");

    store.deleteAll();
    EXPECT_FALSE(fs::exists(store.root));
    EXPECT_TRUE(fs::exists(sources)) << "the pipeline's files are not the store's";
    store.deleteAll();
}

} // namespace
