// A recording over the real capture of a test window under the test display and sound server.
#include "RunningFixture.h"

#include "support/CaptureServices.h"
#include "support/X11TestWindow.h"

#include <cstdlib>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;
using BrevitorKit::Testing::missingSoundServer;
using BrevitorKit::Testing::missingXServer;
using BrevitorKit::Testing::PlayingTone;
using BrevitorKit::Testing::threadCount;
using BrevitorKit::Testing::threadsSettledTo;
using BrevitorKit::Testing::X11TestWindow;

namespace {

class RecordRealTest : public RecordModelTest {
protected:
    RecordRealTest()
    {
        ::setenv("XDG_CACHE_HOME", (folder.path() / "cache").c_str(), 1);
        makeModel();
        model->onProblem = [this](const std::string& code, const std::optional<std::string>& detail) {
            problems.emplace_back(code, detail.value_or("(none)"));
        };
        model->makeLiveTranscriber = {};
    }
    ~RecordRealTest() override { ::unsetenv("XDG_CACHE_HOME"); }

    static std::shared_ptr<const ContentFilter> pickOf(std::uint32_t window, int width, int height)
    {
        auto filter = std::make_shared<ContentFilter>();
        filter->style = ContentFilter::Style::window;
        filter->content = CaptureContent::forWindow(window, {double(width), double(height)});
        filter->includedWindows.push_back({{0, 0, double(width), double(height)}, "Test", std::nullopt, std::nullopt});
        return filter;
    }

    std::vector<std::pair<std::string, std::string>> problems;
};

TEST_F(RecordRealTest, WindowAndAToneItPlaysAreRecordedUntilTheStopReachesFinishing)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    X11TestWindow window(40, 40, 320, 240);
    // Played into the speakers, whose monitor is the recording's sound.
    PlayingTone tone(folder.path(), "@DEFAULT_SINK@", 120);
    ASSERT_TRUE(tone.started());
    probe->setFilter(pickOf(window.id(), window.width(), window.height()));
    probe->setPhase(Phase::ready);
    model->begin();
    ASSERT_TRUE(
        handleEventsUntil([&] { return model->stats().frames() >= 3 && model->stats().audibleSeconds() >= 2; }));
    EXPECT_TRUE(model->preview());
    EXPECT_EQ(model->stats().frameSize(), "320\u00D7240 px");
    EXPECT_EQ(model->phase(), Phase::recording);
    EXPECT_FALSE(model->notice());
    model->stop();
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::finishing; }, 60000));
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_EQ(model->session(), nullptr);
    // Finishing knows the tone was heard: sound without a transcriber is speech it couldn't make out.
    EXPECT_TRUE(model->speechUnclear());
    EXPECT_FALSE(model->audioProblem());
    ASSERT_TRUE(model->visual());
    EXPECT_TRUE(problems.empty());
}

TEST_F(RecordRealTest, WindowGoneBeforeTheStartFailsWithNothingToRecord)
{
    std::uint32_t gone = 0;
    {
        X11TestWindow window(40, 40, 200, 150);
        gone = window.id();
    }
    probe->setFilter(pickOf(gone, 200, 150));
    probe->setPhase(Phase::ready);
    model->begin();
    ASSERT_TRUE(handleEventsUntil([&] { return model->phase() != Phase::recording; }));
    EXPECT_EQ(model->phase(), Phase::ready);
    EXPECT_EQ(model->notice(),
        Notice::failed("Couldn't start recording because there's nothing to record there any more. Pick the "
                       "window or screen again."));
    EXPECT_EQ(problems,
        (std::vector<std::pair<std::string, std::string>> {{"recording_start_failed", "BrevitorKit.CaptureError 1"}}));
}

TEST_F(RecordRealTest, ModelDestroyedMidRecordingLeavesNoThreadOfTheCaptureBehind)
{
    BREVITOR_REQUIRE_SERVICE(missingXServer());
    BREVITOR_REQUIRE_SERVICE(missingSoundServer());
    X11TestWindow window(40, 40, 320, 240);
    probe->setFilter(pickOf(window.id(), window.width(), window.height()));
    probe->setPhase(Phase::ready);
    const int idle = threadCount();
    model->begin();
    ASSERT_TRUE(handleEventsUntil([&] { return model->stats().frames() >= 1 && model->stats().soundSeconds() > 0; }));
    EXPECT_GT(threadCount(), idle);
    // A model as idle as the first one has the same threads as it had.
    makeModel();
    EXPECT_EQ(threadsSettledTo(idle), idle);
}

} // namespace
