// The roads through the built application where the user quits during work or a part fails:
// the window closed, the server's transcription or summary refused, a history file that is no
// history, no account key. Each is a short run of its own from launch to quit, and in every one
// Glanceway neither crashes nor hangs, and nothing of it is left running once it has ended.

#include "ScreenReading.h"
#include "RoadSteps.h"

#include "BrevitorKit/History/HistoryEntry.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace Brevitor::EndToEnd;
using BrevitorKit::Testing::Playback;
using BrevitorKit::Testing::RecordedRequest;
using BrevitorKit::Testing::StandInReply;
namespace fs = std::filesystem;

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The steps of the main road, and what these shorter roads add: the welcome agreed to on an
// earlier launch, a recording of a few seconds of speech, and the checks every road ends with.
class FailureSteps : public RoadSteps {
protected:
    void SetUp() override
    {
        RoadSteps::SetUp();
        if (IsSkipped()) return;
        home.writeSettings(R"({"acceptedAIDisclosure": 1})");
        started = std::chrono::steady_clock::now();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
            printFigure(std::string(test->test_suite_name()) + "." + test->name(),
                secondsText(std::chrono::steady_clock::now() - started));
            if (HasFailure()) screenshot(road + "-failed");
        }
        RoadSteps::TearDown();
    }

    // Launch, pick the slide show, start: the pill shows while the speech plays.
    void recordSlides(AppRun::Options options = {})
    {
        showSlides();
        ASSERT_NO_FATAL_FAILURE(launch(std::move(options)));
        ASSERT_NO_FATAL_FAILURE(pickSlideShow());
        playback = std::make_unique<Playback>(BrevitorKit::Testing::spokenTrack(40));
        ASSERT_NO_FATAL_FAILURE(startRecording());
    }

    // Waits until the pill shows `seconds` recorded.
    void recordFor(int seconds)
    {
        std::string seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto shown = pillSeconds(pill, &seen);
                return shown && *shown >= seconds;
            },
            std::chrono::seconds(seconds + 20)))
            << "the pill shows no time of " << seconds << " s; it reads:\n"
            << seen;
    }

    // A click on the pill's stop button; the main window comes back with the finishing view.
    void stop()
    {
        const auto button = pillStopButton(pill);
        ASSERT_TRUE(button) << "no stop button on the pill";
        User::click(pill, button->middleX(), button->middleY());
        ASSERT_NO_FATAL_FAILURE(mainWindowBack());
    }

    void mainWindowBack()
    {
        const auto back = User::waitForMainWindow(15s);
        ASSERT_TRUE(back) << "the main window did not come back";
        window = *back;
        playback.reset();
    }

    // Waits until the main window shows `words`.
    void waitForShown(const std::string& words, std::chrono::milliseconds bound = 60s)
    {
        std::string seen;
        ASSERT_TRUE(waitForLine(window, words, bound, &seen)) << "no \"" << words << "\"; the window shows:\n" << seen;
    }

    // Once Glanceway has ended: no record of a crash or a hang, and no frame folder.
    void leftNothingRunning()
    {
        EXPECT_TRUE(fs::is_directory(diagnosticsFolder(home)));
        EXPECT_TRUE(diagnosticRecords(home).empty()) << "a crash or a hang was recorded";
        EXPECT_TRUE(home.frameFolders().empty());
    }

    // Ctrl+Q with nothing under way: status 0, no process left, nothing else left.
    void quit()
    {
        ASSERT_NO_FATAL_FAILURE(quitAtOnce());
        leftNothingRunning();
    }

    std::vector<BrevitorKit::HistoryEntry> storedEntries() const
    {
        return home.openStore()->list(std::nullopt, std::nullopt, {});
    }

    std::unique_ptr<Playback> playback;
    std::chrono::steady_clock::time_point started;
};

using QuitRoad = FailureSteps;

