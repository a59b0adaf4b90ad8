// Quitting through the delegate's one path: asked when work would be lost, deferred while the
// recording controller prepares, with the 3-second timer on a manual sleep.
#include "AppDelegateFixture.h"

#include "BrevitorKit/Capture/CaptureEvent.h"
#include "BrevitorKit/Capture/FrameFolders.h"
#include "BrevitorKit/Capture/RecordingCapture.h"
#include "BrevitorKit/Concurrency/Channel.h"
#include "support/VideoFixtures.h"

#include <QTimer>
#include <QWidget>

#include <condition_variable>
#include <fstream>
#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
namespace fs = std::filesystem;

namespace {

using Reply = AppDelegate::TerminateReply;

// A capture whose stop never returns until the test ends: the preparation waits for it only
// until it is cancelled.
class StuckCapture final : public BrevitorKit::RecordingCapture {
public:
    ~StuckCapture() override { release(); }
    BrevitorKit::Channel<BrevitorKit::CaptureEvent>& events() override { return events_; }
    BrevitorKit::PixelSize frameSize() const override { return {640, 360}; }
    void start(std::stop_token) override { }
    void stop() override
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !holds_; });
    }
    void setPaused(bool) override { }
    void release()
    {
        std::lock_guard lock(mutex_);
        holds_ = false;
        released_.notify_all();
    }

private:
    BrevitorKit::Channel<BrevitorKit::CaptureEvent> events_ {
        8, BrevitorKit::Channel<BrevitorKit::CaptureEvent>::WhenFull::dropOldest};
    std::mutex mutex_;
    std::condition_variable released_;
    bool holds_ = true;
};

BrevitorKit::Transcript notes()
{
    BrevitorKit::Transcript transcript;
    transcript.segments.push_back({0, 2, "Notes before quitting.", std::nullopt});
    return transcript;
}

} // namespace

TEST_F(AppDelegateTest, AsksOnlyWhenWorkWouldBeLostAndDefersOnlyWhenTheControllerHasWork)
{
    struct Case {
        Phase phase;
        bool transcriptUnsaved;
        bool answer;
        Reply reply;
        std::vector<std::string> prompts;
    };
    const std::string losing = "Quit and lose this recording?";
    const std::string finishing = "Quit before the summary is ready?";
    const std::vector<Case> cases {
        {Phase::choosing, false, false, Reply::now, {}},
        {Phase::ready, false, false, Reply::now, {}},
        {Phase::done, false, false, Reply::now, {}},
        // A transcript waiting to be saved: no alert, but the quit waits for the save.
        {Phase::done, true, false, Reply::later, {}},
        {Phase::recording, false, false, Reply::cancel, {losing}},
        {Phase::paused, false, false, Reply::cancel, {losing}},
        {Phase::finishing, false, false, Reply::cancel, {finishing}},
        {Phase::recording, false, true, Reply::later, {losing}},
        {Phase::paused, false, true, Reply::later, {losing}},
        {Phase::finishing, false, true, Reply::later, {finishing}},
    };
    for (const auto& [phase, unsaved, quits, reply, asked] : cases) {
        makeDelegate();
        prompts.clear();
        terminations = 0;
        probe->setPhase(phase);
        probe->setTranscriptUnsaved(unsaved);
        answer = quits;
        const auto trace = std::string(phaseName(phase)) + (unsaved ? " unsaved" : "") + (quits ? " quit" : "");
        delegate->requestQuit();
        EXPECT_EQ(prompts, asked) << trace;
        EXPECT_EQ(terminations, reply == Reply::now ? 1 : 0) << trace;
        EXPECT_EQ(delegate->isQuitDeferred(), reply == Reply::later) << trace;
        if (reply == Reply::cancel) {
            // Declining changes nothing: the recording goes on.
            EXPECT_EQ(model->phase(), phase) << trace;
            EXPECT_EQ(model->notice(), std::nullopt) << trace;
        }
        // A deferred quit ends once the controller is ready.
        if (reply == Reply::later) {
            EXPECT_TRUE(handleEventsUntil([&] { return terminations == 1; })) << trace;
        }
    }
}

