// A recording over a capture the test feeds: the start, the capture events, the stop reaching
// finishing, a failed start and a start that outlives its run.
#include "RunningFixture.h"

#include "BrevitorKit/Concurrency/Cancellation.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

class RecordRunningTest : public RunningTest {
protected:
    RecordRunningTest()
    {
        // The frame folders of a run with pictures go under the test's folder.
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        probe->setFilter(std::make_shared<ContentFilter>());
    }
    ~RecordRunningTest() override { ::unsetenv("XDG_CACHE_HOME"); }
};

TEST_F(RecordRunningTest, SoundOnlyRunCountsSoundDropsFramesAndStopsIntoFinishing)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_EQ(recordingChanges, std::vector<bool> {true});
    EXPECT_EQ(model->stats().frameSize(), "no frames");
    EXPECT_EQ(model->frames(), nullptr);
    EXPECT_EQ(model->mixer(), nullptr);
    ASSERT_TRUE(script->settings);
    EXPECT_FALSE(script->settings->capturesFrames());

    script->send(frame(200));
    deliver(sound(2, 0.2f), [&] { return model->stats().soundSeconds() > 0; });
    settle();
    EXPECT_DOUBLE_EQ(model->stats().soundSeconds(), 2);
    EXPECT_DOUBLE_EQ(model->stats().audibleSeconds(), 2);
    EXPECT_EQ(model->stats().frames(), 0);
    EXPECT_FALSE(model->preview());

    sleep.advance(30);
    model->stop();
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_EQ(recordingChanges, (std::vector<bool> {true, false}));
    EXPECT_FALSE(model->looksAtPictures());
    EXPECT_TRUE(logged("Stopping after 30 s: asked to"));
    finishes();
    EXPECT_EQ(script->stops, 1);
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_EQ(model->consumer(), std::nullopt);
}

TEST_F(RecordRunningTest, RunWithPicturesShowsFramesAndBuildsItsPipeline)
{
    beginRun();
    EXPECT_EQ(model->stats().frameSize(),
        "1920\u00D7"
        "1080 px");
    ASSERT_NE(model->frames(), nullptr);
    ASSERT_TRUE(handleEventsUntil([&] { return model->stats().isMeasuring(); }));

    deliver(frame(200, 0.5), [&] { return model->stats().frames() == 1; });
    EXPECT_TRUE(model->preview());
    model->stop();
    EXPECT_TRUE(model->looksAtPictures());
    finishes();
}

TEST_F(RecordRunningTest, SilentWindowRaisesNoSoundWhichGoesAndStaysAwayOnceDismissed)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    // 21 s of silence: more than 20 s counted, all of it silent.
    for (int i = 0; i < 20; ++i)
        script->send(sound(1, 0));
    deliver(sound(1, 0), [&] { return model->notice() == Notice::noSound(); });

    // Sound comes back: the silent share falls under 98 % and the notice goes by itself.
    deliver(sound(1, 0.2f), [&] { return !model->notice(); });
    EXPECT_EQ(attentionRequests, 1);

    // 61 of 62 s silent: back over 98 %.
    deliver(sound(40, 0), [&] { return model->notice() == Notice::noSound(); });
    model->dismissNotice();
    EXPECT_FALSE(model->notice());
    for (int i = 0; i < 5; ++i)
        script->send(sound(10, 0));
    settle();
    EXPECT_FALSE(model->notice());
    model->stop();
    finishes();
}

TEST_F(RecordRunningTest, SilenceLevelIsComparedInSinglePrecision)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    // Just under and at the level: only the second is audible.
    deliver(
        sound(1, std::nextafter(RecordModel::silentLevel, 0.0f)), [&] { return model->stats().soundSeconds() >= 1; });
    deliver(sound(1, RecordModel::silentLevel), [&] { return model->stats().soundSeconds() >= 2; });
    EXPECT_DOUBLE_EQ(model->stats().silentSoundSeconds(), 1);
    EXPECT_DOUBLE_EQ(model->stats().audibleSeconds(), 1);
    model->stop();
    finishes();
}