TEST_F(QuitRoad, TheQuitShortcutAsksBeforeItThrowsARecordingAway)
{
    road = "quit";
    home.writeSettings(R"({"quitHotKey": "controlShiftQ"})");
    ASSERT_NO_FATAL_FAILURE(recordSlides());
    ASSERT_NO_FATAL_FAILURE(recordFor(2));

    // The alert is the one window of Glanceway's beside the pill. It has no name of its own (the
    // window manager's title bar shows the application's), so it is known by its class.
    const auto alert = [&] {
        std::optional<std::uint32_t> found;
        waitUntil(
            [&] {
                for (const auto id : windowsOfClass("^Glanceway$"))
                    if (id != pill && id != window) found = id;
                return found.has_value();
            },
            15s);
        return found;
    };
    const auto choose = [&](std::uint32_t asking, const std::string& button) {
        std::string seen;
        const auto found = waitForLabel(asking, button, 10s, &seen);
        ASSERT_TRUE(found) << "no button \"" << button << "\"; the alert shows:\n" << seen;
        User::click(asking, found->middleX(), found->middleY());
    };

    User::key("ctrl+shift+q");
    auto asking = alert();
    ASSERT_TRUE(asking) << "the quit shortcut asked nothing";
    std::string seen;
    EXPECT_TRUE(waitForLine(*asking, "Quit and lose this recording?", 10s, &seen)) << seen;
    screenshot("quit-asks");
    // It takes the keyboard's focus from the recorded window, so Escape or Return answer it.
    EXPECT_TRUE(waitUntil([&] { return User::activeWindow() == asking; }, 5s));
    ASSERT_NO_FATAL_FAILURE(choose(*asking, "Keep Recording"));
    ASSERT_TRUE(waitUntil([&] { return windowsOfClass("^Glanceway$") == std::vector {pill}; }, 10s))
        << "the alert stayed";
    EXPECT_TRUE(app->running());

    // The recording goes on: the pill's time still moves.
    const auto before = pillSeconds(pill, &seen);
    ASSERT_TRUE(before) << seen;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto now = pillSeconds(pill, &seen);
            return now && *now >= *before + 2;
        },
        15s))
        << "the pill's time stays at " << *before << " s; it reads:\n"
        << seen;
    screenshot("quit-kept-recording");
    // Long enough for the journal to keep the captions so far, which the quit must take away.
    EXPECT_TRUE(waitUntil([&] { return fs::exists(home.journalFile()); }, 30s)) << "no journal while recording";

    User::key("ctrl+shift+q");
    asking = alert();
    ASSERT_TRUE(asking) << "the quit shortcut asked nothing the second time";
    screenshot("quit-asks-again");
    ASSERT_NO_FATAL_FAILURE(choose(*asking, "Quit"));
    const auto status = app->waitForExit(15s);
    ASSERT_TRUE(status) << "Glanceway did not quit";
    EXPECT_EQ(*status, 0) << app->log();
    EXPECT_TRUE(waitUntil([&] { return app->leftProcesses().empty(); }, 5s)) << "a child of Glanceway is left";
    leftNothingRunning();

    // Nothing of the recording stays: no entry, no journal, no summary asked for.
    EXPECT_TRUE(storedEntries().empty());
    EXPECT_FALSE(fs::exists(home.journalFile()));
    EXPECT_TRUE(standIn.requestsTo("/v1/complete").empty());
}

using FailureRoad = FailureSteps;

TEST_F(FailureRoad, TheWindowClosedMidwayStopsTheRecordingAndSavesItsEntry)
{
    road = "window-closed";
    ASSERT_NO_FATAL_FAILURE(recordSlides());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    slides->kill();
    ASSERT_NO_FATAL_FAILURE(mainWindowBack());
    ASSERT_NO_FATAL_FAILURE(waitForShown("Stopped because the window closed or sharing ended."));
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 30s)) << app->log();
    screenshot("window-closed");
    ASSERT_NO_FATAL_FAILURE(quit());

    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(standIn.summaries().size(), 1u);
    EXPECT_EQ(entries[0].summary, standIn.summaries()[0]);
    EXPECT_EQ(entries[0].title, firstChapterTitle(standIn.summaries()[0]));
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

TEST_F(FailureRoad, RefusedTranscriptionLeavesTheLiveTranscript)
{
    road = "transcription-refused";
    standIn.server.respond("POST", "/v1/transcribe", [](const RecordedRequest&) {
        return StandInReply::json(500, {{"error", "The transcriber is down."}});
    });
    ASSERT_NO_FATAL_FAILURE(recordSlides());
    ASSERT_NO_FATAL_FAILURE(recordFor(8));
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 60s)) << app->log();
    screenshot("transcription-refused");
    ASSERT_NO_FATAL_FAILURE(quit());

    EXPECT_FALSE(standIn.requestsTo("/v1/transcribe").empty());
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_FALSE(entries[0].transcript->empty());
    // None of the server's words: the live captions stand in for every piece.
    EXPECT_EQ(entries[0].transcript->find("Server words"), std::string::npos) << *entries[0].transcript;
    ASSERT_EQ(standIn.summaries().size(), 1u);
    EXPECT_EQ(entries[0].summary, standIn.summaries()[0]);
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

