/*
 * Runs HistoryExport against real files in a temporary folder and checks what ends up on disk,
 * what the save panel was offered and which error is left behind. The fixture builds a page with
 * two pictures in a store folder and hands the exporter a callback in place of a save panel. A
 * test changes the page or the chosen path, calls a save, then reads back the destination folder
 * and `saveError()`. Failures are provoked with real obstacles, such as folder modes, symbolic
 * links and a lowered file size limit, so the expected sentences carry the system's own reasons.
 */
#include "Brevitor/History/HistoryExport.h"

#include "support/ChildProcess.h"
#include "support/HistoryFixtures.h"
#include "support/TemporaryFolder.h"

#include <QUrl>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Brevitor;
using BrevitorKit::Testing::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

// 2026-12-27 10:00 UTC.
constexpr double entryTime = 820058400;
// The line expected under the title: the kind of source, 65 seconds as 1:05, and `entryTime`,
// which is 9491 days and 10 hours after the start of 2001 in UTC. The space before AM is U+202F,
// so an ordinary space there would fail the comparisons.
const std::string meta = "File \u00b7 1:05 \u00b7 Dec 27, 2026, 10:00\u202fAM";

// Reads byte for byte, with no newline translation. A file that can't be opened gives an empty
// string, not an error, so comparisons should be against text that isn't empty.
std::string contents(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is on disk when the function returns.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// Lists one level of the folder, hidden files included, so an exact comparison also catches a
// temporary file left behind. A set is used because directory order is unspecified.
std::set<std::string> names(const fs::path& folder)
{
    std::set<std::string> found;
    for (const auto& item : fs::directory_iterator(folder))
        found.insert(item.path().filename().string());
    return found;
}

// `lstat` describes a link itself and not its target. The mask drops the file type and keeps the
// permission bits; if the call fails, the zeroed struct gives 0.
mode_t mode(const fs::path& path)
{
    struct stat status { };
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The mode a newly created file gets by default. The umask can be read only by setting it, so it
// is set and put back at once; a mask of 022 gives 0666 & ~022 = 0644.
mode_t ordinaryMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
}

// A page over two kept pictures, with a save panel that answers `chosen` and notes what it was
// offered.
class HistoryExportTest : public ::testing::Test {
protected:
    HistoryExportTest()
    {
        // The paths below are ready here because member initializers run before this body.
        fs::create_directory(store);
        fs::create_directory(destination);
        write(store / "00005.00.jpg", "first picture");
        // At 200000 bytes this picture exceeds the limit of 100000 that the full disk test sets,
        // while the first one, 13 bytes long, fits under it.
        write(store / "00070.00.jpg", std::string(200000, 'p'));
        page.entry = BrevitorKit::Testing::minimalEntry();
        page.entry.title = "Weekly sync";
        page.entry.source = BrevitorKit::HistorySource::file("talk.mp4", "/talk.mp4");
        page.entry.seconds = 65;
        page.entry.createdAt = BrevitorKit::Date(entryTime);
        page.shownSummary = "The summary.";
        // The seconds become the captions: 5 reads 0:05 and 70 reads 1:10.
        page.pictures = {{5, store / "00005.00.jpg"}, {70, store / "00070.00.jpg"}};
        // The language ends up in the suggested file names, as in "Weekly sync.de.md"; tests that
        // reset it expect "Weekly sync.md".
        page.language = "de";
    }

    // The callback reads `chosen` when a save asks for a path, so a test can change it after
    // construction. It touches members declared further down, which is fine as long as nothing
    // calls it before the fixture is complete.
    HistoryExport exporter {[this](const QString& name, const QString& filter) {
                                offered.emplace_back(name.toStdString(), filter.toStdString());
                                return chosen;
                            },
        HistoryDates {"en_US", "UTC", [] { return BrevitorKit::Date(entryTime); }}};

    // Has to be declared before `store`, `destination` and `chosen`, whose initializers build on
    // it in this order.
    TemporaryFolder folder;
    fs::path store = folder / "store";
    fs::path destination = folder / "Documents";
    // An empty value stands for a cancelled panel.
    std::optional<fs::path> chosen = destination / "Weekly sync.de.md";
    // Pairs of suggested name and filter in the order asked, recorded for a cancelled panel too.
    std::vector<std::pair<std::string, std::string>> offered;
    HistoryExport::Page page;
};

// Lowers the largest file the process may write, as a full disk would stop it, for one scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once it is ignored, an oversized write fails with
        // an error the exporter can report, so this must come before the limit is lowered.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Lowers the soft limit and leaves the hard one, so the destructor can raise it again
        // without special rights.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // Undoes the steps in reverse: the limit goes back up before the old signal handling returns,
    // so no write meets both the low limit and the default action.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }
    // The limit belongs to the whole process, and a copy would restore it a second time, possibly
    // in the middle of another scope.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_ {};
    void (*previous_)(int) = SIG_DFL;
};

} // namespace

