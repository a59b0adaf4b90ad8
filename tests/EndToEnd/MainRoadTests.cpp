// The main road through the built application, driven as a user drives it: a recording of the
// slide show's window from the welcome to its entry in History, what it leaves on disk, the
// entry after a restart, and a recording killed mid-way.
#include "RoadSteps.h"

#include "BrevitorKit/Input/Transcript.h"
#include "support/FileConditions.h"
#include "support/RoadAnswers.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <thread>

using namespace Brevitor::EndToEnd;
using BrevitorKit::Testing::modeOf;
using BrevitorKit::Testing::Playback;
using BrevitorKit::Testing::SlideShow;
using BrevitorKit::Testing::spokenTrack;

namespace fs = std::filesystem;

namespace {

bool holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string mebibytes(std::optional<long> kibibytes)
{
    return kibibytes ? std::to_string(*kibibytes / 1024) + " MiB" : std::string("(gone)");
}

// The transcript the stand-in's answers make: its segments of every piece, in time order.
BrevitorKit::Transcript standInTranscript(const StandIn& standIn)
{
    BrevitorKit::Transcript transcript;
    for (const auto& request : standIn.requestsTo("/v1/transcribe"))
        for (const auto& segment : Brevitor::Testing::transcribedSegments(request))
            transcript.segments.push_back({segment["start"], segment["end"], segment["text"], std::nullopt});
    std::ranges::stable_sort(transcript.segments, {}, &BrevitorKit::Transcript::Segment::start);
    return transcript;
}

// Whether the window shows the first word of a slide's title.
bool showsASlideTitle(std::uint32_t window)
{
    const auto text = User::textOf(window);
    return std::ranges::any_of(SlideShow::slides(),
        [&](const auto& slide) { return holds(text, slide.title.substr(0, slide.title.find(' '))); });
}

using MainRoad = RoadSteps;

TEST_F(MainRoad, ARecordingOfAWindowIsSummarizedKeptInHistoryAndFoundAgainAfterARestart)
{
    // The summary comes a moment late, so the finishing view can be seen.
    standIn.completionDelayMilliseconds = 3000;
    showSlides();
    const auto roadStarted = std::chrono::steady_clock::now();

    // 1. Launch: the welcome, accepted with Return.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(User::waitForWord(window, "Welcome"));
    screenshot("road-welcome");
    ASSERT_NO_FATAL_FAILURE(acceptWelcome());
    ASSERT_TRUE(User::waitForWord(window, "watching"));
    screenshot("road-summarize");

    // 2. Summarize: the picker, "Quarterly", the ready layout with the slides' preview.
    ASSERT_NO_FATAL_FAILURE(pickSlideShow());
    EXPECT_TRUE(waitUntil([&] { return showsASlideTitle(window); }, 10s))
        << "no preview of the slides: " << User::textOf(window);
    screenshot("road-ready");

    // 3. Return starts: the pill replaces the main window and shows a caption.
    Playback playback(spokenTrack(30));
    ASSERT_NO_FATAL_FAILURE(startRecording());
    ASSERT_TRUE(waitUntil([&] { return fs::exists(home.journalFile()); }, 20s)) << "no journal; the log:\n"
                                                                                << app->log();
    // A caption: words the pill reads out under its bar.
    EXPECT_TRUE(waitUntil([&] { return std::ranges::count_if(User::textOf(pill), ::isalpha) >= 3; }, 15s))
        << "the pill shows no caption: " << User::textOf(pill);
    // About 20 s: the one wait of the road that is not on a condition, the recording itself.
    std::this_thread::sleep_until(recordingStarted + 20s);
    screenshot("road-recording");
    printFigure("peak resident memory after the 20 s recording", mebibytes(app->peakResidentKiB()));

    // 4. The pill's stop button: the finishing view, then the result and its tabs.
    ASSERT_NO_FATAL_FAILURE(clickStop());
    const auto stopped = std::chrono::steady_clock::now();
    const auto finishing = User::waitForMainWindow(10s);
    ASSERT_TRUE(finishing) << "no finishing view";
    window = *finishing;
    EXPECT_TRUE(User::waitForWord(window, "summary", 10s));
    screenshot("road-finishing");
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount().value_or(0) == 1; }, 60s)) << app->log();
    printFigure("finishing after the stop (the stand-in holds the summary 3 s)",
        secondsText(std::chrono::steady_clock::now() - stopped));
    printFigure("peak resident memory after the finishing", mebibytes(app->peakResidentKiB()));
    ASSERT_TRUE(User::activate(window));
    ASSERT_TRUE(User::waitForWord(window, "recorded", 20s)) << User::textOf(window);
    ASSERT_EQ(standIn.summaries().size(), 1u);
    const auto firstTitle = firstChapterTitle(standIn.summaries()[0]);
    EXPECT_TRUE(User::findWord(window, firstTitle.substr(firstTitle.rfind(' ') + 1)))
        << "no chapters: " << User::textOf(window);
    screenshot("road-summary");
    ASSERT_TRUE(User::clickWord(window, "Transcript"));
    EXPECT_TRUE(User::waitForWord(window, "Server", 10s)) << User::textOf(window);
    screenshot("road-transcript");
    ASSERT_TRUE(User::clickWord(window, "Seen"));
    EXPECT_TRUE(User::waitForWord(window, "shown", 10s)) << User::textOf(window);
    screenshot("road-seen");

    // 5. Shift+Ctrl+Y: History lists the entry; Ctrl+F and Tab reach its row, Return opens it.
    User::key("shift+ctrl+y");
    const auto titleWord = firstTitle.substr(firstTitle.rfind(' ') + 1);
    EXPECT_TRUE(User::waitForWord(window, titleWord, 10s)) << User::textOf(window);
    screenshot("road-history");
    User::key("ctrl+f");
    User::key("Tab");
    User::key("Return");
    EXPECT_TRUE(User::waitForWord(window, "Translate", 10s)) << "no entry page: " << User::textOf(window);
    EXPECT_TRUE(User::findWord(window, "went")) << "the page shows no summary: " << User::textOf(window);
    screenshot("road-history-entry");

    // 6. Ctrl+Q: Glanceway quits at once.
    ASSERT_NO_FATAL_FAILURE(quitAtOnce());
    printFigure("the 20 s road", secondsText(std::chrono::steady_clock::now() - roadStarted));

    // What the run leaves: one entry of the recording, as the stand-in wrote it.
    auto store = home.openStore();
    const auto entries = store->list(std::nullopt, std::nullopt, {});
    ASSERT_EQ(entries.size(), 1u);
    const auto entry = entries[0];
    EXPECT_EQ(entry.source, BrevitorKit::HistorySource::recording("A window"));
    const auto summaries = standIn.summaries();
    ASSERT_EQ(summaries.size(), 1u);
    EXPECT_EQ(entry.title, firstChapterTitle(summaries[0]));
    EXPECT_EQ(entry.style, BrevitorKit::SummaryStyle::chapters);
    EXPECT_EQ(entry.summary, summaries[0]);
    EXPECT_EQ(entry.backend, "proxy");
    EXPECT_EQ(entry.route, "cloud");
    ASSERT_TRUE(entry.seconds);
    EXPECT_NEAR(*entry.seconds, 20, 3);
    ASSERT_TRUE(entry.transcript);
    EXPECT_EQ(*entry.transcript, standInTranscript(standIn).timestampedText());
    EXPECT_TRUE(holds(*entry.transcript, "Server words at "));
    ASSERT_TRUE(entry.document);
    EXPECT_TRUE(holds(*entry.document, "A slide shown at ")) << *entry.document;
    EXPECT_TRUE(holds(*entry.document, SlideShow::slides()[0].title)) << *entry.document;

    // Its kept pictures: JPEG files in the entry's folder, one showing a slide's title.
    ASSERT_FALSE(entry.pictures.empty());
    const auto entryFolder = home.picturesFolder() / entry.id.uuidString();
    bool titleSeen = false;
    for (const auto& picture : entry.pictures) {
        const auto file = entryFolder / picture.file;
        ASSERT_TRUE(fs::is_regular_file(file)) << file;
        const auto decoded = decodeJPEG(file);
        ASSERT_TRUE(decoded) << file << " is no JPEG";
        if (titleSeen) continue;
        const auto text = readText(*decoded);
        for (const auto& slide : SlideShow::slides())
            titleSeen = titleSeen || holds(text, slide.title);
    }
    EXPECT_TRUE(titleSeen) << "no kept picture shows a slide's title";

    // Nothing of the run is left, and what is kept is the user's alone.
    EXPECT_FALSE(fs::exists(home.journalFile()));
    EXPECT_TRUE(home.frameFolders().empty());
    EXPECT_EQ(modeOf(home.historyFolder()), 0700);
    EXPECT_EQ(modeOf(home.picturesFolder()), 0700);
    EXPECT_EQ(modeOf(home.framesFolder()), 0700);
    EXPECT_EQ(modeOf(home.storeFile()), 0600);

    // The stand-in heard the pieces, the describe batches and one completion, all with the key.
    const std::string bearer = std::string("Bearer ") + StandIn::accountKey;
    for (const auto& request : standIn.server.requests()) {
        if (request.path == "/v1/config") continue;
        EXPECT_EQ(request.header("Authorization"), bearer) << request.path;
    }
    EXPECT_FALSE(standIn.requestsTo("/v1/transcribe").empty());
    EXPECT_FALSE(standIn.requestsTo("/v1/describe").empty());
    const auto completions = standIn.requestsTo("/v1/complete");
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_TRUE(holds(completions[0].body, "Server words at ")) << completions[0].body;
    EXPECT_TRUE(holds(completions[0].body, "A slide shown at ")) << completions[0].body;
    // Its chapters are at the slides the recording read.
    EXPECT_NE(summaries[0], chaptersSummary("")) << completions[0].body;

    // A restart lists the entry in History; after the quit the store holds that one entry still.
    store.reset();
    ASSERT_NO_FATAL_FAILURE(launch());
    User::key("shift+ctrl+y");
    EXPECT_TRUE(User::waitForWord(window, titleWord, 10s)) << User::textOf(window);
    screenshot("road-restart-history");
    // A click on the row opens it too.
    ASSERT_TRUE(User::clickWord(window, titleWord));
    EXPECT_TRUE(User::waitForWord(window, "Translate", 10s)) << "no entry page: " << User::textOf(window);
    screenshot("road-restart-entry");
    ASSERT_NO_FATAL_FAILURE(quitAtOnce());
    const auto again = home.openStore()->list(std::nullopt, std::nullopt, {});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], entry);
}

