/*
 * Checks the finishing view against a model whose state the tests set directly through probe, and
 * a clock they move by hand through ticks. A test typically puts the model into a stage with
 * finishing, builds a view over it, then changes the model again or advances the time and reads
 * what the view shows. The rows helper compares what the view computes for its stages with what
 * its row widgets show. Animations are not waited for: a test sets their current time to the end,
 * or turns Reduce Motion on and expects none to run.
 */
#include "Brevitor/Record/BreathingMark.h"
#include "Brevitor/Record/FinishingView.h"
#include "Brevitor/Record/RevealRow.h"
#include "RecordWidgetsFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QVariantAnimation>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using State = StepRow::State;

namespace {

// One row, as expected or as read from a view. An empty progress means a row without a bar, which
// is not the same as 0, a bar at its very start.
struct ViewRow {
    std::string title;
    State state;
    std::optional<double> progress;
};

// Filled by position, so the order here has to follow the fields of RecordModel::File and of the
// braces nested in it.
RecordModel::File mediaFile(bool video) { return {"/media/talk.mkv", {"talk.mkv", 600, video, true}}; }

} // namespace

// Model, probe and ticks come from the base fixture and last for the whole test, so a call to
// finishing also changes the model under a view that was built earlier.
class FinishingViewTest : public RecordWidgetsTest {
protected:
    // Finishing begun as the controller begins it, then moved on to `stage`.
    void finishing(bool looks, std::optional<RecordModel::File> file, FinishingStage stage, std::int64_t moments = 0,
        double fileProgress = 0)
    {
        // A view that already exists can react between these calls. The stage comes last, so that
        // by then the file, its progress and the count of moments are in place.
        probe.setFile(std::move(file));
        probe.setFileProgress(fileProgress);
        probe.setPhase(Phase::finishing);
        probe.startFinishing(looks);
        probe.setMomentsToDescribe(moments);
        probe.setFinishingStage(stage);
    }

    // The rows as the view computes them and as it shows them, which must agree.
    static std::vector<ViewRow> rows(const FinishingView& view)
    {
        std::vector<ViewRow> computed;
        for (const auto stage : view.stages())
            computed.push_back({view.title(stage).toStdString(), view.state(stage), view.progress(stage)});
        // An ASSERT needs a function that returns void, so a wrong number of rows is only noted
        // here and the loop below stops at the shorter list instead of reading past its end.
        EXPECT_EQ(view.rows().size(), computed.size());
        for (std::size_t index = 0; index < std::min(view.rows().size(), computed.size()); ++index) {
            const StepRow& shown = *view.rows()[index];
            EXPECT_EQ(shown.titleLabel()->text().toStdString(), computed[index].title);
            EXPECT_EQ(shown.state(), computed[index].state) << computed[index].title;
            // Asks whether the bar would show if its row did, so the check also holds for a view
            // that was never put on screen.
            EXPECT_EQ(shown.bar()->isVisibleTo(&shown), computed[index].progress.has_value()) << computed[index].title;
            if (computed[index].progress) {
                // The bar counts in thousandths: a progress of 0.4 has to show as 400.
                EXPECT_EQ(shown.bar()->value(), std::lround(*computed[index].progress * 1000)) << computed[index].title;
            }
        }
        return computed;
    }
};