TEST_F(RecordRunningTest, MicrophoneWithoutMixerIsCountedNeverTranscribed)
{
    model->setQuality(CaptureQuality::soundOnly);
    model->makeCloudTranscriber = [](const CloudTranscriber::Settings& settings) {
        return CloudTranscriber::make(std::make_shared<SilentPieces>(), settings);
    };
    beginRun();
    ASSERT_NE(model->cloud(), nullptr);
    deliver(microphone(3, 0.2f), [&] { return model->stats().microphoneSeconds() >= 3; });
    deliver(microphone(2, 0), [&] { return model->stats().microphoneSeconds() >= 5; });
    EXPECT_DOUBLE_EQ(model->stats().audibleSeconds(), 3);
    EXPECT_DOUBLE_EQ(model->stats().soundSeconds(), 0);
    EXPECT_TRUE(model->cloud()->transcribedSoFar().empty());
    model->stop();
    finishes();
}

TEST_F(RecordRunningTest, OddChunksAndTinyFramesAreHandledWithoutHarm)
{
    beginRun();
    // No rate at all, stereo, empty: none counts seconds that aren't there.
    auto noRate = PCMBuffer::make({0, 1, PCMFormat::Sample::float32}, 4);
    auto stereo = PCMBuffer::make({16000, 2, PCMFormat::Sample::float32}, 16000);
    auto empty = PCMBuffer::make(PCMFormat::speech(), 1);
    if (noRate) {
        noRate->setFrameLength(4);
        script->send({CaptureEvent::Audio {{std::move(*noRate), 0}}});
    }
    ASSERT_TRUE(stereo);
    stereo->setFrameLength(16000);
    script->send({CaptureEvent::Audio {{std::move(*stereo), 0}}});
    ASSERT_TRUE(empty);
    script->send({CaptureEvent::Microphone {{std::move(*empty), 0}}});
    script->send({CaptureEvent::Frame {{Image::filled(1, 1, 0, 0, 0), 0}}});
    settle();
    EXPECT_DOUBLE_EQ(model->stats().soundSeconds(), 1);
    EXPECT_DOUBLE_EQ(model->stats().microphoneSeconds(), 0);
    EXPECT_EQ(model->stats().frames(), 1);
    model->stop();
    finishes();
}

TEST_F(RecordRunningTest, SystemStopEndsTheRunWithItsReasonAndOwnStopsAreIgnored)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    // A stop without a reason follows a stop the model asked for: nothing happens.
    script->send({CaptureEvent::Stopped {}});
    settle();
    EXPECT_EQ(model->phase(), Phase::recording);

    script->send({CaptureEvent::Stopped {std::string("display went away")}});
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::recording; }));
    EXPECT_EQ(model->notice(), Notice::stoppedBySystem("display went away"));
    EXPECT_EQ(model->stopReason(), "Stopped because the window closed or sharing ended.");
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_TRUE(logged("Stopping after 0 s: Stopped because the window closed or sharing ended."));
    script->events.finish();
    finishes();
}

TEST_F(RecordRunningTest, StopAndStartOverAreRefusedInTheWrongPhases)
{
    for (auto phase : {Phase::choosing, Phase::ready, Phase::finishing, Phase::done}) {
        SCOPED_TRACE(phaseName(phase));
        probe->setPhase(phase);
        model->stop();
        EXPECT_EQ(model->phase(), phase);
    }
    EXPECT_EQ(script->stops, 0);

    for (auto phase : {Phase::recording, Phase::paused}) {
        probe->setPhase(phase);
        model->startOver();
        EXPECT_EQ(model->phase(), phase);
        EXPECT_NE(model->filter(), nullptr);
    }
}

TEST_F(RecordRunningTest, BurstOfEventsNeverPilesUpInTheGuiQueue)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    settle();
    // The GUI thread handles nothing while the capture sends: the loop holds one event in
    // hand, the channel keeps its newest 512, and nothing else is kept anywhere.
    for (int i = 0; i < 10000; ++i)
        script->send(sound(0.01, 0.2f));
    settle();
    EXPECT_LE(model->stats().soundSeconds(), (512 + 2) * 0.01 + 1e-9);
    EXPECT_GE(script->events.droppedCount(), 10000u - 514u);
    model->stop();
    finishes();
}

TEST_F(RecordRunningTest, FailedStartIsReportedAndLeavesNothingBehind)
{
    model->setIncludesMicrophone(true);
    model->makeCloudTranscriber = [](const CloudTranscriber::Settings& settings) {
        return CloudTranscriber::make(std::make_shared<SilentPieces>(), settings);
    };
    script->startFailure = std::make_exception_ptr(CaptureError(CaptureError::Code::nothingToRecord, "gone"));
    model->begin();
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::recording; }));
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(model->notice(),
        Notice::failed("Couldn't start recording because there's nothing to record there any more. Pick the "
                       "window or screen again."));
    EXPECT_EQ(problems,
        (std::vector<std::pair<std::string, std::string>> {{"recording_start_failed", "BrevitorKit.CaptureError 1"}}));
    EXPECT_TRUE(logged("Couldn't start recording: BrevitorKit.CaptureError 1"));
    EXPECT_EQ(model->cloud(), nullptr);
    EXPECT_EQ(model->mixer(), nullptr);
    EXPECT_EQ(model->frames(), nullptr);
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_EQ(model->consumer(), std::nullopt);
    EXPECT_EQ(model->idleWatcher(), std::nullopt);
    EXPECT_EQ(recordingChanges, (std::vector<bool> {true, false}));
}

