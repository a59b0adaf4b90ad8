// The recording pill's motions as a user meets them on screen: the caption box coming down and
// going back up, the notice fading and growing from its top edge, a new caption cross-fading,
// all with the top edge of the panel still; and nothing moving where motion is not wanted.
// Each motion is stepped by hand.
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/RevealRow.h"
#include "RecordingPillFixture.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;

namespace {

// Checks the pill's animations without waiting for real time. A test lets the pill settle, changes
// the probe or the model, makes sure that a motion started, sets its time by hand and compares
// heights, openness and opacity at that point. End heights are compared with a second pill laid
// out from the same model, so no text heights are written into the tests. The moving member keeps
// Reduce Motion off for the whole test, and a test that needs it on puts a shorter-lived override
// over it.
class RecordingPillMotionTest : public RecordingPillTest {
protected:
    // The motion at that fraction of its time, and the layouts following it.
    static void step(QAbstractAnimation* motion, double fraction)
    {
        // The time is cut to whole milliseconds, so a 250 ms motion at 0.5 stands at 125. A
        // fraction of 1 lands on the full duration, where Qt stops an animation that runs forward
        // once, so what follows its end has run when this returns.
        motion->setCurrentTime(int(motion->duration() * fraction));
        laidOut();
    }

    // The height a pill asks for when it is laid out at once for the model as it is.
    int laidOutAtOnce()
    {
        // A pill made now has no earlier state to move from, so its size hint is the resting
        // height that an animated pill has to end at. It shares the model and the clock with the
        // pill under test and is gone on return.
        RecordingPill reference(model, {}, {}, ManualTicks::viewClock(ticks));
        present(reference);
        laidOut();
        return reference.sizeHint().height();
    }

    // The panel's heights over the motion, its top edge checked at each step.
    std::vector<int> heightsOver(QAbstractAnimation* motion)
    {
        std::vector<int> heights;
        // The steps begin at 0, so a motion that a test left half way is wound back and measured
        // whole. Callers rely on the places in the result: front is the start, index 2 the middle
        // and back the end.
        for (const double fraction : {0.0, 0.25, 0.5, 0.75, 1.0}) {
            step(motion, fraction);
            // 38 is the top edge the fixture's first screen gives the panel. A miss here does not
            // end the loop, so the heights are still complete for the caller.
            EXPECT_NEAR(controller->panel()->geometry().top(), 38, 0.5) << "at " << fraction;
            heights.push_back(controller->panel()->height());
        }
        // The step to 1.0 must have ended the motion. One that the layouts had started again would
        // still be running here.
        EXPECT_EQ(motion->state(), QAbstractAnimation::Stopped);
        return heights;
    }

    // The motion runs on screen: the test steps it, nothing else does.
    const ReduceMotionForTest moving {false};
};

} // namespace

