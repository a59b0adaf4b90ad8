// Pausing, the idle stop, the notices the user acts on, live captions, leaving a result and
// abandoning a recording, over a capture the test feeds.
#include "FinishingFixture.h"
#include "RunningFixture.h"

#include "BrevitorKit/Capture/FrameFolders.h"

#include <atomic>
#include <cstdlib>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// The cache folder is moved into the test's temporary folder, so the frame folders of a run end up
// there and not in the user's cache. The variable belongs to the whole process, hence the clean-up
// in the destructor.
class RecordPauseTest : public RunningTest {
protected:
    RecordPauseTest()
    {
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        probe->setFilter(std::make_shared<ContentFilter>());
    }
    ~RecordPauseTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    // Begins and waits until the idle loop and the ticker both sleep.
    void beginAndSettle()
    {
        beginRun();
        // Both loops must be asleep before time moves, or one of them would miss the step and wake
        // later than the test assumes.
        ASSERT_TRUE(handleEventsUntil([&] { return model->stats().isMeasuring() && sleep.sleeping() == 2; }));
    }
    // Moves time on and waits until both loops sleep again, or the run stopped.
    void pass(double seconds)
    {
        sleep.advance(seconds);
        // A run that has stopped no longer has two sleepers, so the finishing phase has to end the
        // wait as well.
        ASSERT_TRUE(handleEventsUntil([&] { return model->phase() == Phase::finishing || sleep.sleeping() == 2; }));
    }
};

TEST_F(RecordPauseTest, IdleRunStopsAtTheLimitWithTheTextOfItsQuality)
{
    for (auto quality : {CaptureQuality::soundOnly, CaptureQuality::standard}) {
        SCOPED_TRACE(quality == CaptureQuality::standard ? "with pictures" : "sound only");
        // Each round has its own script, so pauses and stops from the round before can't leak in.
        // The new model also needs its capture factory, filter and phase set again.
        script = std::make_shared<CaptureScript>();
        makeModel();
        // The script is captured by value, so this round's capture keeps it even after the
        // fixture's member has been replaced.
        model->makeCapture = [script = script](const auto&, const CaptureSettings&) {
            return std::make_unique<ScriptedCapture>(script);
        };
        probe->setFilter(std::make_shared<ContentFilter>());
        probe->setPhase(Phase::ready);
        model->setQuality(quality);
        beginAndSettle();
        // Five seconds short of the limit of 600; the next five reach it exactly, and that is
        // enough to stop. No sound or frame is ever sent, so the run is idle from its start.
        pass(595);
        EXPECT_EQ(model->phase(), Phase::recording);
        pass(5);
        EXPECT_EQ(model->phase(), Phase::finishing);
        EXPECT_EQ(model->stopReason(), IdleWatch::stopText(quality == CaptureQuality::standard));
        EXPECT_DOUBLE_EQ(model->banked(), 600);
        // The run has to end completely before the next round replaces the model.
        finishes();
    }
}

TEST_F(RecordPauseTest, PauseNeverCountsTowardsTheIdleStop)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginAndSettle();
    pass(300);
    model->togglePause();
    EXPECT_EQ(model->phase(), Phase::paused);
    EXPECT_TRUE(script->paused);
    EXPECT_DOUBLE_EQ(model->banked(), 300);
    // With no resume mark nothing adds to the banked 300 seconds while the run is paused.
    EXPECT_FALSE(model->resumedAt());

    // Twice the idle limit passes here, and both loops keep waking and sleeping through it without
    // stopping the run.
    pass(1200); // a 20-minute pause
    EXPECT_EQ(model->phase(), Phase::paused);
    // The marks are in recorded time, so they move to 300, although the clock stands at 1500.
    model->togglePause();
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_FALSE(script->paused);
    // Resuming moves both marks to now.
    EXPECT_DOUBLE_EQ(probe->idle().lastSound, 300);
    EXPECT_DOUBLE_EQ(probe->idle().lastChange, 300);

    // 599 seconds since the marks is one short of the limit. The next five make 604, and 300 + 604
    // gives the 904 banked.
    pass(599);
    EXPECT_EQ(model->phase(), Phase::recording);
    pass(5);
    EXPECT_EQ(model->phase(), Phase::finishing);
    EXPECT_DOUBLE_EQ(model->banked(), 904);
    finishes();
}