TEST_F(RecordRunningTest, PipelineThatCannotBeBuiltFailsTheStartWithoutAPickBackToChoosing)
{
    probe->setFilter(nullptr);
    // The frame folders' parent is a file: the pipeline cannot make its folder.
    std::ofstream(folder.path() / "cache") << "not a folder";
    model->begin();
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::recording; }));
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_EQ(model->notice(), Notice::failed("Couldn't start recording. Pick the window again and try once more."));
    EXPECT_EQ(model->frames(), nullptr);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].first, "recording_start_failed");
}

TEST_F(RecordRunningTest, StopWhileTheCaptureStartsEndsTheWaitAndLateOutcomesChangeNothing)
{
    struct Case {
        const char* name;
        std::exception_ptr lateFailure;
    };
    for (const auto& c : {Case {"late success", nullptr},
             Case {"late failure", std::make_exception_ptr(CaptureError(CaptureError::Code::other, "late"))}}) {
        SCOPED_TRACE(c.name);
        script = std::make_shared<CaptureScript>();
        script->holdsStart = true;
        script->startFailure = c.lateFailure;
        makeModel();
        model->makeCapture = [script = script](const auto&, const CaptureSettings&) {
            return std::make_unique<ScriptedCapture>(script);
        };
        model->setQuality(CaptureQuality::soundOnly);
        probe->setPhase(Phase::ready);
        beginRun();
        model->stop();
        finishes();
        // The start's wait ended with the stop; what it brings after is no longer this run's.
        handleEventsFor(50);
        EXPECT_EQ(model->phase(), Phase::done);
        EXPECT_FALSE(model->stats().isMeasuring());
        EXPECT_FALSE(model->notice() && model->notice()->kind() == Notice::Kind::failed);
    }
}

TEST_F(RecordRunningTest, ModelDestroyedMidRecordingJoinsItsThreads)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    for (int i = 0; i < 100; ++i)
        script->send(sound(0.1, 0.2f));
    model.reset();
    probe.reset();
    for (int i = 0; i < 10; ++i)
        script->send(sound(0.1, 0.2f));
    handleEventsFor(20);
}

TEST(RecordStartFailureTest, MessagesFollowTheFailure)
{
    const std::string nothing = "Couldn't start recording because there's nothing to record there any more. Pick "
                                "the window or screen again.";
    const std::string fallback = "Couldn't start recording. Pick the window again and try once more.";
    const std::string space = "Couldn't start recording because this computer is almost out of space.";
    struct Case {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    const std::vector<Case> cases {
        {"nothing to record", std::make_exception_ptr(CaptureError(CaptureError::Code::nothingToRecord, "")), nothing},
        {"sound", std::make_exception_ptr(CaptureError(CaptureError::Code::soundWouldNotStart, "")),
            "Couldn't start recording because the sound wouldn't start. Try again, or pick another window."},
        {"microphone", std::make_exception_ptr(CaptureError(CaptureError::Code::microphoneWouldNotStart, "")),
            "Couldn't start recording because the microphone wouldn't start. Check that it's connected and allowed "
            "in the system settings, or turn it off for this recording."},
        {"other capture failure", std::make_exception_ptr(CaptureError(CaptureError::Code::other, "")), fallback},
        {"no space", std::make_exception_ptr(std::system_error(ENOSPC, std::generic_category())), space},
        {"over quota", std::make_exception_ptr(std::system_error(EDQUOT, std::generic_category())), space},
        {"folder full",
            std::make_exception_ptr(std::filesystem::filesystem_error(
                "create_directories", std::make_error_code(std::errc::no_space_on_device))),
            space},
        {"another file error", std::make_exception_ptr(std::system_error(EACCES, std::generic_category())), fallback},
        {"anything else", std::make_exception_ptr(std::runtime_error("odd")), fallback},
        {"none", nullptr, fallback},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordModel::startFailureMessage(c.error), c.text) << c.name;
}

} // namespace
