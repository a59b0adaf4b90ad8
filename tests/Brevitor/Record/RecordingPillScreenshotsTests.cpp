// Pictures of the recording pill in each of its states, light and dark, for people to look at.
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Screenshots.h"
#include "RecordingPillFixture.h"

#include <QPropertyAnimation>

#include <functional>

using namespace Brevitor;
using namespace Brevitor::Testing;

// Saves a picture of the pill for each look and state, named after both. Every case sets the probe
// and the model, makes a new controller and lets the pill settle before saving. One test shows the
// states at rest, the other the captions and the notice a fifth of the way in. Only the saving is
// checked, not what the pictures show.
class RecordingPillScreenshots : public RecordingPillTest { };

TEST_F(RecordingPillScreenshots, EachBarCaptionsAndNotice)
{
    // With motion off the captions and the notice stand at full size and opacity, so pictures from
    // different runs can be compared.
    const ReduceMotionForTest still(true);
    const struct {
        const char* name;
        std::function<void()> state;
    } states[] = {
        {"ready", [&] { ready(); }},
        {"recording", [&] { probe.setPhase(Phase::recording); }},
        {"recording-captions",
            [&] {
                probe.setPhase(Phase::recording);
                model.setShowsCaptions(true);
                probe.setLastHeard("So the second half of the course moves from sorting to graphs, and the first "
                                   "thing we need is a way to store them that makes every neighbour cheap to find.");
            }},
        {"recording-placeholder",
            [&] {
                probe.setPhase(Phase::recording);
                model.setShowsCaptions(true);
            }},
        {"paused", [&] { probe.setPhase(Phase::paused); }},
        {"recording-notice",
            [&] {
                probe.setPhase(Phase::recording);
                model.setShowsCaptions(true);
                probe.setLastHeard("Let's take five minutes.");
                probe.setNotice(Notice::noSound());
            }},
    };
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        for (const auto& s : states) {
            // The probe and the model are shared by all the pictures, so everything a state may
            // have set is cleared first.
            probe.setPhase(Phase::choosing);
            probe.setNotice(std::nullopt);
            probe.setLastHeard("");
            model.setShowsCaptions(false);
            // 754 seconds of recorded time are 12:34 on the badge.
            probe.setBanked(754);
            s.state();
            make();
            auto& pill = shown();
            ASSERT_TRUE(settled());
            EXPECT_TRUE(saveScreenshot(pill, QStringLiteral("recording-pill-") + s.name + QStringLiteral("-") + look))
                << s.name;
        }
    }
}

TEST_F(RecordingPillScreenshots, EarlyInTheCaptionsAndTheNoticeComing)
{
    const ReduceMotionForTest moving(false);
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        probe.setPhase(Phase::recording);
        probe.setNotice(std::nullopt);
        model.setShowsCaptions(false);
        probe.setLastHeard("Let's take five minutes.");
        probe.setBanked(754);
        make();
        auto& pill = shown();
        ASSERT_TRUE(settled());
        // Changed only after the pill has settled, as captions and a notice that are there when it
        // is made would not come in.
        model.setShowsCaptions(true);
        probe.setNotice(Notice::noSound());
        // Each motion is set to a fifth of its own duration, so the two rows are equally far along
        // in time even if one is the slower.
        for (QAbstractAnimation* motion : {pill.captionsRow()->motion(), pill.noticeRow()->motion()})
            motion->setCurrentTime(motion->duration() / 5);
        laidOut();
        EXPECT_TRUE(saveScreenshot(pill, QStringLiteral("recording-pill-coming-") + look));
    }
}