// The title follows the stage, the count and the file. With a count of 0 the looking row keeps its
// general title, even once it is done; 1 takes the singular, and 12345 is written without a
// separator.
TEST_F(FinishingViewTest, EachKindOfFinishingListsItsStagesWithTheirTitlesStatesAndBar)
{
    const auto none = std::nullopt;
    const struct {
        const char* what;
        bool looks;
        std::optional<RecordModel::File> file;
        FinishingStage stage;
        std::int64_t moments;
        double fileProgress;
        std::vector<ViewRow> expected;
    } cases[] = {
        {"a recording without looking, listening", false, none, FinishingStage::listening, 0, 0,
            {{"Finishing the transcript", State::current, none}, {"Writing the summary", State::upcoming, none}}},
        {"a recording without looking, writing", false, none, FinishingStage::writing, 0, 0,
            {{"Transcript ready", State::done, none}, {"Writing the summary", State::current, none}}},
        {"looking, no moments counted yet", true, none, FinishingStage::listening, 0, 0,
            {{"Finishing the transcript", State::current, none}, {"Looking at the screen", State::upcoming, none},
                {"Writing the summary", State::upcoming, none}}},
        {"looking at one moment", true, none, FinishingStage::looking, 1, 0,
            {{"Transcript ready", State::done, none}, {"Looking at 1 moment", State::current, none},
                {"Writing the summary", State::upcoming, none}}},
        {"looked at one moment", true, none, FinishingStage::writing, 1, 0,
            {{"Transcript ready", State::done, none}, {"Looked at 1 moment", State::done, none},
                {"Writing the summary", State::current, none}}},
        {"no moments, also when done", true, none, FinishingStage::writing, 0, 0,
            {{"Transcript ready", State::done, none}, {"Looking at the screen", State::done, none},
                {"Writing the summary", State::current, none}}},
        {"a count without separators", true, none, FinishingStage::looking, 12345, 0,
            {{"Transcript ready", State::done, none}, {"Looking at 12345 moments", State::current, none},
                {"Writing the summary", State::upcoming, none}}},
        {"a video file while listening", true, mediaFile(true), FinishingStage::listening, 0, 0.4,
            {{"Watching and listening", State::current, 0.4}, {"Looking at the screen", State::upcoming, none},
                {"Writing the summary", State::upcoming, none}}},
        {"a sound file while listening", false, mediaFile(false), FinishingStage::listening, 0, 0.25,
            {{"Listening", State::current, 0.25}, {"Writing the summary", State::upcoming, none}}},
        {"a sound file once listened to", false, mediaFile(false), FinishingStage::writing, 0, 1,
            {{"Transcript ready", State::done, none}, {"Writing the summary", State::current, none}}},
    };
    // One view serves all the cases, so each case also tests the change from the one before it,
    // such as the step from the video file's three rows back to the sound file's two.
    FinishingView view(model, ManualTicks::viewClock(ticks));
    for (const auto& c : cases) {
        finishing(c.looks, c.file, c.stage, c.moments, c.fileProgress);
        const auto shown = rows(view);
        // Fatal, because the loop below indexes both lists with the same number.
        ASSERT_EQ(shown.size(), c.expected.size()) << c.what;
        for (std::size_t index = 0; index < shown.size(); ++index) {
            EXPECT_EQ(shown[index].title, c.expected[index].title) << c.what;
            EXPECT_EQ(shown[index].state, c.expected[index].state) << c.what << ": " << shown[index].title;
            // Compared exactly, without a tolerance: the view is expected to hand on the model's
            // fraction unchanged, and a row without a bar equals only an empty progress.
            EXPECT_EQ(shown[index].progress, c.expected[index].progress) << c.what << ": " << shown[index].title;
        }
    }
}

// Follows one row widget through the end of its stage: spinner and bar first, then the check mark
// at once, while the bar leaves over an animation.
TEST_F(FinishingViewTest, AStageChangeMovesTheMarksAndTakesTheBarAway)
{
    finishing(false, mediaFile(true), FinishingStage::listening, 0, 0.5);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    view.resize(520, 560);
    present(view);
    // Kept as a reference through the stage change, which is valid only as long as the view reuses
    // its row widgets. That is why the address is compared below before the row is read again.
    StepRow& first = *view.rows()[0];
    EXPECT_EQ(first.markName(), "spinner");
    EXPECT_TRUE(first.bar()->isVisible());

    probe.setFileProgress(0.75);
    EXPECT_EQ(first.bar()->value(), 750);
    probe.setFinishingStage(FinishingStage::writing);
    ASSERT_EQ(view.rows()[0], &first) << "the same rows stay, so their marks can move";
    EXPECT_EQ(first.titleLabel()->text(), "Transcript ready");
    EXPECT_EQ(first.markName(), "checkmark.circle.fill");
    // The bar's row shrinks with the card's spring, then the bar is gone.
    ASSERT_TRUE(first.barRow()->isMoving());
    // Setting the time to the full duration ends the animation at once, so the bar's disappearance
    // can be checked without waiting.
    first.barRow()->motion()->setCurrentTime(first.barRow()->motion()->duration());
    EXPECT_FALSE(first.bar()->isVisible());
    EXPECT_EQ(view.rows()[1]->markName(), "spinner");
}

TEST_F(FinishingViewTest, WithReduceMotionAStageChangeMovesNothing)
{
    // Set before the view is built and kept to the end of the test, so the view meets the stage
    // change with Reduce Motion already on.
    ReduceMotionForTest still(true);
    finishing(false, mediaFile(true), FinishingStage::listening, 0, 0.5);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    view.resize(520, 560);
    present(view);
    StepRow& first = *view.rows()[0];
    probe.setFinishingStage(FinishingStage::writing);
    EXPECT_FALSE(first.barRow()->isMoving());
    EXPECT_FALSE(first.bar()->isVisible());
    // Neither the check mark's entrance, the title's cross-fade nor the bar's row runs.
    EXPECT_EQ(first.markName(), "checkmark.circle.fill");
    // Searches the whole tree below the view, so an animation added to a child widget later is
    // covered too, provided it is owned by an object in that tree.
    for (const auto* animation : view.findChildren<QVariantAnimation*>())
        EXPECT_NE(animation->state(), QAbstractAnimation::Running);
}