using CrashRoad = RoadSteps;

TEST_F(CrashRoad, AKilledRecordingComesBackAtTheNextLaunchLosingAtMostTheLast15Seconds)
{
    road = "crash";
    showSlides();
    const auto roadStarted = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(acceptWelcome());
    ASSERT_NO_FATAL_FAILURE(pickSlideShow());
    Playback playback(spokenTrack(50));
    ASSERT_NO_FATAL_FAILURE(startRecording());

    // About 40 s of speech, watching each save of the journal: how far its transcript reaches
    // behind the recording's clock at that moment is the recogniser's delay.
    double delay = 0;
    double lastEnd = -1;
    while (std::chrono::steady_clock::now() < recordingStarted + 40s) {
        waitUntil(
            [&] {
                const auto journal = home.readJournal();
                return journal && !journal->segments.empty() && journal->segments.back().end != lastEnd;
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(
                recordingStarted + 40s - std::chrono::steady_clock::now()));
        const auto journal = home.readJournal();
        if (!journal || journal->segments.empty() || journal->segments.back().end == lastEnd) continue;
        lastEnd = journal->segments.back().end;
        const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStarted).count();
        delay = now - lastEnd;
    }
    screenshot("crash-recording");
    app->kill();
    const double killedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - recordingStarted).count();
    const auto journal = home.readJournal();
    ASSERT_TRUE(journal) << "no journal at the kill";
    ASSERT_FALSE(journal->segments.empty());
    const double kept = journal->segments.back().end;
    printFigure("the recogniser's delay at the last save of the journal",
        secondsText(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(delay))));
    printFigure("lost at the kill",
        secondsText(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(killedAt - kept))));
    EXPECT_LE(killedAt - kept, 15 + delay + 1) << "killed at " << killedAt << " s, kept to " << kept << " s";

    // The next launch keeps it as an entry and lets the journal go.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(waitUntil([&] { return home.storedEntryCount().value_or(0) == 1; }, 15s)) << app->log();
    ASSERT_TRUE(waitUntil([&] { return !fs::exists(home.journalFile()); }, 10s));
    User::key("shift+ctrl+y");
    EXPECT_TRUE(User::waitForWord(window, "recovered", 10s)) << User::textOf(window);
    screenshot("crash-history");
    ASSERT_NO_FATAL_FAILURE(quitAtOnce());
    printFigure("the crash road", secondsText(std::chrono::steady_clock::now() - roadStarted));

    const auto entries = home.openStore()->list(std::nullopt, std::nullopt, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "A window (recovered, no summary)");
    ASSERT_TRUE(entries[0].transcript);
    EXPECT_EQ(*entries[0].transcript, journal->historyEntry().transcript);
}

} // namespace