TEST_F(FailureRoad, AFailedSummaryIsWrittenOnTryAgain)
{
    road = "summary-failed";
    // Every completion fails until the user asks again, the backend's own retries too.
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    const auto written = std::make_shared<std::atomic<int>>(0);
    standIn.server.respond("POST", "/v1/complete", [refusing, written](const RecordedRequest&) {
        if (*refusing) return StandInReply::json(500, {{"error", {{"message", "The writer is out of ink."}}}});
        ++*written;
        return StandInReply::json(200, {{"text", chaptersSummary("")}});
    });
    ASSERT_NO_FATAL_FAILURE(recordSlides());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(waitForShown("The summary couldn't be written: The writer is out of ink."));
    std::string seen;
    const auto tryAgain = waitForLabel(window, "Try Again", 10s, &seen);
    ASSERT_TRUE(tryAgain) << "no Try Again; the window shows:\n" << seen;
    screenshot("summary-failed");
    const auto refused = standIn.requestsTo("/v1/complete").size();
    EXPECT_GE(refused, 1u);
    // Nothing is stored yet; the journal keeps the transcript meanwhile.
    EXPECT_EQ(home.storedEntryCount(), 0);
    EXPECT_TRUE(fs::exists(home.journalFile()));

    *refusing = false;
    User::click(window, tryAgain->middleX(), tryAgain->middleY());
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 60s)) << app->log();
    ASSERT_NO_FATAL_FAILURE(waitForShown("what the slide said"));
    screenshot("summary-failed-written-again");
    ASSERT_NO_FATAL_FAILURE(quit());

    EXPECT_EQ(*written, 1);
    EXPECT_EQ(standIn.requestsTo("/v1/complete").size(), refused + 1);
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, chaptersSummary(""));
    EXPECT_EQ(entries[0].title, firstChapterTitle(chaptersSummary("")));
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

TEST_F(FailureRoad, AHistoryFileOfGarbageKeepsTheRecordingForALaterLaunch)
{
    road = "history-garbage";
    fs::create_directories(home.historyFolder());
    fs::permissions(home.historyFolder(), fs::perms::owner_all, fs::perm_options::replace);
    std::string garbage = "This is no history store.\n";
    std::mt19937 noise(65);
    for (int i = 0; i < 8192; ++i)
        garbage += char(noise() & 0xff);
    std::ofstream(home.storeFile(), std::ios::binary) << garbage;

    // The alert comes over the main window at once and keeps the focus.
    showSlides();
    app = std::make_unique<AppRun>(home, standIn);
    const auto main = User::waitForMainWindow(20s);
    ASSERT_TRUE(main) << "no main window; the log:\n" << app->log();
    window = *main;
    const auto alert = User::waitForWindow("^History Can't Be Opened$", 15s);
    ASSERT_TRUE(alert) << "no alert about the history";
    std::string seen;
    EXPECT_TRUE(waitForLine(*alert, "won't be kept after you quit", 10s, &seen)) << seen;
    screenshot("history-garbage-alert");
    ASSERT_TRUE(User::activate(*alert));
    User::key("Return");
    ASSERT_TRUE(User::waitForNoWindow("^History Can't Be Opened$", 10s));

    ASSERT_NO_FATAL_FAILURE(pickSlideShow());
    playback = std::make_unique<Playback>(BrevitorKit::Testing::spokenTrack(40));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(waitForShown(" recorded"));
    // The history lists the entry while Glanceway runs.
    ASSERT_TRUE(User::activate(window));
    User::key("shift+ctrl+y");
    const auto title = firstChapterTitle(standIn.summaries().at(0));
    EXPECT_TRUE(waitForReading(window, 15s, &seen,
        [&](const auto& lines) { return !lineWith(lines, " recorded") ? lineWith(lines, title) : std::nullopt; }))
        << "History does not list the entry; the window shows:\n"
        << seen;
    screenshot("history-garbage-listed");
    ASSERT_NO_FATAL_FAILURE(quit());

    // The file is left as it was, and the journal stays for a later launch to recover.
    EXPECT_EQ(readBytes(home.storeFile()), garbage);
    const auto journal = home.readJournal();
    ASSERT_TRUE(journal) << "no journal after the quit";
    EXPECT_FALSE(journal->segments.empty());
}

TEST_F(FailureRoad, WithoutAnAccountKeyNothingReachesTheServer)
{
    road = "no-account-key";
    AppRun::Options withoutKey;
    withoutKey.licenseKey = false;
    ASSERT_NO_FATAL_FAILURE(recordSlides(withoutKey));
    ASSERT_NO_FATAL_FAILURE(recordFor(8));
    ASSERT_NO_FATAL_FAILURE(stop());
    ASSERT_NO_FATAL_FAILURE(waitForShown("Glanceway hasn't finished setting up your account, so it can't summarize."));
    screenshot("no-account-key");
    // The transcript heard on the device is kept alone as Glanceway quits.
    ASSERT_NO_FATAL_FAILURE(quit());

    EXPECT_EQ(standIn.server.requestCount(), 0u);
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "A window (no summary)");
    EXPECT_TRUE(entries[0].summary.empty());
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

} // namespace