// A silence of any length has reached a limit of zero or less, so the run ends at the first check,
// after five seconds, instead of going on for ever.
TEST_F(RecordPauseTest, NoIdleLimitStopsAtTheFirstCheck)
{
    for (double limit : {0.0, -5.0}) {
        SCOPED_TRACE(limit);
        script = std::make_shared<CaptureScript>();
        makeModel();
        model->makeCapture = [script = script](const auto&, const CaptureSettings&) {
            return std::make_unique<ScriptedCapture>(script);
        };
        probe->setPhase(Phase::ready);
        // Set after makeModel(), because the limit belongs to the model and a new one starts with
        // its own.
        probe->setIdleLimit(limit);
        model->setQuality(CaptureQuality::soundOnly);
        beginAndSettle();
        pass(5);
        EXPECT_EQ(model->phase(), Phase::finishing);
        finishes();
    }
}

TEST_F(RecordPauseTest, QuickPressesInAnyOrderLeaveOneSoundPhase)
{
    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    model->togglePause();
    model->togglePause();
    // The third press leaves the run paused, so the stop that follows comes from a pause and not
    // from a recording.
    model->togglePause();
    model->stop();
    EXPECT_EQ(model->phase(), Phase::finishing);
    // Once the run is finishing, pausing, stopping and changing to sound only have no effect; the
    // single stop counted below shows that the capture was ended once.
    model->togglePause();
    model->stop();
    model->continueWithSoundOnly();
    EXPECT_EQ(model->phase(), Phase::finishing);
    finishes();
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_EQ(script->stops, 1);
    model->startOver();
    EXPECT_EQ(model->phase(), Phase::choosing);
    EXPECT_EQ(model->filter(), nullptr);
}

TEST_F(RecordPauseTest, ProtectedVideoReplacesNoSoundAndSoundOnlyDropsTheNotice)
{
    beginRun();
    for (int i = 0; i < 21; ++i)
        script->send(sound(1, 0));
    deliver(sound(1, 0), [&] { return model->notice() == Notice::noSound(); });
    // Three frames and the one after them make four, the least that can raise the protected-video
    // notice.
    for (int i = 0; i < 3; ++i)
        script->send(frame(0));
    deliver(frame(0), [&] { return model->notice() == Notice::protectedVideo(); });

    model->continueWithSoundOnly();
    EXPECT_EQ(model->quality(), CaptureQuality::soundOnly);
    EXPECT_FALSE(model->notice());
    // Being among the dismissed ones keeps the notice from returning, beyond removing the one that
    // is showing.
    EXPECT_TRUE(model->dismissed().contains(Notice::protectedVideo()));
    // Frames are dropped from now on.
    script->send(frame(0));
    // The frame needs time to arrive and be dropped, or the count of four would hold simply
    // because it was read too early.
    settle();
    EXPECT_EQ(model->stats().frames(), 4);

    model->useEverything();
    EXPECT_FALSE(script->usesVideoArea);
    model->stop();
    finishes();
}

TEST_F(RecordPauseTest, TwoPreparesStartOneLiveTranscriberAndSegmentsFeedTheRun)
{
    int made = 0;
    LiveTranscriber::SegmentCallback handler;
    // Keeps the callback and gives back no transcriber, so the test itself can play the part of
    // one and send segments.
    model->makeLiveTranscriber = [&](LiveTranscriber::SegmentCallback onSegment, std::stop_token) {
        ++made;
        handler = std::move(onSegment);
        return std::unique_ptr<LiveTranscriber>();
    };
    probe->prepareTranscriber();
    ASSERT_TRUE(model->preparing());
    // Asked again while the first preparation is still there, so this call must join it instead of
    // starting another.
    probe->prepareTranscriber();
    ASSERT_TRUE(handleEventsUntil([&] { return model->preparing()->isFinished(); }));
    EXPECT_EQ(made, 1);

    model->setQuality(CaptureQuality::soundOnly);
    beginRun();
    // Beginning the run uses up the finished preparation, which leaves nothing pending.
    ASSERT_TRUE(handleEventsUntil([&] { return !model->preparing(); }));
    // The segment comes from a background task, as a transcriber's would, so the model has to
    // bring it over to the GUI thread. It arrives only while events are handled.
    BackgroundTask<void> other("Segment", [&](std::stop_token) { handler(segment(0, 1, "hello there")); });
    ASSERT_TRUE(handleEventsUntil([&] { return model->lastHeard() == "hello there"; }));
    EXPECT_EQ(model->stats().phrases(), 1);
    EXPECT_EQ(probe->liveSegments().size(), 1u);
    model->stop();
    finishes();
}