TEST_F(AppDelegateTest, QuitEndsOnlyAfterThePreparationAndAQuickerOneStopsTheTimer)
{
    const double start = sleep.clock()->monotonic();
    probe->setSourceName("A window");
    probe->setPhase(Phase::recording);
    answer = true;
    delegate->requestQuit();
    EXPECT_TRUE(delegate->isQuitDeferred());
    EXPECT_EQ(terminations, 0);
    // Requests meanwhile are ignored: no second prompt.
    delegate->requestQuit();
    EXPECT_EQ(prompts.size(), 1u);

    // The recording is given up before the application ends, with no time passing on the timer.
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 1; }));
    EXPECT_EQ(model->notice(), Notice::failed("Glanceway quit while recording."));
    EXPECT_NE(model->phase(), Phase::recording);
    EXPECT_EQ(sleep.sleeping(), 0u);
    EXPECT_EQ(sleep.clock()->monotonic(), start);
    handleEventsFor(50);
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, APreparationThatWouldHangIsCancelledAfterThreeSecondsAndTheApplicationQuits)
{
    const auto capture = std::make_shared<StuckCapture>();
    probe->setSession(capture);
    probe->setPhase(Phase::paused);
    answer = true;
    delegate->requestQuit();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    EXPECT_EQ(sleep.lengths(), std::vector<double> {3});
    sleep.advance(2.9);
    handleEventsFor(50);
    EXPECT_EQ(terminations, 0);
    // The event loop keeps turning, and requests are ignored.
    delegate->requestQuit();
    EXPECT_EQ(prompts.size(), 1u);

    sleep.advance(0.1);
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 1; }));
    capture->release();
}

TEST_F(AppDelegateTest, ATranscriptWithoutSummaryIsSavedBeforeTheQuitWithoutAnAlert)
{
    std::vector<BrevitorKit::HistoryEntry> saved;
    SaveCompletion answerLater;
    model->saveBeforeQuit = [&](const BrevitorKit::HistoryEntry& entry, SaveCompletion completion) {
        saved.push_back(entry);
        answerLater = std::move(completion);
    };
    const double start = sleep.clock()->monotonic();
    probe->setTranscript(notes());
    probe->setTranscriptUnsaved(true);
    probe->setPhase(Phase::done);
    delegate->requestQuit();
    EXPECT_TRUE(prompts.empty());
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_TRUE(saved.front().transcript);
    EXPECT_NE(saved.front().transcript->find("Notes before quitting."), std::string::npos);
    handleEventsFor(50);
    EXPECT_EQ(terminations, 0);

    // Once the history has answered, the application ends, the timer stopped.
    answerLater(SaveOutcome::stored);
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 1; }));
    EXPECT_EQ(sleep.clock()->monotonic(), start);
    EXPECT_FALSE(model->transcriptUnsaved());
}

TEST_F(AppDelegateTest, AHistoryThatNeverAnswersHoldsTheQuitForThreeSecondsOnly)
{
    SaveCompletion never;
    model->saveBeforeQuit
        = [&](const BrevitorKit::HistoryEntry&, SaveCompletion completion) { never = std::move(completion); };
    probe->setTranscript(notes());
    probe->setTranscriptUnsaved(true);
    probe->setPhase(Phase::done);
    delegate->requestQuit();
    ASSERT_TRUE(sleep.waitUntilSleeping(1));
    sleep.advance(3);
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 1; }));
    // A late answer does no harm.
    never(SaveOutcome::stored);
}

