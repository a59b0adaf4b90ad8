// A frame's way into a run: the counts, the preview, the frame pipeline and the protected-video
// notice; and with the application's own tab access, frames that never wait for a tab.
#include "RecordModelFixture.h"

#include "BrevitorKit/Capture/FramePipeline.h"

#include <mutex>

using namespace Brevitor;
using namespace Brevitor::Testing;
using namespace BrevitorKit;

namespace {

// The frame times a pipeline's funnel was given.
struct SeenTimes {
    // Guards times: add() appends while the test polls taken(), and neither side relies on which
    // thread the pipeline calls the funnel from.
    std::mutex mutex;
    std::vector<double> times;

    // The list is copied under the lock, so a caller can compare or measure it while later frames
    // are still being noted.
    std::vector<double> taken()
    {
        std::lock_guard lock(mutex);
        return times;
    }
};

// Takes the place of the funnel inside a real pipeline. It notes when each frame arrived and
// decides nothing, so a test sees only which frames got through and in what order.
class NotingFunnel final : public FrameAnalysing {
public:
    explicit NotingFunnel(std::shared_ptr<SeenTimes> seen)
        : seen_(std::move(seen))
    {
    }
    // The picture is ignored, and the empty list means that no frame is ever decided on.
    std::vector<FrameDecision> add(const Image&, double time, std::stop_token) override
    {
        std::lock_guard lock(seen_->mutex);
        seen_->times.push_back(time);
        return {};
    }
    std::vector<FrameDecision> finish() override { return {}; }
    std::optional<double> lastChange() const override { return std::nullopt; }

private:
    // Shared with the fixture, so the times can still be read once the pipeline has destroyed its
    // funnel.
    std::shared_ptr<SeenTimes> seen_;
};

class RecordFramesTest : public RecordModelTest {
protected:
    // A real pipeline over a funnel that notes the times it is given.
    std::shared_ptr<FramePipeline> pipeline()
    {
        FramePipeline::Seams seams;
        // The factory holds its own share of the list instead of the fixture's address, and each
        // funnel it makes adds to that same list.
        seams.funnel = [seen = seen](const FrameFunnelSettings&) { return std::make_unique<NotingFunnel>(seen); };
        // The thermal state is a constant, so the result doesn't depend on how warm the machine
        // running the test is.
        return std::make_shared<FramePipeline>(
            FrameFunnelSettings {}, folder.path(), [] { return ThermalState::nominal; }, nullptr, nullptr, nullptr,
            false, nullptr, std::move(seams));
    }

    // Uses frames at these times, each once the pipeline has taken the one before.
    void useInTurn(std::initializer_list<double> times)
    {
        for (const double time : times) {
            // The count has to be read before the frame is handed over. Read afterwards, it could
            // already include this frame, and the wait below would never see it grow.
            const auto before = seen->taken().size();
            model->use({Image::filled(8, 8, 120, 120, 120), time});
            // Waiting here keeps the expected list independent of what the pipeline does with
            // frames that arrive close together. A failed assertion leaves only this helper; the
            // test goes on to its own comparison.
            ASSERT_TRUE(handleEventsUntil([&] { return seen->taken().size() > before; }));
        }
    }

    std::shared_ptr<SeenTimes> seen = std::make_shared<SeenTimes>();
};

} // namespace

// One model takes all the cases, so the counts add up from case to case: at the end there are six
// frames, three of them black.
TEST_F(RecordFramesTest, EveryFrameIsCountedBlackOrNotAndBecomesThePreview)
{
    auto& model = makeModel();
    struct Case {
        const char* name;
        Image image;
        bool black;
    };
    // The sizes run from a single pixel to 33,177,600 of them, and the two greys sit on either
    // side of the limit: 15 still counts as black, 16 doesn't.
    const std::vector<Case> cases = {
        {"1 × 1 black", Image::filled(1, 1, 0, 0, 0), true},
        {"1 × 1 white", Image::filled(1, 1, 255, 255, 255), false},
        {"grey 15, just under the limit", Image::filled(64, 48, 15, 15, 15), true},
        {"grey 16, just over it", Image::filled(64, 48, 16, 16, 16), false},
        {"one row 100000 wide", Image::filled(100000, 1, 200, 200, 200), false},
        {"8K black", Image::filled(7680, 4320, 0, 0, 0), true},
    };
    std::int64_t blacks = 0;
    std::int64_t counted = 0;
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        model.use({item.image, double(counted)});
        ++counted;
        // The flag adds 1 for a black picture and 0 for any other.
        blacks += item.black;
        EXPECT_EQ(model.stats().frames(), counted);
        EXPECT_EQ(model.stats().blackFrames(), blacks);
        ASSERT_TRUE(model.preview());
        // Comparing all the pixels shows that the preview is the whole frame, neither scaled down
        // nor cropped, even for the 8K picture.
        EXPECT_EQ(model.preview()->pixels(), item.image.pixels());
    }
}

TEST_F(RecordFramesTest, FramesReachTheRunsPipelineInTheirOrder)
{
    auto& model = makeModel();
    // Without a pipeline a frame is still counted and shown.
    model.use({Image::filled(8, 8, 120, 120, 120), 0.5});
    EXPECT_EQ(model.stats().frames(), 1);

    const auto frames = pipeline();
    // The pipeline joins only now, so the frame at 0.5 is missing from the noted times but is part
    // of the four counted.
    probe->setFrames(frames);
    useInTurn({1, 2.5, 4});
    frames->finish(5);
    EXPECT_EQ(seen->taken(), (std::vector<double> {1, 2.5, 4}));
    EXPECT_EQ(model.stats().frames(), 4);
}