class RecordLeavingTest : public FinishingTest { };

TEST_F(RecordLeavingTest, TranscriptOnlyEntryIsHandedOverOnceAndClearsTheJournalWhenStored)
{
    writeJournal();
    probe->setTranscript(transcriptOf({segment(0, 2, "kept words")}));
    probe->setTranscriptUnsaved(true);
    probe->setPhase(Phase::done);
    probe->leaveResult();
    // The first call has already handed the transcript over, so this one finds nothing unsaved and
    // makes no second entry.
    probe->leaveResult();
    ASSERT_EQ(entries.size(), 1u);
    journalSettles();
    // Handing the entry over isn't enough to clear the journal; it stays until the history reports
    // the entry as stored.
    EXPECT_TRUE(journalExists());
    completions[0](SaveOutcome::stored);
    journalSettles();
    EXPECT_FALSE(journalExists());
}

// Begins real runs over a scripted capture and counts how often live captions are prepared, to
// show what an abandoned recording leaves behind and what it starts anew.
class RecordAbortTest : public FinishingTest {
protected:
    RecordAbortTest()
    {
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        model->makeCapture = [script = script](const auto&, const CaptureSettings&) {
            return std::make_unique<ScriptedCapture>(script);
        };
        model->makeLiveTranscriber = [this](LiveTranscriber::SegmentCallback, std::stop_token) {
            ++liveStarts;
            return std::unique_ptr<LiveTranscriber>();
        };
        pick = std::make_shared<ContentFilter>();
        probe->setFilter(pick);
        probe->setPhase(Phase::ready);
    }
    ~RecordAbortTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    std::shared_ptr<CaptureScript> script = std::make_shared<CaptureScript>();
    std::shared_ptr<const ContentFilter> pick;
    // Atomic because the factory adds to it from the preparation's task while the test reads it.
    std::atomic<int> liveStarts {0};
};

TEST_F(RecordAbortTest, ExplicitPictureLeavesReadyForTheSameWindowWithNothingKept)
{
    writeJournal();
    model->begin();
    ASSERT_TRUE(handleEventsUntil([&] { return script->starts > 0 && model->stats().isMeasuring(); }));
    ASSERT_NE(model->frames(), nullptr);
    const auto framesParent = FrameFolders::privateFolder();
    // The run has made its folder by now. Without this check the empty folder at the end could
    // mean that none was ever made.
    EXPECT_FALSE(std::filesystem::is_empty(framesParent));
    script->send({CaptureEvent::Frame {{Image::filled(8, 8, 90, 90, 90), 0.2}}});
    ASSERT_TRUE(handleEventsUntil([&] { return model->stats().frames() == 1; }));
    // Gives the run some text to lose, so the missing transcript below is a result of abandoning
    // it.
    probe->setTranscript(transcriptOf({segment(0, 1, "heard")}));

    // The checks that follow handle no events, so the model's state must be back to ready before
    // this call returns. The capture's stop and the removal of files may come later and are waited
    // for.
    probe->blockRecording();
    EXPECT_EQ(model->phase(), Phase::ready);
    // The same object as before and not an equal one, so the user can record that window again
    // without choosing it anew.
    EXPECT_EQ(model->filter(), pick);
    EXPECT_EQ(model->notice(), Notice::contentBlocked());
    EXPECT_FALSE(model->transcript());
    EXPECT_EQ(model->session(), nullptr);
    EXPECT_EQ(model->frames(), nullptr);
    EXPECT_EQ(model->consumer(), std::nullopt);
    EXPECT_EQ(model->idleWatcher(), std::nullopt);
    EXPECT_EQ(model->journal(), std::nullopt);
    EXPECT_DOUBLE_EQ(model->banked(), 0);
    // The ticker stops and captions are made ready for the next recording.
    EXPECT_FALSE(model->stats().isMeasuring());
    EXPECT_TRUE(model->preparing());
    ASSERT_TRUE(handleEventsUntil([&] { return liveStarts == 1; }));
    ASSERT_TRUE(handleEventsUntil([&] { return script->stops == 1; }));
    journalSettles();
    EXPECT_FALSE(journalExists());
    // The run's frame folders go with it.
    ASSERT_TRUE(handleEventsUntil([&] { return std::filesystem::is_empty(framesParent); }));
}

} // namespace