TEST_F(AppDelegateTest, ClosingTheMainWindowIsAQuitRequestButHidingItAsksNothing)
{
    QWidget window;
    delegate->watchWindow(&window);
    window.show();

    // Recording: asked, and the first button keeps the window open.
    probe->setPhase(Phase::recording);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(prompts, std::vector<std::string> {"Quit and lose this recording?"});
    EXPECT_EQ(terminations, 0);

    // The window that gives way to the pill is hidden: nothing is asked.
    window.hide();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(terminations, 0);

    // Idle: closing quits at once.
    window.show();
    probe->setPhase(Phase::ready);
    window.close();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(terminations, 1);

    // A transcript waiting to be saved: deferred, without an alert.
    probe->setTranscript(notes());
    probe->setTranscriptUnsaved(true);
    window.close();
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_TRUE(delegate->isQuitDeferred());
    ASSERT_TRUE(handleEventsUntil([&] { return terminations == 2; }));
}

TEST_F(AppDelegateTest, QuitFromAnywhereAndTheQuitHotKeyTakeTheSamePath)
{
    // Under a running event loop, as QCoreApplication::quit() asks only then.
    probe->setPhase(Phase::recording);
    bool ran = false;
    QTimer::singleShot(0, [&] {
        QCoreApplication::quit();
        // Declined: the loop goes on.
        EXPECT_EQ(prompts.size(), 1u);
        EXPECT_EQ(terminations, 0);
        ran = true;
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
    EXPECT_TRUE(ran);

    // The quit hot key's action, which the state was given.
    state->requestQuit();
    EXPECT_EQ(prompts.size(), 2u);
    EXPECT_EQ(terminations, 0);

    // Idle: the application terminates at once.
    probe->setPhase(Phase::choosing);
    onTerminate = [] { QCoreApplication::exit(0); };
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(prompts.size(), 2u);
}

TEST_F(AppDelegateTest, LaunchingSweepsOnlyTheLeftoversOfDeadRunsFromThePrivateFolder)
{
    const auto frames = folder / "frames";
    fs::create_directories(frames);
    // A run that died without cleaning up, and one that still runs (this process).
    const auto dead = frames / "Brevitor-frames-dead";
    fs::create_directories(dead);
    std::ofstream(dead / BrevitorKit::FrameFolders::ownerRecord) << "999999999-1\n";
    std::ofstream(dead / "frame-1.jpg") << "picture";
    const auto live = BrevitorKit::FrameFolders::makeOwned(frames, "Brevitor-frames-live");
    std::ofstream(frames / "notes.txt") << "not ours";
    // A link named like ours is removed; what it points to is not touched.
    const auto elsewhere = folder / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "keep.txt") << "keep";
    fs::create_directory_symlink(elsewhere, frames / "Brevitor-frames-link");

    delegate->applicationDidFinishLaunching(nullptr);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::is_directory(live));
    EXPECT_TRUE(fs::exists(frames / "notes.txt"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(frames / "Brevitor-frames-link")));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    EXPECT_EQ(delegate->services(), nullptr);

    // A frames folder that can't be had is no failure of the launch.
    AppDelegate::Seams seams;
    seams.framesFolder = []() -> fs::path { throw fs::filesystem_error("a link", std::error_code()); };
    AppDelegate other(*state, seams);
    EXPECT_NO_THROW(other.applicationDidFinishLaunching(nullptr));
}

TEST_F(AppDelegateTest, FilesOpenedWithTheApplicationGoToTheStateWhichOpensTheFirstMediaFile)
{
    const auto video = folder / "Weekly sync.mp4";
    BrevitorKit::Testing::VideoFixtures::slides(video, 160, 120, 1, 2, true);
    std::ofstream(folder / "notes.txt") << "notes";
    delegate->application({QUrl::fromLocalFile(QString::fromStdString((folder / "notes.txt").string())),
        QUrl(QStringLiteral("https://example.com/talk.mp4")),
        QUrl::fromLocalFile(QString::fromStdString(video.string()))});
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::ready && model->file(); }));
    EXPECT_EQ(model->file()->url, video);
    EXPECT_EQ(state->section(), MainSection::summarize);
}