TEST_F(RecordingPillMotionTest, CaptionsComeDownWithAFadeAndGoBackUpUnderAStillTopEdge)
{
    probe.setPhase(Phase::recording);
    probe.setLastHeard("Welcome back, everyone.");
    make();
    auto& pill = shown();
    ASSERT_TRUE(settled());
    // The height with the captions shut is both where the growth must start and where the way back
    // must end.
    const int bar = controller->panel()->height();
    RevealRow* row = pill.captionsRow();

    model.setShowsCaptions(true);
    ASSERT_TRUE(row->isMoving());
    EXPECT_EQ(row->motion()->duration(), RecordingPill::captionsMs);
    // Half the time keeps the row strictly between shut and open, which the checks of fade and
    // openness below need.
    step(row->motion(), 0.5);
    EXPECT_TRUE(row->isFading());
    EXPECT_NEAR(row->fadeOpacity(), row->openness(), 0.01);
    EXPECT_GT(row->openness(), 0.0);
    EXPECT_LT(row->openness(), 1.0);
    EXPECT_LT(pill.captions()->y(), 8) << "the box is still coming down";
    // QRect's bottom is the last pixel inside, hence the minus one. A box 60 high in a row grown
    // to 30 lies at y -30 and has its bottom at 29, so the box slides down with the row's edge
    // instead of being squeezed.
    EXPECT_EQ(pill.captions()->geometry().bottom(), row->height() - 1) << "its lower edge on the row's";
    // Words heard and a notice meanwhile leave it on its way.
    probe.setLastHeard("Today: graphs.");
    // The notice comes and goes again before any step, which sets the other row moving while the
    // captions are under way.
    probe.setNotice(Notice::noSound());
    probe.setNotice(std::nullopt);
    EXPECT_TRUE(row->isMoving());
    // The notice's own motion is brought to its end first, so that the heights measured next
    // change through the captions alone.
    step(pill.noticeRow()->motion(), 1);
    auto growing = heightsOver(row->motion());
    EXPECT_EQ(growing.front(), bar);
    EXPECT_TRUE(std::is_sorted(growing.begin(), growing.end()));
    EXPECT_EQ(growing.back(), laidOutAtOnce());
    EXPECT_EQ(pill.captions()->y(), 8);
    EXPECT_FALSE(row->isFading());
    EXPECT_TRUE(row->isVisible());

    model.setShowsCaptions(false);
    ASSERT_TRUE(row->isMoving());
    auto shrinking = heightsOver(row->motion());
    // Sorted when read backwards means that the height never grows on the way. Equal neighbours
    // pass, as heights are whole pixels.
    EXPECT_TRUE(std::is_sorted(shrinking.rbegin(), shrinking.rend()));
    // Half way back the panel must still be taller than the bar alone, or the captions would have
    // vanished in one jump.
    EXPECT_GT(shrinking[2], bar);
    EXPECT_EQ(shrinking.back(), bar);
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(*controller->top(), 38);
}

TEST_F(RecordingPillMotionTest, ANoticeFadesInGrowingFromItsTopEdgeAndGoesTheSameWay)
{
    probe.setPhase(Phase::recording);
    model.setShowsCaptions(true);
    probe.setLastHeard("Let's take five minutes.");
    make();
    auto& pill = shown();
    ASSERT_TRUE(settled());
    const int without = controller->panel()->height();
    RevealRow* row = pill.noticeRow();
    // Mapped into the pill's coordinates, because the card's own y counts from its parent and
    // would not show the row moving.
    const auto cardTop = [&] { return pill.noticeCard()->mapTo(&pill, QPoint()).y(); };
    // What lies below the last part: the pill's padding, neither more nor less.
    const auto below = [&](QWidget* last) { return pill.height() - last->mapTo(&pill, QPoint(0, last->height())).y(); };
    // The point at a part's full height is one past its last pixel, so the difference counts whole
    // pixels: a part at y 40 and 50 high leaves 10 in a pill of 100.
    EXPECT_EQ(below(pill.captions()), RecordingPill::padding);

    probe.setNotice(Notice::noSound());
    ASSERT_TRUE(row->isMoving());
    EXPECT_EQ(row->motion()->duration(), RecordingPill::noticeMs);
    // The row's bottom is its last pixel, one more is the first free one and 8 is the gap: a row
    // ending at 99 puts the card at 108.
    const int underCaptions = pill.captionsRow()->geometry().bottom() + 1 + 8;
    step(row->motion(), 0.5);
    EXPECT_GT(pill.noticeScale(), RecordingPill::noticeStartScale);
    EXPECT_LT(pill.noticeScale(), 1.0);
    // The scale runs from 0.9 to 1 along with the openness, so an openness of 0.6 gives 0.96.
    EXPECT_NEAR(pill.noticeScale(), 0.9 + 0.1 * row->openness(), 0.001);
    EXPECT_NEAR(row->fadeOpacity(), row->openness(), 0.01);
    EXPECT_EQ(cardTop(), underCaptions) << "it grows from its top edge, below the caption box";
    probe.setLastHeard("Back in five.");
    EXPECT_TRUE(row->isMoving()) << "words heard meanwhile leave it on its way";
    // Grabbing paints the pill with the card part-way scaled and faded, so the drawing code for
    // that state runs too.
    EXPECT_FALSE(pill.grab().isNull());
    auto growing = heightsOver(row->motion());
    EXPECT_EQ(growing.front(), without);
    EXPECT_TRUE(std::is_sorted(growing.begin(), growing.end()));
    EXPECT_EQ(growing.back(), laidOutAtOnce());
    EXPECT_EQ(pill.noticeScale(), 1.0);
    EXPECT_FALSE(row->isFading());
    EXPECT_EQ(cardTop(), underCaptions);
    EXPECT_EQ(below(pill.noticeCard()), RecordingPill::padding);
    EXPECT_EQ(pill.noticeCard()->width(), RecordingPill::contentWidth);

    // Going, it keeps its words until it is gone.
    probe.setNotice(std::nullopt);
    ASSERT_TRUE(row->isMoving());
    step(row->motion(), 0.5);
    EXPECT_LT(pill.noticeScale(), 1.0);
    EXPECT_EQ(pill.noticeCard()->titleLabel()->text(), NoticeCard::title(Notice::noSound()));
    auto shrinking = heightsOver(row->motion());
    EXPECT_TRUE(std::is_sorted(shrinking.rbegin(), shrinking.rend()));
    EXPECT_EQ(shrinking.back(), without);
    EXPECT_FALSE(row->isVisible());
    // The scale rests at 1 with the row shut as well, so it cannot be read as a sign that a notice
    // is up.
    EXPECT_EQ(pill.noticeScale(), 1.0);
    // The shut row must give back its gap along with its height, or the padding under the captions
    // would look too large.
    EXPECT_EQ(below(pill.captions()), RecordingPill::padding);

    // The pill goes away while a notice comes.
    probe.setNotice(Notice::noSound());
    step(row->motion(), 0.5);
    // The controller goes while the row's motion is half done. Nothing is checked afterwards: the
    // test passes if the teardown gets through, and pill and row must not be used from here on.
    controller.reset();
}

