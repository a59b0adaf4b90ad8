/*
 * Checks the journal that keeps a running recording on disk so that a later launch can recover it.
 * Saving replaces the one file in the folder, taking reads it and leaves it there, and clearing
 * removes it once it is no longer needed. The tests separate content that can never be used, which
 * take deletes, from a file that cannot be read at the moment, which must stay. Others put links,
 * pipes, directories and leftover temporary files in the way. The last test turns a recovered
 * recording into a history entry.
 */
#include "support/FileContents.h"
#include "support/TemporaryFolder.h"

#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/History/RecoveryJournal.h"

#include <gmock/gmock.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <limits>

using namespace BrevitorKit;
using namespace BrevitorKit::Testing;
using BrevitorKit::Testing::fileBytes;

namespace {

// Segment n runs from 2n to 2n + 1.5, so segment 1 is 2 to 3.5, and the odd ones carry "B" in
// their optional field. The fractions used are exact in binary, so values can be compared for
// equality after a trip through JSON.
RecoveredRecording recording(std::size_t segments = 2, std::string source = "Terminal")
{
    RecoveredRecording result{Date(700000000.25), std::move(source), 12.5, {}};
    for (std::size_t index = 0; index < segments; ++index)
        result.segments.push_back({static_cast<double>(index) * 2, static_cast<double>(index) * 2 + 1.5,
                                   "Segment " + std::to_string(index), index % 2 ? std::optional<std::string>("B") : std::nullopt});
    return result;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and can be
// read straight after.
void write(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// Takes every file descriptor the process may open while it lives, as a process that has run
// out of them.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        struct rlimit low = saved_;
        // At most 256 descriptors keeps the filling loop short and within the reserved vector.
        // Just the soft limit is lowered, which lets the destructor raise it again without
        // privileges.
        low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 256);
        ::setrlimit(RLIMIT_NOFILE, &low);
        taken_.reserve(256);
        const int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first < 0) return;
        taken_.push_back(first);
        // Each copy takes the lowest free number, so gaps are filled too; the loop ends when the
        // system refuses another.
        for (int copy; (copy = ::fcntl(first, F_DUPFD_CLOEXEC, 0)) >= 0;)
            taken_.push_back(copy);
    }
    ~DescriptorsTaken()
    {
        for (const int descriptor : taken_)
            ::close(descriptor);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    // A copy would close the same descriptors a second time, by then perhaps in use for something
    // else.
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

private:
    struct rlimit saved_ {};
    std::vector<int> taken_;
};

// The folder is declared before the journal because members are initialized in that order and the
// journal is built from the folder's path.
class RecoveryJournalTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    RecoveryJournal journal{folder.path()};
};

} // namespace

TEST_F(RecoveryJournalTest, TheFileSitsInTheFolderAndNothingIsTouchedAtFirst)
{
    EXPECT_EQ(journal.url(), folder / "recording-in-progress.json");
    // Building a journal creates no file, and both take and clear accept that there is none.
    EXPECT_FALSE(std::filesystem::exists(journal.url()));
    EXPECT_EQ(journal.take(), std::nullopt);
    journal.clear();
}

TEST_F(RecoveryJournalTest, ASavedJournalIsTakenUntilCleared)
{
    const auto saved = recording();
    journal.save(saved);
    struct stat status {};
    ASSERT_EQ(::stat(journal.url().c_str(), &status), 0);
    // The mask leaves the permission bits: the owner may read and write, and nobody else has
    // access.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const auto json = nlohmann::json::parse(fileBytes(journal.url()));
    EXPECT_EQ(json["startedAt"], 700000000.25);
    // Segment 0 has no value in its optional field, and the key is then left out rather than
    // written as null.
    EXPECT_EQ(json["segments"][0], (nlohmann::json{{"start", 0.0}, {"end", 1.5}, {"text", "Segment 0"}}));

    // Handed out and kept until the history holds its entry.
    EXPECT_EQ(journal.take(), saved);
    EXPECT_EQ(journal.take(), saved);
    journal.clear();
    EXPECT_EQ(journal.take(), std::nullopt);
    // Only the journal itself is ever in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
}