TEST_F(HistoryExportTest, MarkdownLinksCopiesOfItsPicturesBesideTheFile)
{
    exporter.saveSummary(page, SummaryExport::Format::markdown);

    EXPECT_EQ(exporter.saveError(), std::nullopt);
    ASSERT_EQ(offered, (decltype(offered) {{"Weekly sync.de.md", "Markdown (*.md)"}}));
    const fs::path pictures = destination / "Weekly sync.de pictures";
    // An exact match, so a leftover temporary file would fail here as well.
    EXPECT_EQ(names(destination), (std::set<std::string> {"Weekly sync.de.md", "Weekly sync.de pictures"}));
    EXPECT_EQ(names(pictures), (std::set<std::string> {"00005.00.jpg", "00070.00.jpg"}));
    const std::string markdown = contents(*chosen);
    // Spaces in the folder name must be written as %20, since a bare space would end the link
    // target in Markdown.
    EXPECT_EQ(markdown,
        "# Weekly sync\n\n_" + meta
            + "_\n\nThe summary.\n\n"
              "![Screen at 0:05](Weekly%20sync.de%20pictures/00005.00.jpg)\n"
              "![Screen at 1:10](Weekly%20sync.de%20pictures/00070.00.jpg)\n");
    // Every link resolves against the file's folder to a whole copy.
    std::size_t links = 0;
    // Walks the text from one "](" to the next. The target starts two characters after the match
    // and ends before the next ")", giving "Weekly%20sync.de%20pictures/00005.00.jpg" for the
    // first link.
    for (auto at = markdown.find("]("); at != std::string::npos; at = markdown.find("](", at + 1), ++links) {
        const auto end = markdown.find(')', at);
        const auto link = QUrl::fromPercentEncoding(QByteArray::fromStdString(markdown.substr(at + 2, end - at - 2)));
        const fs::path target = chosen->parent_path() / link.toStdString();
        EXPECT_EQ(contents(target), contents(store / target.filename())) << link.toStdString();
    }
    // Without this count the loop above would pass on a text with no links at all.
    EXPECT_EQ(links, 2u);
    // Made to be shared: the umask's permissions, not the private store's.
    EXPECT_EQ(mode(*chosen), ordinaryMode());
    EXPECT_EQ(mode(pictures / "00005.00.jpg"), ordinaryMode());
}

TEST_F(HistoryExportTest, SavingAgainReplacesTheCopiesAndLeavesOtherFilesAlone)
{
    // The folder already holds a stale copy under a name the export uses and a file it knows
    // nothing of. The first must be replaced and the second kept.
    const fs::path pictures = destination / "Weekly sync.de pictures";
    fs::create_directory(pictures);
    write(pictures / "00005.00.jpg", "an older picture");
    write(pictures / "notes.txt", "mine");
    write(*chosen, "an older export");

    exporter.saveSummary(page, SummaryExport::Format::markdown);
    // The second save meets the files written by the first, so copying must cope with its own
    // earlier output.
    exporter.saveSummary(page, SummaryExport::Format::markdown);

    EXPECT_EQ(exporter.saveError(), std::nullopt);
    EXPECT_EQ(names(pictures), (std::set<std::string> {"00005.00.jpg", "00070.00.jpg", "notes.txt"}));
    EXPECT_EQ(contents(pictures / "00005.00.jpg"), "first picture");
    EXPECT_EQ(contents(pictures / "notes.txt"), "mine");
    EXPECT_TRUE(contents(*chosen).starts_with("# Weekly sync\n"));
}