TEST_F(RecordingPillMotionTest, ANewCaptionCrossFadesFromTheWordsBefore)
{
    probe.setPhase(Phase::recording);
    model.setShowsCaptions(true);
    probe.setLastHeard("First we look at the graph.");
    make();
    auto& pill = shown();
    ASSERT_TRUE(settled());

    probe.setLastHeard("Then we walk along its edges.");
    QVariantAnimation* crossFade = pill.captionFade();
    ASSERT_EQ(crossFade->state(), QAbstractAnimation::Running);
    EXPECT_EQ(crossFade->duration(), RecordingPill::captionFadeMs);
    EXPECT_EQ(pill.captionText(), "Then we walk along its edges.") << "the new words are the box's at once";
    EXPECT_EQ(pill.fadingCaption(), "First we look at the graph.");
    step(crossFade, 0.5);
    // An easing that slows towards its end is ahead of linear at half time; a quadratic one, for
    // instance, would stand at 0.75.
    EXPECT_GT(crossFade->currentValue().toReal(), 0.5) << "easing out";
    EXPECT_FALSE(pill.captions()->grab().isNull());
    // A caption that comes before the fade ended fades out what the box shows.
    probe.setLastHeard("And count them.");
    EXPECT_EQ(pill.fadingCaption(), "Then we walk along its edges.");
    // The same animation object is stepped again, so the newer caption has to restart this fade
    // and not put another in its place.
    step(crossFade, 1);
    EXPECT_EQ(crossFade->state(), QAbstractAnimation::Stopped);
    EXPECT_TRUE(pill.fadingCaption().isEmpty());
    EXPECT_EQ(pill.captionText(), "And count them.");
}

