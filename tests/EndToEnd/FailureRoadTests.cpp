// The roads through the built application where the user quits during work or a part fails:
// the window closed, the server's transcription or summary refused, a history file that is no
// history, no account key. Each is a short run of its own from launch to quit, and in every one
// Glanceway neither crashes nor hangs, and nothing of it is left running once it has ended.

#include "AppRun.h"
#include "FailureSupport.h"

#include "BrevitorKit/History/HistoryEntry.h"
#include "support/ChildProcess.h"
#include "support/RoadAnswers.h"
#include "support/SlideShow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Brevitor::EndToEnd;
using BrevitorKit::Testing::Playback;
using BrevitorKit::Testing::RecordedRequest;
using BrevitorKit::Testing::SlideShow;
using BrevitorKit::Testing::StandInReply;
namespace fs = std::filesystem;

// The main window, the recording pill and the quit alert all carry the application's name.
const std::string glanceway = "^Glanceway$";
const std::string picker = "^Choose What to Record$";
const std::string historyAlert = "^History Can't Be Opened$";

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One road: its own home, stand-in and slide show, Glanceway launched over them, and the checks
// every road ends with.
class RoadRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = missingServices()) GTEST_SKIP() << *missing;
        // The welcome was agreed to on an earlier launch: these roads start past it.
        home.writeSettings(R"({"acceptedAIDisclosure": 1})");
        started = std::chrono::steady_clock::now();
    }

    void TearDown() override
    {
        if (!app) return;
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        printFigure(std::string(test->test_suite_name()) + "." + test->name() + " wall time",
            std::to_string(int(seconds + 0.5)) + " s");
        if (!HasFailure()) return;
        screenshot("failed");
        std::cerr << "Glanceway's output:\n" << app->log() << "\n";
    }

    // Launches Glanceway and waits for its main window.
    void launch(AppRun::Options options = {})
    {
        app = std::make_unique<AppRun>(home, standIn, options);
        const auto window = User::waitForWindow(glanceway, 30s, [](std::uint32_t id) { return isMainWindow(id); });
        ASSERT_TRUE(window) << "no main window\n" << app->log();
        main = *window;
    }

    static bool isMainWindow(std::uint32_t window)
    {
        const auto shape = User::geometry(window);
        return shape && shape->width >= 600;
    }

    // The slide show on screen, where the main window leaves it room.
    void showSlides() { show = std::make_unique<SlideShow>(760, 380, 800, 450); }

    // From the main window's Summarize section: Return opens the picker, "Quarterly" filters it,
    // Return picks the slide show, and once the ready layout shows, Return starts. The pill
    // takes the main window's place.
    void startRecording()
    {
        ASSERT_TRUE(User::activate(main));
        User::key("Return");
        const auto choosing = User::waitForWindow(picker, 15s);
        ASSERT_TRUE(choosing) << "the picker did not open";
        ASSERT_TRUE(User::activate(*choosing));
        User::type("Quarterly");
        User::key("Return");
        ASSERT_TRUE(User::waitForNoWindow(picker, 15s));
        // The ready layout: the choice of a window has gone, the summary's format stays.
        std::string seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto lines = shownLines(main);
                seen = shownText(lines);
                return lineWith(lines, "Meeting minutes") && !lineWith(lines, "Choose a Window");
            },
            20s))
            << "no ready layout; the window shows:\n"
            << seen;
        ASSERT_TRUE(User::activate(main));
        User::key("Return");
        const auto shown = User::waitForWindow(glanceway, 15s, [](std::uint32_t id) { return !isMainWindow(id); });
        ASSERT_TRUE(shown) << "no recording pill";
        pill = *shown;
    }

    // Plays the spoken track and waits until the pill shows `seconds` recorded.
    void recordFor(int seconds)
    {
        playback = std::make_unique<Playback>(BrevitorKit::Testing::spokenTrack(seconds + 20));
        std::string seen;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto shown = pillSeconds(pill, &seen);
                return shown && *shown >= seconds;
            },
            std::chrono::seconds(seconds + 30)))
            << "the pill shows no time of " << seconds << " s; it reads:\n"
            << seen;
    }

    // The record hot key stops the recording; the main window comes back with the result.
    void stopRecording()
    {
        User::key("ctrl+alt+super+s");
        ASSERT_TRUE(User::waitForWindow(glanceway, 15s, [this](std::uint32_t id) { return id == main; }))
            << "the main window did not come back";
        playback.reset();
    }

    // Waits until the main window shows `words`.
    void waitForShown(const std::string& words, std::chrono::milliseconds bound = 60s)
    {
        std::string seen;
        ASSERT_TRUE(waitForLine(main, words, bound, &seen)) << "no \"" << words << "\"; the window shows:\n" << seen;
    }

    // Ctrl+Q on the main window; Glanceway ends with exit status 0 at once.
    void quitWithCtrlQ()
    {
        ASSERT_TRUE(User::activate(main));
        User::key("ctrl+q");
        ASSERT_NO_FATAL_FAILURE(endsCleanly());
    }

    // Glanceway has ended by itself with status 0, leaving no process of its own, no record of a
    // crash or a hang, and no frame folder.
    void endsCleanly()
    {
        const auto status = app->waitForExit(15s);
        ASSERT_TRUE(status) << "Glanceway did not end";
        EXPECT_EQ(*status, 0) << app->log();
        EXPECT_TRUE(app->leftProcesses().empty());
        EXPECT_TRUE(diagnosticRecords(home).empty()) << "a crash or a hang was recorded";
        const auto frames = home.frameFolders();
        std::string left;
        for (const auto& folder : frames) {
            left += folder.string() + "\n";
            std::error_code error;
            for (std::filesystem::recursive_directory_iterator item(folder, error), end; !error && item != end;
                 item.increment(error))
                left += "  " + item->path().string() + "\n";
        }
        EXPECT_TRUE(frames.empty()) << left;
    }

    std::vector<BrevitorKit::HistoryEntry> storedEntries() const
    {
        return home.openStore()->list(std::nullopt, std::nullopt, {});
    }

    AppHome home;
    StandIn standIn;
    std::unique_ptr<SlideShow> show;
    std::unique_ptr<Playback> playback;
    std::unique_ptr<AppRun> app;
    std::uint32_t main = 0;
    std::uint32_t pill = 0;
    std::chrono::steady_clock::time_point started;
};