TEST_F(HistoryExportTest, TextAndPictureFreeMarkdownGoThroughOneSave)
{
    // The stray byte 0xff isn't valid UTF-8 and comes out as U+FFFD in both formats. The bold
    // markers are dropped from plain text and kept in Markdown.
    page.shownSummary = "**In short:** Plans.\n\xff";
    // A path without an extension is used as given; no ".txt" or ".md" is added to it.
    chosen = destination / "out";
    page.language.reset();

    // The page still has its pictures here, yet plain text creates no pictures folder, as the
    // single name in the destination shows at the end.
    exporter.saveSummary(page, SummaryExport::Format::text);
    EXPECT_EQ(contents(*chosen), "Weekly sync\n" + meta + "\n\nIn short: Plans.\n\ufffd\n");
    page.pictures.clear();
    // With no pictures left, Markdown also writes a single file. It replaces the text saved to the
    // same path.
    exporter.saveSummary(page, SummaryExport::Format::markdown);
    EXPECT_EQ(contents(*chosen), "# Weekly sync\n\n_" + meta + "_\n\n**In short:** Plans.\n\ufffd\n");

    EXPECT_EQ(offered,
        (decltype(offered) {{"Weekly sync.txt", "Plain text (*.txt)"}, {"Weekly sync.md", "Markdown (*.md)"}}));
    EXPECT_EQ(names(destination), std::set<std::string> {"out"});
    EXPECT_EQ(exporter.saveError(), std::nullopt);
}

TEST_F(HistoryExportTest, ACancelWritesNothing)
{
    chosen.reset();
    exporter.saveSummary(page, SummaryExport::Format::markdown);
    exporter.saveSummary(page, SummaryExport::Format::text);
    exporter.exportSubtitles(page, "[0:00] Hello.");
    page.pictures.clear();
    exporter.saveSummary(page, SummaryExport::Format::markdown);

    // The panel was asked for every one of the four saves, so the empty folder comes from the
    // cancelled choice and not from a save that gave up earlier.
    EXPECT_EQ(offered.size(), 4u);
    EXPECT_TRUE(fs::is_empty(destination));
    // A cancel is not a failure and leaves no message to show.
    EXPECT_EQ(exporter.saveError(), std::nullopt);
}

TEST_F(HistoryExportTest, AFolderOrALinkAtAPictureNameIsNeverFollowed)
{
    const fs::path pictures = destination / "Weekly sync.de pictures";
    const fs::path elsewhere = folder / "elsewhere.jpg";
    write(elsewhere, "not yours");
    // A folder with content sits where the second picture goes. Replacing it would destroy the
    // user's file inside.
    fs::create_directories(pictures / "00070.00.jpg" / "inside");
    write(pictures / "00070.00.jpg" / "inside" / "kept", "kept");
    // Writing through this link would overwrite a file outside the export folder.
    fs::create_symlink(elsewhere, pictures / "00005.00.jpg");

    exporter.saveSummary(page, SummaryExport::Format::markdown);

    // The link itself gave way to the copy; the folder stopped the export, whole.
    EXPECT_EQ(exporter.saveError(), "\u201cWeekly sync.de.md\u201d wasn't saved. Is a directory.");
    // The target keeps its text because the copy took the place of the link.
    EXPECT_EQ(contents(elsewhere), "not yours");
    EXPECT_FALSE(fs::is_symlink(pictures / "00005.00.jpg"));
    EXPECT_EQ(contents(pictures / "00005.00.jpg"), "first picture");
    EXPECT_EQ(contents(pictures / "00070.00.jpg" / "inside" / "kept"), "kept");
    // The summary is missing although its own path was free: a picture that can't be copied stops
    // the export before the file that would link to it appears.
    EXPECT_FALSE(fs::exists(*chosen));
}