// Seconds are cut off, not rounded, so 59.9 still reads 0:59. Minutes run on past an hour: 3661
// seconds are 61 minutes and 1 second, shown as 61:01. A negative wait and one that is not a
// number both read 0:00.
TEST_F(FinishingViewTest, TheWaitingTimeIsWholeMinutesAndSeconds)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double after;
        const char* reads;
    } cases[] = {
        {0, "0:00"},
        {-0.4, "0:00"}, // a start a little in the future
        {-1e12, "0:00"},
        {0.99, "0:00"},
        {59, "0:59"},
        {59.9, "0:59"},
        {60, "1:00"},
        {3661, "61:01"},
        {4505, "75:05"},
        {nan, "0:00"},
        {-infinity, "0:00"},
        // Past the range of whole seconds: clamped before it became an integer.
        {infinity, "150000000000000000:00"},
        {1e300, "150000000000000000:00"},
    };
    // Every case is an offset from this start, handed to waited as a date, so the clock does not
    // need to move. The largest reading, 150000000000000000 minutes, is 9e18 seconds, which still
    // fits a signed 64-bit integer.
    probe.setFinishingStartedAt(BrevitorKit::Date(800000000));
    const FinishingView view(model, ManualTicks::viewClock(ticks));
    for (const auto& c : cases)
        EXPECT_EQ(view.waited(BrevitorKit::Date(800000000 + c.after)).toStdString(), c.reads) << c.after;
}

TEST_F(FinishingViewTest, TheTimeOnScreenAdvancesEachWholeSecondWhileShown)
{
    finishing(false, std::nullopt, FinishingStage::listening);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    // Shown a quarter of a second into the wait, so that the whole seconds of the wait and those
    // since showing differ. At 0.25 + 0.7 = 0.95 the text must still be 0:00, and 0.05 later it
    // must be 0:01; a timer that simply ran one second from showing would fire at 1.25.
    ticks->advance(0.25);
    present(view);
    EXPECT_EQ(view.timeLabel()->text(), "0:00");

    ticks->advance(0.7);
    EXPECT_EQ(view.timeLabel()->text(), "0:00");
    ticks->advance(0.05);
    EXPECT_EQ(view.timeLabel()->text(), "0:01");
    ticks->advance(58);
    EXPECT_EQ(view.timeLabel()->text(), "0:59");
    ticks->advance(1);
    EXPECT_EQ(view.timeLabel()->text(), "1:00");
    // One jump over many ticks: 60 + 3601 = 3661 seconds. The manual ticks run each firing that
    // falls due on the way, in time order.
    ticks->advance(3601);
    EXPECT_EQ(view.timeLabel()->text(), "61:01");

    // A new finishing starts the count again.
    probe.startFinishing(true);
    // Read without advancing the time, so the reset has to come from the new start itself and not
    // from the next tick.
    EXPECT_EQ(view.timeLabel()->text(), "0:00");
    ticks->advance(1);
    EXPECT_EQ(view.timeLabel()->text(), "0:01");

    view.hide();
    // Counts the running timers of everything built on these ticks, so a hidden view must leave
    // none of them active.
    EXPECT_EQ(ticks->running(), 0);
}

TEST_F(FinishingViewTest, WithReduceMotionTheMarkStandsStill)
{
    FinishingView view(model, ManualTicks::viewClock(ticks));
    {
        // Limited to this block, so that the view is first shown with Reduce Motion on and the
        // setting can change afterwards while it stays on screen.
        const ReduceMotionForTest still(true);
        present(view);
        EXPECT_FALSE(view.breathingMark()->isBreathing());
        EXPECT_EQ(view.breathingMark()->glow(), BreathingMark::mark(false));
        EXPECT_EQ(view.breathingMark()->glow().scale, 1);
    }
    const ReduceMotionForTest moving(false);
    // The view is not shown again here: the change of the setting alone has to start the
    // breathing.
    EXPECT_TRUE(view.breathingMark()->isBreathing());
    ReduceMotion::shared().set(true);
    EXPECT_FALSE(view.breathingMark()->isBreathing());
    EXPECT_EQ(view.breathingMark()->glow(), BreathingMark::mark(false));
    // Turned off again before hiding, so that hiding is the one reason left for the mark to stand
    // still.
    ReduceMotion::shared().set(false);
    view.hide();
    EXPECT_FALSE(view.breathingMark()->isBreathing()) << "it breathes only while shown";
}