// Quitting while recording asks first.
class QuitRoad : public RoadRun { };

TEST_F(QuitRoad, TheQuitShortcutAsksBeforeItThrowsARecordingAway)
{
    home.writeSettings(R"({"quitHotKey": "controlShiftQ"})");
    showSlides();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(2));

    // The alert is the one window of Glanceway's beside the pill. It has no name of its own (the
    // title bar shows the application's), so it is known by its class.
    const auto alert = [&] {
        std::optional<std::uint32_t> found;
        waitUntil(
            [&] {
                for (const auto id : windowsOfClass("^Glanceway$"))
                    if (id != pill && id != main) found = id;
                return found.has_value();
            },
            15s);
        return found;
    };
    const auto choose = [&](std::uint32_t window, const std::string& button) {
        std::string seen;
        const auto found = waitForLabel(window, button, 10s, &seen);
        ASSERT_TRUE(found) << "no button \"" << button << "\"; the alert shows:\n" << seen;
        User::click(window, found->middleX(), found->middleY());
    };

    User::key("ctrl+shift+q");
    auto asking = alert();
    ASSERT_TRUE(asking) << "no alert";
    std::string seen;
    EXPECT_TRUE(waitForLine(*asking, "Quit and lose this recording?", 10s, &seen)) << seen;
    screenshot("quit-asks");
    ASSERT_NO_FATAL_FAILURE(choose(*asking, "Keep Recording"));
    ASSERT_TRUE(waitUntil([&] { return windowsOfClass("^Glanceway$") == std::vector {pill}; }, 10s));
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

    User::key("ctrl+shift+q");
    asking = alert();
    ASSERT_TRUE(asking) << "no alert the second time";
    screenshot("quit-asks-again");
    ASSERT_NO_FATAL_FAILURE(choose(*asking, "Quit"));
    ASSERT_NO_FATAL_FAILURE(endsCleanly());

    // Nothing of the recording stays: no entry, no journal.
    EXPECT_TRUE(storedEntries().empty());
    EXPECT_FALSE(fs::exists(home.journalFile()));
    EXPECT_TRUE(standIn.requestsTo("/v1/complete").empty());
}

// A part fails while a recording runs or finishes.
class FailureRoad : public RoadRun { };

TEST_F(FailureRoad, TheWindowClosedMidwayStopsTheRecordingAndSavesItsEntry)
{
    showSlides();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    show->kill();
    ASSERT_TRUE(User::waitForWindow(glanceway, 15s, [this](std::uint32_t id) { return id == main; }))
        << "the main window did not come back";
    playback.reset();
    ASSERT_NO_FATAL_FAILURE(waitForShown("Stopped because the window closed or sharing ended."));
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 30s));
    screenshot("window-closed");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ());

    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, chaptersSummary());
    EXPECT_EQ(entries[0].title, firstChapterTitle());
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

TEST_F(FailureRoad, RefusedTranscriptionLeavesTheLiveTranscript)
{
    standIn.server.respond("POST", "/v1/transcribe", [](const RecordedRequest&) {
        return StandInReply::json(500, {{"error", "The transcriber is down."}});
    });
    showSlides();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(8));
    ASSERT_NO_FATAL_FAILURE(stopRecording());
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 60s)) << app->log();
    screenshot("transcription-refused");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ());

    EXPECT_FALSE(standIn.requestsTo("/v1/transcribe").empty());
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_FALSE(entries[0].transcript->empty());
    // None of the server's words: the live captions stand in for every piece.
    EXPECT_EQ(entries[0].transcript->find(Brevitor::Testing::serverWords(0)), std::string::npos);
    EXPECT_EQ(entries[0].summary, chaptersSummary());
}