TEST_F(RecoveryJournalTest, NothingIsWrittenWithoutSegmentsOrWithANumberThatIsNotFinite)
{
    const auto earlier = recording(3);
    // Three segments, where the refused recordings have none or two, so a file overwritten by one
    // of them would show.
    journal.save(earlier);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<RecoveredRecording> refused = {recording(0), recording(), recording(), recording(), recording()};
    refused[1].seconds = inf;
    refused[2].seconds = nan;
    refused[3].segments[1].end = inf;
    refused[4].startedAt = Date(-inf);
    for (const auto& bad : refused) {
        // Save does not throw for these; it returns and leaves the earlier journal as it was.
        journal.save(bad);
        EXPECT_EQ(journal.take(), earlier);
    }
    // The conversion to JSON does throw for a number that is not finite, so it is save that keeps
    // this from its caller.
    EXPECT_THROW(nlohmann::json json = refused[3], EncodingError);
    // A refused save leaves no temporary file beside the journal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(RecoveryJournalTest, SavingMakesAMissingFolderOwnerOnly)
{
    // Neither a nor b exists yet, so save has to create more than one level.
    const RecoveryJournal nested(folder / "a" / "b");
    nested.save(recording());
    struct stat status {};
    ASSERT_EQ(::stat((folder / "a" / "b").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(nested.take(), recording());
}

TEST_F(RecoveryJournalTest, AJournalThatCannotBeUsedIsRemoved)
{
    const auto valid = nlohmann::json(recording());
    // Besides broken text this holds valid JSON of the wrong shape, and an object with the right
    // keys but no segments, which leaves nothing to recover.
    std::vector<std::string> unusable = {"", "not json", "{\"startedAt\": 1", "[1, 2]", "null",
                                         "{\"foreign\": true}", "{\"startedAt\":1,\"sourceName\":\"x\",\"seconds\":1,\"segments\":[]}",
                                         "\xff\xfe{}"};
    for (const char* key : {"startedAt", "sourceName", "seconds", "segments"}) {
        auto lacking = valid;
        lacking.erase(key);
        unusable.push_back(lacking.dump());
    }
    auto badSegment = valid;
    badSegment["segments"][0].erase("text");
    unusable.push_back(badSegment.dump());
    auto wrongType = valid;
    // A number written as a string is not converted; the journal counts as unusable.
    wrongType["seconds"] = "12";
    unusable.push_back(wrongType.dump());
    const auto whole = valid.dump();
    // Half of a valid journal, as a write that broke off would leave it.
    unusable.push_back(whole.substr(0, whole.size() / 2));

    for (const auto& bytes : unusable) {
        write(journal.url(), bytes);
        EXPECT_EQ(journal.take(), std::nullopt) << bytes;
        // The file must be gone as well, or each later launch would meet the same useless content.
        EXPECT_FALSE(std::filesystem::exists(journal.url())) << bytes;
    }
    // Keys it does not know are ignored.
    auto extra = valid;
    extra["version"] = 9;
    write(journal.url(), extra.dump());
    EXPECT_EQ(journal.take(), recording());
}

TEST_F(RecoveryJournalTest, AJournalThatCannotBeReadNowStaysForALaterLaunch)
{
    struct Case {
        const char* name;
        std::function<std::optional<RecoveredRecording>()> take;
    };
    const std::vector<Case> cases = {
        {"out of file descriptors",
            [&] {
                // Lives until the result of take has been computed, so the descriptors are missing
                // for the whole call and free again before the checks.
                const DescriptorsTaken exhausted;
                return journal.take();
            }},
        {"no permission",
            [&]() -> std::optional<RecoveredRecording> {
                // Root reads a file of mode 000 all the same.
                if (::geteuid() == 0) return std::nullopt;
                std::filesystem::permissions(journal.url(), std::filesystem::perms::none);
                auto taken = journal.take();
                // The permissions are restored before returning, since the checks below read the
                // same file once more.
                std::filesystem::permissions(
                    journal.url(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
                return taken;
            }},
    };
    for (const auto& [name, take] : cases) {
        SCOPED_TRACE(name);
        journal.save(recording(3));
        EXPECT_EQ(take(), std::nullopt);
        // Failing to open the file says nothing about its content, so it must not be deleted like
        // an unusable one.
        EXPECT_TRUE(std::filesystem::exists(journal.url()));
        EXPECT_EQ(journal.take(), recording(3)) << "whole at the next launch";
        journal.clear();
    }
}

TEST_F(RecoveryJournalTest, SpecialFilesAreNeitherFollowedNorWaitedOn)
{
    // The target is a valid journal, so following the link would return a recording. Take has to
    // return nothing, remove the link and leave the target.
    write(folder / "elsewhere.json", nlohmann::json(recording()).dump());
    std::filesystem::create_symlink(folder / "elsewhere.json", journal.url());
    EXPECT_EQ(journal.take(), std::nullopt);
    EXPECT_FALSE(std::filesystem::is_symlink(journal.url()));
    EXPECT_TRUE(std::filesystem::exists(folder / "elsewhere.json"));

    // Opening a pipe for reading normally blocks until a writer appears, and none does here; a
    // take that waited would hang the test.
    ASSERT_EQ(::mkfifo(journal.url().c_str(), 0600), 0);
    EXPECT_EQ(journal.take(), std::nullopt);
    // symlink_status looks at the name itself, so a link left with a missing target would not pass
    // for an absent file.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(journal.url())));

    // A directory under the journal's name is different: take and clear both leave it in place.
    std::filesystem::create_directory(journal.url());
    EXPECT_EQ(journal.take(), std::nullopt);
    journal.clear();
    EXPECT_TRUE(std::filesystem::is_directory(journal.url()));
    // Saving over a directory fails quietly and leaves no temporary file.
    journal.save(recording());
    // The two entries are elsewhere.json and the directory.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 2);
}

TEST_F(RecoveryJournalTest, TakingRemovesTheTemporaryFilesOfAKilledSave)
{
    // A temporary name is the journal's name with a dot in front and a suffix of six letters or
    // digits. The names below miss this by a suffix of five or seven, a dash, or the leading dot.
    const auto leftover = folder / ".recording-in-progress.json.aB3xY9";
    write(leftover, "{\"startedAt\": 1, \"sour");
    journal.save(recording());
    // Names a save could not have made, and a link of its name, stay; no link is followed.
    const std::vector<std::string> others = {".recording-in-progress.json.aB3xY", ".recording-in-progress.json.aB3xY9z",
                                             ".recording-in-progress.json.aB-xY9", "recording-in-progress.json.aB3xY9",
                                             "History.store"};
    for (const auto& name : others) write(folder / name, "keep");
    write(folder / "target", "keep");
    // Link00 fits the pattern of six, so it is being a link that saves it from removal.
    const auto link = folder / ".recording-in-progress.json.Link00";
    std::filesystem::create_symlink(folder / "target", link);

    EXPECT_EQ(journal.take(), recording());
    EXPECT_FALSE(std::filesystem::exists(leftover));
    for (const auto& name : others)
        EXPECT_EQ(fileBytes(folder / name), "keep") << name;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(fileBytes(folder / "target"), "keep");
    // Also when there is no journal to take.
    write(leftover, "");
    // With the journal cleared, take has nothing to return but must still sweep the folder.
    journal.clear();
    EXPECT_EQ(journal.take(), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(leftover));
}

TEST(RecoveredRecording, HistoryEntryStandsForTheInterruptedRecording)
{
    const auto recovered = recording();
    const auto entry = recovered.historyEntry();
    EXPECT_EQ(entry.source, HistorySource::recording("Terminal"));
    EXPECT_EQ(entry.title, "Terminal (recovered, no summary)");
    EXPECT_EQ(entry.createdAt, recovered.startedAt);
    EXPECT_EQ(entry.style, SummaryStyle::chapters);
    EXPECT_EQ(entry.summary, "");
    EXPECT_EQ(entry.backend, "proxy");
    EXPECT_EQ(entry.route, "cloud");
    EXPECT_EQ(entry.seconds, 12.5);
    Transcript transcript;
    // The expected text is built from the same segments, so the test follows the format of
    // timestampedText instead of repeating it.
    transcript.segments = recovered.segments;
    EXPECT_EQ(entry.transcript, transcript.timestampedText());
    EXPECT_FALSE(entry.document || entry.minutes);
    EXPECT_TRUE(entry.questions.empty() && entry.translations.empty() && entry.pictures.empty() && entry.speakerNames.empty());
    // Each call makes a new id, so a caller that needs one entry must keep the result and not call
    // again.
    EXPECT_NE(recovered.historyEntry().id, entry.id);
    // An empty source name gets no substitute, and the title then begins with the space.
    EXPECT_EQ(recording(1, "").historyEntry().title, " (recovered, no summary)");
}