// The count and the share must both hold. Nine black frames and a bright one make 9/10, which
// keeps the notice; a second bright one makes 9/11, about 0.82, and clears it. With a bright frame
// first, 8/9 is about 0.89 and too little, while 9/10 after the tenth frame is enough.
TEST_F(RecordFramesTest, ProtectedVideoNeedsMoreThanThreeFramesNineInTenOfThemBlack)
{
    // b: a black frame, w: a bright one. After each frame the notice is: - none, P
    // protectedVideo, S noSound, F failed.
    struct Case {
        const char* name;
        std::optional<Notice> before;
        bool dismissed;
        // This string and the next line up character by character: the notice at a position is the
        // one showing after the frame at that position.
        std::string frames;
        std::string notices;
    };
    const std::vector<Case> cases = {
        {"the first three black frames never raise it; the fourth does", std::nullopt, false, "bbbb", "---P"},
        {"it replaces noSound", Notice::noSound(), false, "bbbb", "SSSP"},
        {"it replaces a failure", Notice::failed("Couldn't read it"), false, "bbbbb", "FFFPP"},
        {"once dismissed it stays away", std::nullopt, true, "bbbbbb", "------"},
        {"dismissed, noSound stays", Notice::noSound(), true, "bbbb", "SSSS"},
        {"nine in ten still hold; it clears when the share falls below", std::nullopt, false, "bbbbbbbbbww",
            "---PPPPPPP-"},
        {"a bright start keeps it away until nine in ten are black", std::nullopt, false, "wbbbbbbbbb", "---------P"},
        {"only protectedVideo is cleared", Notice::noSound(), false, "bwww", "SSSS"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // Each case needs a fresh model, because counts left from the case before would shift both
        // the fourth-frame rule and the share.
        auto& model = makeModel();
        probe->setPhase(Phase::recording);
        probe->setNotice(item.before);
        if (item.dismissed) probe->setDismissed({Notice::protectedVideo()});
        std::string notices;
        for (const char kind : item.frames) {
            const std::uint8_t value = kind == 'b' ? 0 : 200;
            // The number of notices so far is also the index of this frame, so the frame times run
            // 0, 1, 2 and so on.
            model.use({Image::filled(16, 16, value, value, value), double(notices.size())});
            // Read straight after use() with no events handled in between, so the notice has to be
            // settled before use() returns.
            const auto& notice = model.notice();
            if (!notice) {
                notices += '-';
            } else {
                switch (notice->kind()) {
                case Notice::Kind::protectedVideo: notices += 'P'; break;
                case Notice::Kind::noSound: notices += 'S'; break;
                case Notice::Kind::failed: notices += 'F'; break;
                // A notice of some other kind becomes a character that no case expects, so the
                // comparison fails and shows at which frame it came up.
                default: notices += '?';
                }
            }
        }
        EXPECT_EQ(notices, item.notices);
    }
}

TEST_F(RecordFramesTest, WithTheApplicationsTabAccessNothingIsFoundAndFramesGoStraightToThePipeline)
{
    auto& model = makeModel();
    const auto browser = BrowserTabs::browser("Google-chrome");
    ASSERT_TRUE(browser);
    auto pick = std::make_shared<ContentFilter>();
    pick->style = ContentFilter::Style::window;
    pick->includedWindows.push_back({Rect {0, 0, 1280, 800}, "Lecture", "Google-chrome", 4242});
    probe->setFilter(pick);
    probe->setBrowser(browser);
    probe->setPhase(Phase::ready);

    // The default look-up, watched until its task has let it go.
    const auto ownLookUp = model.lookUpTabs;
    // The wrapper below holds a copy of this pointer and passes its arguments on unchanged. The
    // weak pointer therefore expires exactly when the last copy of the wrapper is gone.
    auto marker = std::make_shared<int>(0);
    const std::weak_ptr<int> running = marker;
    model.lookUpTabs = [ownLookUp, marker](const BrowserTabs::Browser& browser, const Rect& frame,
                           const std::optional<std::string>& title,
                           std::stop_token token) { return ownLookUp(browser, frame, title, token); };
    model.loadTabs(pick->includedWindows.front().frame, pick->includedWindows.front().title);
    // Putting the default back drops the model's copy of the wrapper, and the reset after it drops
    // the test's own share. Only a look-up still under way can then keep the marker alive.
    model.lookUpTabs = ownLookUp;
    marker.reset();
    // Without this wait the empty results below would prove little, as they also hold before the
    // look-up has run.
    ASSERT_TRUE(handleEventsUntil([&] { return running.expired(); }));
    EXPECT_EQ(model.browserWindowID(), std::nullopt);
    EXPECT_TRUE(model.tabs().empty());
    EXPECT_EQ(model.chosenTab(), std::nullopt);
    // Finding nothing isn't reported as a refusal: the notice about missing permission stays off.
    EXPECT_FALSE(model.tabsNotAllowed());

    probe->setPhase(Phase::recording);
    // No tab was chosen, so watching sets up neither a gate nor a watch, although a browser window
    // is picked and the run is recording.
    model.watchTab();
    EXPECT_FALSE(model.tabGate().has_value());
    EXPECT_FALSE(model.tabWatch());

    probe->setFrames(pipeline());
    // A gate that held frames back would show here as a wait that runs out, since each frame must
    // reach the funnel before the next is used.
    useInTurn({1, 2});
    EXPECT_EQ(seen->taken(), (std::vector<double> {1, 2}));
}