TEST_F(FailureRoad, AFailedSummaryIsWrittenOnTryAgain)
{
    // Every completion fails until the user asks again; the backend's own retries fail too.
    auto refusing = std::make_shared<std::atomic<bool>>(true);
    const std::string summary = chaptersSummary();
    standIn.server.respond("POST", "/v1/complete", [refusing, summary](const RecordedRequest&) {
        if (*refusing) return StandInReply::json(500, {{"error", {{"message", "The writer is out of ink."}}}});
        return StandInReply::json(200, {{"text", summary}});
    });
    showSlides();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    ASSERT_NO_FATAL_FAILURE(stopRecording());
    ASSERT_NO_FATAL_FAILURE(waitForShown("The summary couldn't be written:"));
    std::string seen;
    const auto tryAgain = waitForLabel(main, "Try Again", 10s, &seen);
    ASSERT_TRUE(tryAgain) << "no Try Again; the window shows:\n" << seen;
    screenshot("summary-failed");
    const auto refused = standIn.requestsTo("/v1/complete").size();
    EXPECT_GE(refused, 1u);
    EXPECT_EQ(home.storedEntryCount(), 0);

    *refusing = false;
    User::click(main, tryAgain->middleX(), tryAgain->middleY());
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount() == 1; }, 60s)) << app->log();
    ASSERT_NO_FATAL_FAILURE(waitForShown("New Summary"));
    screenshot("summary-written-again");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ());

    EXPECT_EQ(standIn.requestsTo("/v1/complete").size(), refused + 1);
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].summary, summary);
    EXPECT_EQ(entries[0].title, firstChapterTitle());
}

TEST_F(FailureRoad, AHistoryFileOfGarbageKeepsTheRecordingForALaterLaunch)
{
    fs::create_directories(home.historyFolder());
    fs::permissions(home.historyFolder(), fs::perms::owner_all, fs::perm_options::replace);
    std::string garbage = "This is no history store.\n";
    std::mt19937 noise(65);
    for (int i = 0; i < 8192; ++i)
        garbage += char(noise() & 0xff);
    std::ofstream(home.storeFile(), std::ios::binary) << garbage;

    showSlides();
    ASSERT_NO_FATAL_FAILURE(launch());
    const auto alert = User::waitForWindow(historyAlert, 15s);
    ASSERT_TRUE(alert) << "no alert about the history";
    screenshot("history-cannot-open");
    ASSERT_TRUE(User::activate(*alert));
    User::key("Return");
    ASSERT_TRUE(User::waitForNoWindow(historyAlert, 10s));

    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(3));
    ASSERT_NO_FATAL_FAILURE(stopRecording());
    ASSERT_NO_FATAL_FAILURE(waitForShown(" recorded"));
    // The history lists the entry while Glanceway runs.
    ASSERT_TRUE(User::activate(main));
    User::key("shift+ctrl+y");
    std::string seen;
    EXPECT_TRUE(waitForReading(main, 15s, &seen,
        [](const auto& lines) {
            return !lineWith(lines, " recorded") ? lineWith(lines, firstChapterTitle()) : std::nullopt;
        }))
        << "History does not list the entry; the window shows:\n"
        << seen;
    screenshot("history-in-memory");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ());

    // The file is left as it was, and the journal stays for a later launch to recover.
    EXPECT_EQ(readBytes(home.storeFile()), garbage);
    const auto journal = journalRecording(home);
    ASSERT_TRUE(journal) << "no journal after the quit";
    EXPECT_FALSE(journal->segments.empty());
}

TEST_F(FailureRoad, WithoutAnAccountKeyNothingReachesTheServer)
{
    showSlides();
    AppRun::Options withoutKey;
    withoutKey.licenseKey = false;
    ASSERT_NO_FATAL_FAILURE(launch(withoutKey));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_NO_FATAL_FAILURE(recordFor(8));
    ASSERT_NO_FATAL_FAILURE(stopRecording());
    ASSERT_NO_FATAL_FAILURE(waitForShown("Glanceway hasn't finished setting up your account"));
    screenshot("no-account-key");
    ASSERT_NO_FATAL_FAILURE(quitWithCtrlQ());

    EXPECT_EQ(standIn.server.requestCount(), 0u);
    // The transcript heard on the device is kept alone as the application quits.
    const auto entries = storedEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].title.ends_with(" (no summary)")) << entries[0].title;
    EXPECT_TRUE(entries[0].summary.empty());
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_FALSE(fs::exists(home.journalFile()));
}

} // namespace