TEST_F(HistoryExportTest, EachFailingDestinationNamesTheFileAndTheReason)
{
    struct Case {
        const char* name;
        // Runs after the destination has been rebuilt and may move `chosen` to another path.
        std::function<void()> prepare;
        SummaryExport::Format format;
        std::string error;
    };
    const bool superuser = ::geteuid() == 0;
    const fs::path locked = destination / "locked";
    const std::vector<Case> cases = {
        {"a folder the user can't write",
            [&] {
                // The superuser ignores modes, but not a file system that holds no files.
                if (superuser) {
                    chosen = "/sys/Weekly sync.de.txt";
                } else {
                    fs::create_directory(locked);
                    // Mode 0500 allows listing but not creating. The folder stays empty, so the
                    // next round can still remove it.
                    fs::permissions(locked, fs::perms(0500));
                    chosen = locked / "Weekly sync.de.txt";
                }
            },
            SummaryExport::Format::text, "\u201cWeekly sync.de.txt\u201d wasn't saved. Permission denied."},
        {"a chosen path that is a folder",
            [&] {
                chosen = destination / "chosen";
                fs::create_directory(*chosen);
            },
            SummaryExport::Format::text, "\u201cchosen\u201d wasn't saved. Filename refers to a directory."},
        {"a file where the pictures folder goes", [&] { write(destination / "Weekly sync.de pictures", "a file"); },
            SummaryExport::Format::markdown, "\u201cWeekly sync.de.md\u201d wasn't saved. Not a directory."},
        {"a picture that is gone", [&] { fs::remove(store / "00070.00.jpg"); }, SummaryExport::Format::markdown,
            "\u201cWeekly sync.de.md\u201d wasn't saved. No such file or directory."},
        {"a link where the pictures folder goes",
            [&] { fs::create_directory_symlink(folder / "store", destination / "Weekly sync.de pictures"); },
            SummaryExport::Format::markdown, "\u201cWeekly sync.de.md\u201d wasn't saved. Not a directory."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Starts each case from an empty destination, so an obstacle from one case can't cause the
        // error of the next.
        fs::remove_all(destination);
        fs::create_directory(destination);
        chosen = destination / "Weekly sync.de.md";
        // Restores the picture that the case of the missing picture removes; otherwise the case
        // after it could fail for the wrong reason.
        write(store / "00070.00.jpg", "second picture");
        test.prepare();
        // A new exporter has no error from the previous case, so the message must come from this
        // save.
        HistoryExport fresh {[&](const QString&, const QString&) { return chosen; }, HistoryDates {"en_US", "UTC"}};

        fresh.saveSummary(page, test.format);

        EXPECT_EQ(fresh.saveError(), test.error);
        // Asks for a regular file and not mere existence, because in one case the chosen path is
        // itself a folder and remains.
        EXPECT_FALSE(fs::is_regular_file(*chosen));
    }
    // Nothing was written through the link into the folder it points to.
    EXPECT_EQ(names(store), (std::set<std::string> {"00005.00.jpg", "00070.00.jpg"}));
}

TEST_F(HistoryExportTest, AFullDiskLeavesNoPartOfAFile)
{
    {
        const FileSizeLimit limit(100000);
        // 10 << 20 is 10485760 bytes, far above the limit of 100000.
        page.shownSummary = std::string(10 << 20, 's');
        chosen = destination / "Weekly sync.txt";
        exporter.saveSummary(page, SummaryExport::Format::text);
        EXPECT_EQ(exporter.saveError(), "\u201cWeekly sync.txt\u201d wasn't saved. File too large.");

        // The second picture is larger than the disk takes: the first copy stays, the second goes.
        chosen = destination / "Weekly sync.de.md";
        // The summary now fits, so the only thing over the limit is the picture of 200000 bytes.
        page.shownSummary = "Short.";
        exporter.saveSummary(page, SummaryExport::Format::markdown);
    }
    EXPECT_EQ(exporter.saveError(), "\u201cWeekly sync.de.md\u201d wasn't saved. File too large.");
    // Neither the text file nor the Markdown file is there, not even in part.
    EXPECT_EQ(names(destination), std::set<std::string> {"Weekly sync.de pictures"});
    EXPECT_EQ(names(destination / "Weekly sync.de pictures"), std::set<std::string> {"00005.00.jpg"});
}

TEST_F(HistoryExportTest, PicturesWithoutAnAddressAreLeftOut)
{
    auto entry = BrevitorKit::Testing::minimalEntry(BrevitorKit::Testing::uuid("0A1B2C3D-0000-4000-8000-000000000001"));
    // Names with a path, an empty name, ".." and a name with a NUL byte are dropped. The flag has
    // no say: picture 1 has false and picture 6 has true, and both are kept. The length 3 is
    // needed because a plain literal would end at the NUL.
    entry.pictures = {{1, false, "00001.00.jpg"}, {2, false, "../../secret"}, {3, false, ""}, {4, false, ".."},
        {5, false, std::string("a\0b", 3)}, {6, true, "00006.00.jpg"}};
    const BrevitorKit::PictureStore pictureStore(store);

    // The test stores no picture for this entry, so the paths are worked out from the names alone.
    const auto shown = HistoryExport::pictures(entry, pictureStore);

    const fs::path entryFolder = store / "0A1B2C3D-0000-4000-8000-000000000001";
    EXPECT_EQ(shown,
        (std::vector<HistoryExport::Picture> {{1, entryFolder / "00001.00.jpg"}, {6, entryFolder / "00006.00.jpg"}}));
}

TEST_F(HistoryExportTest, ANulInATitleIsOfferedAsADash)
{
    // Seven characters: "Q3", the NUL and "plan". Without the length the title would be just "Q3".
    page.entry.title = std::string("Q3\0plan", 7);
    page.language.reset();
    // Cancelling is enough, since the name is offered before anything is written.
    chosen.reset();
    exporter.saveSummary(page, SummaryExport::Format::markdown);
    exporter.exportSubtitles(page, "[0:00] Hello.");
    EXPECT_EQ(
        offered, (decltype(offered) {{"Q3-plan.md", "Markdown (*.md)"}, {"Q3-plan.srt", "SubRip subtitles (*.srt)"}}));
}

TEST_F(HistoryExportTest, SubtitlesReadBackAsTheirCues)
{
    chosen = destination / "Weekly sync.de.srt";
    exporter.exportSubtitles(page, "[0:00] Speaker 1: Hello there.\n\n[0:05] Speaker 2: And welcome back.");

    // Stops here on failure, as the program below needs the saved file.
    ASSERT_EQ(exporter.saveError(), std::nullopt);
    EXPECT_EQ(offered, (decltype(offered) {{"Weekly sync.de.srt", "SubRip subtitles (*.srt)"}}));
    std::string output;
    // An independent parser reads the file back, so the test checks timing and not the exporter's
    // own formatting.
    ASSERT_EQ(BrevitorKit::Testing::runProgram(
                  {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name:packet=pts_time,duration_time", "-of",
                      "csv=p=0", chosen->string()},
                  [&](const char* bytes, std::size_t count) { output.append(bytes, count); }),
        0);
    // Each cue's start and length, then the stream's codec.
    double firstStart = -1, firstLength = 0, secondStart = -1, secondLength = 0;
    char codec[16] = {};
    // The width 15 leaves room for the terminating zero in the 16 bytes of `codec`. Fewer than
    // five converted fields means the output had another shape, which is then printed.
    ASSERT_EQ(std::sscanf(output.c_str(), "%lf,%lf\n%lf,%lf\n%15s", &firstStart, &firstLength, &secondStart,
                  &secondLength, codec),
        5)
        << output;
    EXPECT_EQ(std::string(codec), "subrip");
    EXPECT_DOUBLE_EQ(firstStart, 0);
    EXPECT_NEAR(firstLength, 3, 0.002); // 2 s and 1 s per 12 characters
    EXPECT_DOUBLE_EQ(secondStart, 5);
    // "And welcome back." has 17 characters, giving about 3.417 s. The speaker label isn't
    // counted, and the tolerance covers the whole milliseconds of SubRip times.
    EXPECT_NEAR(secondLength, 2 + 17.0 / 12, 0.002);
}