TEST_F(FinishingViewTest, EachRowIsOneAccessibleElementWithItsStateAsValue)
{
    // The middle of three stages, which gives one row in each state: done, current and upcoming.
    finishing(true, std::nullopt, FinishingStage::looking, 3);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    const struct {
        const char* name;
        const char* value;
    } expected[]
        = {{"Transcript ready", "Done"}, {"Looking at 3 moments", "In progress"}, {"Writing the summary", "Waiting"}};
    ASSERT_EQ(view.rows().size(), 3u);
    for (std::size_t index = 0; index < 3; ++index) {
        StepRow* row = view.rows()[index];
        EXPECT_EQ(accessibleText(row, QAccessible::Name), expected[index].name);
        EXPECT_EQ(accessibleText(row, QAccessible::Value), expected[index].value);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(row)->childCount(), 0) << "one element, not its parts";
    }
}

// Places are indexes into the new text from the left, with the colon counted. From 0:59 to 1:00
// the places 0, 2 and 3 change and the colon at 1 stays. From 9:59 to 10:00 the length changes, so
// all five places roll, the colon included.
TEST_F(FinishingViewTest, TheDigitsOfTheTimeRollWhenTheyChange)
{
    const ReduceMotionForTest moving(false);
    finishing(false, std::nullopt, FinishingStage::listening);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    view.resize(520, 560);
    present(view);
    RollingDigits& time = *view.timeLabel();
    EXPECT_FALSE(time.isRolling()) << "shown for the first time, it does not roll";

    const auto finish = [&] { time.motion()->setCurrentTime(time.motion()->duration()); };
    const struct {
        double at;
        const char* reads;
        QList<int> rolls;
    } cases[] = {
        {1, "0:01", {3}}, {10, "0:10", {2, 3}}, {60, "1:00", {0, 2, 3}}, {61, "1:01", {3}},
        {600, "10:00", {0, 1, 2, 3, 4}}, // one more place: all of it rolls
    };
    double now = 0;
    for (const auto& c : cases) {
        // Goes to one second before the wanted time and ends any roll left from there, so that the
        // next tick's roll is the one examined. For 60 after 10 this advances 49 seconds to 0:59,
        // then one more to 1:00.
        ticks->advance(c.at - 1 - now);
        finish();
        ticks->advance(1);
        now = c.at;
        EXPECT_EQ(time.text().toStdString(), c.reads) << "read at once";
        ASSERT_TRUE(time.isRolling()) << c.reads;
        EXPECT_EQ(time.rollingPlaces(), c.rolls) << c.reads;
        // Grabbing the widget in mid-roll runs its painting with digits between two places, which
        // the checks at rest do not reach.
        time.motion()->setCurrentTime(time.motion()->duration() / 2);
        EXPECT_FALSE(time.grab().isNull()) << "drawn halfway";
        finish();
        EXPECT_FALSE(time.isRolling()) << c.reads;
        EXPECT_TRUE(time.rollingPlaces().isEmpty()) << c.reads;
        // A progress of 1 is the state of rest, reached together with an empty list of rolling
        // places.
        EXPECT_EQ(time.progress(), 1) << c.reads;
    }
}

// Three ways to a new time without a roll: Reduce Motion on from the start, turned on during a
// roll, and a hidden view.
TEST_F(FinishingViewTest, TheTimeChangesWithoutRollingUnderReduceMotionOrWhileHidden)
{
    finishing(false, std::nullopt, FinishingStage::listening);
    FinishingView view(model, ManualTicks::viewClock(ticks));
    RollingDigits& time = *view.timeLabel();
    {
        const ReduceMotionForTest still(true);
        present(view);
        ticks->advance(1);
        EXPECT_EQ(time.text(), "0:01");
        EXPECT_FALSE(time.isRolling());
        EXPECT_TRUE(time.rollingPlaces().isEmpty());
    }

    // Reduce Motion turned on halfway ends the roll on the new time.
    const ReduceMotionForTest moving(false);
    ticks->advance(1);
    ASSERT_TRUE(time.isRolling());
    // A third of the way in, so that there is a roll under way for the setting to cut short.
    time.motion()->setCurrentTime(time.motion()->duration() / 3);
    ReduceMotion::shared().set(true);
    EXPECT_FALSE(time.isRolling());
    EXPECT_TRUE(time.rollingPlaces().isEmpty());
    EXPECT_EQ(time.text(), "0:02");
    // Off again, so that the missing roll below is due to the view being hidden and not to the
    // setting.
    ReduceMotion::shared().set(false);

    // Hidden, a new finishing sets its time at once.
    view.hide();
    // The model's wait grows while the view is hidden; the new finishing must then replace the old
    // text without the view being shown.
    ticks->advance(5);
    probe.startFinishing(true);
    EXPECT_EQ(time.text(), "0:00");
    EXPECT_FALSE(time.isRolling());
}