TEST_F(RecordingPillMotionTest, NothingMovesUnderReduceMotionWhileHiddenOrOnAChangeOfPhase)
{
    // In each row, before sets the state the pill opens with and change is the step that must take
    // effect without motion. The two last flags say which rows are open afterwards, and stand for
    // an openness of 1 or 0.
    const struct {
        const char* what;
        bool reduceMotion;
        bool hidden;
        std::function<void()> before;
        std::function<void()> change;
        bool captions;
        bool notice;
    } cases[] = {
        {"captions on, Reduce Motion", true, false, [] {}, [&] { model.setShowsCaptions(true); }, true, false},
        {"captions off, Reduce Motion", true, false, [&] { model.setShowsCaptions(true); },
            [&] { model.setShowsCaptions(false); }, false, false},
        {"a notice comes, Reduce Motion", true, false, [] {}, [&] { probe.setNotice(Notice::noSound()); }, false, true},
        {"a notice goes, Reduce Motion", true, false, [&] { probe.setNotice(Notice::noSound()); },
            [&] { probe.setNotice(std::nullopt); }, false, false},
        {"a new caption, Reduce Motion", true, false, [&] { model.setShowsCaptions(true); },
            [&] { probe.setLastHeard("Next slide."); }, true, false},
        {"captions on, hidden", false, true, [] {}, [&] { model.setShowsCaptions(true); }, true, false},
        {"a notice comes, hidden", false, true, [] {}, [&] { probe.setNotice(Notice::noSound()); }, false, true},
        {"a new caption, hidden", false, true, [&] { model.setShowsCaptions(true); },
            [&] { probe.setLastHeard("Next slide."); }, true, false},
        {"the recording ends with captions on", false, false, [&] { model.setShowsCaptions(true); },
            [&] { probe.setPhase(Phase::finishing); }, false, false},
        {"the recording starts with captions on", false, false,
            [&] {
                model.setShowsCaptions(true);
                probe.setPhase(Phase::ready);
            },
            [&] { probe.setPhase(Phase::recording); }, true, false},
    };
    for (const auto& c : cases) {
        // The override lasts for one round of the loop. Rows with false set again what the
        // fixture's moving member already holds.
        const ReduceMotionForTest reduce(c.reduceMotion);
        // The probe and the model outlive each case, so all that an earlier case may have changed
        // is put back before this one builds its state.
        probe.setPhase(Phase::recording);
        model.setShowsCaptions(false);
        probe.setNotice(std::nullopt);
        probe.setLastHeard("So far.");
        c.before();
        make();
        auto& pill = shown();
        ASSERT_TRUE(settled()) << c.what;
        if (c.hidden) controller->panel()->hide();

        c.change();
        EXPECT_FALSE(pill.isMoving()) << c.what;
        // Asked relative to the pill, because plain visibility would be false for every row of the
        // cases whose panel is hidden.
        EXPECT_EQ(pill.captionsRow()->isVisibleTo(&pill), c.captions) << c.what;
        EXPECT_EQ(pill.noticeRow()->isVisibleTo(&pill), c.notice) << c.what;
        EXPECT_EQ(pill.captionsRow()->openness(), c.captions ? 1.0 : 0.0) << c.what;
        EXPECT_EQ(pill.noticeRow()->openness(), c.notice ? 1.0 : 0.0) << c.what;
        EXPECT_EQ(pill.noticeScale(), 1.0) << c.what;
        EXPECT_TRUE(pill.fadingCaption().isEmpty()) << c.what;
        if (!c.hidden) {
            laidOut();
            EXPECT_EQ(controller->panel()->height(), laidOutAtOnce()) << c.what;
            EXPECT_NEAR(controller->panel()->geometry().top(), 38, 0.5) << c.what;
        }
    }
}

TEST_F(RecordingPillMotionTest, ReduceMotionTurnedOnMidwayEndsEveryMotionAtOnce)
{
    probe.setPhase(Phase::recording);
    probe.setLastHeard("Before.");
    make();
    auto& pill = shown();
    ASSERT_TRUE(settled());
    model.setShowsCaptions(true);
    probe.setNotice(Notice::noSound());
    probe.setLastHeard("After.");
    // All three motions are put half way, so each of them has something left to finish when the
    // setting changes.
    step(pill.captionsRow()->motion(), 0.5);
    step(pill.noticeRow()->motion(), 0.5);
    step(pill.captionFade(), 0.5);
    ASSERT_TRUE(pill.isMoving());

    // No events are handled between this line and the checks, so the motions have to end within
    // the change of the setting itself. Only the panel's height waits for the layouts further
    // down.
    const ReduceMotionForTest reduce(true);
    EXPECT_FALSE(pill.isMoving());
    EXPECT_EQ(pill.captionsRow()->openness(), 1.0);
    EXPECT_EQ(pill.noticeRow()->openness(), 1.0);
    EXPECT_EQ(pill.noticeScale(), 1.0);
    EXPECT_TRUE(pill.fadingCaption().isEmpty());
    laidOut();
    EXPECT_EQ(controller->panel()->height(), laidOutAtOnce());
    EXPECT_NEAR(controller->panel()->geometry().top(), 38, 0.5);
}
