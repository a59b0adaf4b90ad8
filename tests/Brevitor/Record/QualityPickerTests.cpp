/*
 * Checks which hints the quality picker shows for a source, a microphone setting and a summary
 * format, and how its rows move when a hint comes or goes. The tests change the shared model or
 * the widgets and look for the effect on the other side. For motion, a picker in a window is
 * stepped by hand through its reveal animations, and its geometry is compared with that of a
 * second picker laid out afresh for the same model. Reduce Motion has to be set before a change
 * that is meant to move, or not to move, the rows.
 */
#include "Brevitor/Record/QualityPicker.h"
#include "Brevitor/Record/RevealRow.h"
#include "RecordWidgetsFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <memory>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::SummaryStyle;

class QualityPickerTest : public RecordWidgetsTest {
protected:
    // Each hint has come or gone, its fade ended.
    static bool settled(const QualityPicker& picker)
    {
        // The shows functions give the state that is wanted, and isVisibleTo() the state reached,
        // so they differ while a hint is still fading. Asking relative to the picker keeps the
        // answer independent of whether the picker itself is on screen.
        return handleEventsUntil([&] {
            return picker.headphones()->isVisibleTo(&picker) == picker.showsHeadphonesHint()
                && picker.minutesCall()->isVisibleTo(&picker) == picker.showsMinutesHint();
        });
    }

    // A picker at the top of a window, at the height it asks for, as the record screen places it.
    struct Placed {
        QWidget window;
        QualityPicker* picker;

        Placed(RecordModel& model)
        {
            auto* column = new QVBoxLayout(&window);
            // The window owns the picker, so the raw pointer is good for as long as this Placed
            // lives. The two flags are canWatch and isFile: a source with a picture, being
            // recorded.
            picker = new QualityPicker(model, true, false, &window);
            column->addWidget(picker);
            // The stretch takes the spare height, so the picker isn't pulled taller than it asks
            // to be and its height can be measured.
            column->addStretch(1);
            window.resize(460, 300);
        }

        // Where the summary's row and the end of the picker are now, once the layouts followed.
        std::pair<int, int> rows() const
        {
            // Just the posted layout requests are delivered, so the geometry catches up without
            // running the timers that would carry an animation on. One layout's change can post a
            // request for the one around it, hence several passes.
            for (int pass = 0; pass < 3; ++pass)
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            return {picker->segments()->mapTo(&window, QPoint()).y(), picker->height()};
        }
    };

    // Where the rows are when the picker is laid out from the start for the model as it is.
    std::pair<int, int> laidOutAtOnce()
    {
        // A picker built now has no earlier state to move from, so its rows are at their final
        // places. It uses the same model, so it shows the same hints as the picker under test.
        Placed reference(model);
        present(reference.window);
        return reference.rows();
    }

    static void step(RevealRow* row, double fraction)
    {
        // Sets the animation's clock directly, so the result doesn't depend on real time. A
        // fraction of 1 reaches the full duration, at which a QPropertyAnimation stops by itself.
        row->motion()->setCurrentTime(int(row->motion()->duration() * fraction));
    }
};

TEST_F(QualityPickerTest, ShowsTheMicrophoneAndTheHintsThatFitTheSource)
{
    // The rows come down to three rules. canWatch picks the source's text and symbol, the
    // headphones hint needs the microphone on, and the minutes hint needs the meeting format with
    // the microphone off. A file shows no checkbox and neither hint, whatever the model holds.
    const struct {
        const char* what;
        bool canWatch;
        bool isFile;
        bool microphone;
        SummaryStyle format;
        const char* source;
        bool checkbox;
        bool headphones;
        bool minutesHint;
    } cases[] = {
        {"a window, chapters", true, false, false, SummaryStyle::chapters, "Listens and reads what's on screen", true,
            false, false},
        {"a window, minutes without the microphone", true, false, false, SummaryStyle::meeting,
            "Listens and reads what's on screen", true, false, true},
        {"a window, minutes with the microphone", true, false, true, SummaryStyle::meeting,
            "Listens and reads what's on screen", true, true, false},
        {"sound only, chapters with the microphone", false, false, true, SummaryStyle::chapters,
            "Listens to the recording", true, true, false},
        {"a video file, whatever the bindings hold", true, true, true, SummaryStyle::meeting,
            "Listens and reads what's on screen", false, false, false},
        {"a sound file, minutes without the microphone", false, true, false, SummaryStyle::meeting,
            "Listens to the recording", false, false, false},
    };
    for (const auto& c : cases) {
        // The model is set before the picker is built, so this covers the first state and not a
        // change.
        model.setIncludesMicrophone(c.microphone);
        model.setFormat(c.format);
        QualityPicker picker(model, c.canWatch, c.isFile);
        picker.resize(420, picker.sizeHint().height());
        present(picker);
        EXPECT_EQ(picker.sourceLabel()->text().toStdString(), c.source) << c.what;
        EXPECT_EQ(picker.sourceSymbol(), c.canWatch ? "eye" : "waveform") << c.what;
        EXPECT_EQ(picker.microphone()->isVisible(), c.checkbox) << c.what;
        // Checked for files too: the hidden checkbox still follows the model, as in the video
        // file's case, where the microphone is on.
        EXPECT_EQ(picker.microphone()->isChecked(), c.microphone) << c.what;
        EXPECT_EQ(picker.headphones()->isVisible(), c.headphones) << c.what;
        EXPECT_EQ(picker.minutesCall()->isVisible(), c.minutesHint) << c.what;
        EXPECT_EQ(picker.chapters()->isChecked(), c.format == SummaryStyle::chapters) << c.what;
        EXPECT_EQ(picker.minutes()->isChecked(), c.format == SummaryStyle::meeting) << c.what;
    }
}

TEST_F(QualityPickerTest, TheMicrophoneSwapsOneHintForTheOtherWithAFade)
{
    model.setFormat(SummaryStyle::meeting);
    QualityPicker picker(model, true, false);
    present(picker);
    ASSERT_TRUE(picker.minutesCall()->isVisible());

    // The click lands 8 pixels from the left edge, at the box, because a click in empty space past
    // a checkbox's label wouldn't toggle it.
    QTest::mouseClick(picker.microphone(), Qt::LeftButton, {}, QPoint(8, picker.microphone()->height() / 2));
    EXPECT_TRUE(model.includesMicrophone());
    // What should show changes with the click, whereas the widgets follow when the fade is over,
    // so visibility is checked after settled().
    EXPECT_FALSE(picker.showsMinutesHint());
    EXPECT_TRUE(picker.showsHeadphonesHint());
    ASSERT_TRUE(settled(picker));
    EXPECT_FALSE(picker.minutesCall()->isVisible());
    EXPECT_TRUE(picker.headphones()->isVisible());

    // From the model's side: the checkbox follows, and the hints with it.
    model.setIncludesMicrophone(false);
    // The checkbox follows the model at once; just the hints take time.
    EXPECT_FALSE(picker.microphone()->isChecked());
    ASSERT_TRUE(settled(picker));
    EXPECT_TRUE(picker.minutesCall()->isVisible());
    EXPECT_FALSE(picker.headphones()->isVisible());

    // Becoming a media file takes both away.
    picker.setIsFile(true);
    ASSERT_TRUE(settled(picker));
    EXPECT_FALSE(picker.minutesCall()->isVisible());
    EXPECT_FALSE(picker.microphone()->isVisible());
}

TEST_F(QualityPickerTest, TheKeyboardTogglesTheMicrophoneAndMovesTheSegments)
{
    QWidget window;
    auto* picker = new QualityPicker(model, true, false, &window);
    // The 40 extra pixels leave a margin of 20 on every side of the picker.
    window.resize(picker->sizeHint().width() + 40, picker->sizeHint().height() + 40);
    picker->move(20, 20);
    activate(window);

    // Tab reaches the checkbox, then the segments.
    for (int press = 0; press < 3 && !picker->microphone()->hasFocus(); ++press)
        QTest::keyClick(&window, Qt::Key_Tab);
    // The loop gives up after three Tabs, so a checkbox that can't be reached fails here and
    // doesn't hang the test.
    ASSERT_TRUE(picker->microphone()->hasFocus());
    QTest::keyClick(picker->microphone(), Qt::Key_Space);
    EXPECT_TRUE(model.includesMicrophone());
    QTest::keyClick(picker->microphone(), Qt::Key_Space);
    EXPECT_FALSE(model.includesMicrophone());

    QTest::keyClick(picker->microphone(), Qt::Key_Tab);
    ASSERT_TRUE(picker->chapters()->hasFocus());
    // An arrow moves the focus and chooses the segment in one step, so the model changes without a
    // Space.
    QTest::keyClick(picker->chapters(), Qt::Key_Right);
    EXPECT_EQ(model.format(), SummaryStyle::meeting);
    EXPECT_TRUE(picker->minutes()->hasFocus());
    EXPECT_TRUE(picker->minutes()->isChecked());
    EXPECT_FALSE(picker->chapters()->isChecked());
    QTest::keyClick(picker->minutes(), Qt::Key_Right);
    EXPECT_EQ(model.format(), SummaryStyle::meeting) << "the last segment stays";
    QTest::keyClick(picker->minutes(), Qt::Key_Left);
    EXPECT_EQ(model.format(), SummaryStyle::chapters);
    EXPECT_TRUE(picker->chapters()->hasFocus());

    // And from the model's side.
    model.setFormat(SummaryStyle::meeting);
    EXPECT_TRUE(picker->minutes()->isChecked());
    EXPECT_EQ(accessibleText(picker->minutes(), QAccessible::Name), "Meeting minutes");
    EXPECT_EQ(accessibleText(picker->microphone(), QAccessible::Name), QualityPicker::microphoneText);
}

TEST_F(QualityPickerTest, TheMicrophoneAndTheSummaryMoveTheRowsAfterAHintSmoothly)
{
    const ReduceMotionForTest moving(false);
    // The starting point for the comparisons below, as a pair: the y of the summary's row and the
    // height of the picker.
    const auto chaptersAlone = laidOutAtOnce();
    Placed placed(model);
    present(placed.window);
    QualityPicker& picker = *placed.picker;
    ASSERT_EQ(placed.rows(), chaptersAlone);

    // The headphones hint comes: the summary's row moves down with it, not at once.
    model.setIncludesMicrophone(true);
    ASSERT_TRUE(picker.headphonesRow()->isMoving());
    // Chapters bring no minutes hint either way, so that row has nothing to do.
    EXPECT_FALSE(picker.minutesRow()->isMoving());
    EXPECT_EQ(placed.rows(), chaptersAlone) << "it starts where it was";
    step(picker.headphonesRow(), 0.5);
    const auto halfway = placed.rows();
    step(picker.headphonesRow(), 1);
    EXPECT_FALSE(picker.headphonesRow()->isMoving());
    EXPECT_TRUE(picker.headphones()->isVisible());
    const auto withHeadphones = placed.rows();
    EXPECT_EQ(withHeadphones, laidOutAtOnce()) << "it ends where the stack lays it out";
    // Halfway must lie strictly between the two ends, in the summary's y and in the height alike.
    // A row that jumped to either end would equal one of them.
    EXPECT_GT(halfway.first, chaptersAlone.first);
    EXPECT_LT(halfway.first, withHeadphones.first);
    EXPECT_GT(halfway.second, chaptersAlone.second);
    EXPECT_LT(halfway.second, withHeadphones.second);

    // Minutes with the microphone on bring no hint, so nothing moves.
    model.setFormat(SummaryStyle::meeting);
    EXPECT_FALSE(picker.headphonesRow()->isMoving());
    EXPECT_FALSE(picker.minutesRow()->isMoving());

    // The microphone off swaps the hints: one shrinks above the summary while the other grows
    // below it.
    model.setIncludesMicrophone(false);
    ASSERT_TRUE(picker.headphonesRow()->isMoving());
    ASSERT_TRUE(picker.minutesRow()->isMoving());
    // Each row has its own animation, so both are stepped to the same point before the geometry is
    // read.
    step(picker.headphonesRow(), 0.5);
    step(picker.minutesRow(), 0.5);
    const auto swapping = placed.rows();
    // The headphones hint is above the summary, so its shrinking alone moves the summary's row up.
    // The minutes hint grows below and affects just the height, which isn't compared here.
    EXPECT_LT(swapping.first, withHeadphones.first);
    EXPECT_GT(swapping.first, chaptersAlone.first);
    EXPECT_TRUE(picker.headphones()->isVisible()) << "the going hint shows until it is gone";
    step(picker.headphonesRow(), 1);
    step(picker.minutesRow(), 1);
    EXPECT_FALSE(picker.headphones()->isVisible());
    EXPECT_TRUE(picker.minutesCall()->isVisible());
    const auto withMinutesHint = placed.rows();
    // The summary is back at its first y, since nothing is left above it that wasn't there at the
    // start.
    EXPECT_EQ(withMinutesHint.first, chaptersAlone.first);
    EXPECT_EQ(withMinutesHint, laidOutAtOnce());
}

TEST_F(QualityPickerTest, WithReduceMotionOrForAnotherSourceTheHintsComeAndGoAtOnce)
{
    // Held by pointer so that it can be ended in the middle of the test, before motion is allowed
    // again.
    auto still = std::make_unique<ReduceMotionForTest>(true);
    Placed placed(model);
    present(placed.window);
    QualityPicker& picker = *placed.picker;

    model.setIncludesMicrophone(true);
    EXPECT_FALSE(picker.headphonesRow()->isMoving());
    EXPECT_TRUE(picker.headphones()->isVisible());
    EXPECT_EQ(placed.rows(), laidOutAtOnce());
    // With the microphone on, the meeting format brings no hint, so the swap of the two hints
    // comes from the next line.
    model.setFormat(SummaryStyle::meeting);
    model.setIncludesMicrophone(false);
    EXPECT_FALSE(picker.headphonesRow()->isMoving());
    EXPECT_FALSE(picker.minutesRow()->isMoving());
    EXPECT_FALSE(picker.headphones()->isVisible());
    EXPECT_TRUE(picker.minutesCall()->isVisible());
    EXPECT_EQ(placed.rows(), laidOutAtOnce());

    // Motion allowed: a change of source is not one that moves, and Reduce Motion turned on
    // halfway ends a motion where it was going.
    still.reset();
    const ReduceMotionForTest moving(false);
    // The minutes hint is showing at this point, so there is something to hide, and it must go
    // without a motion although motion is now allowed.
    picker.setIsFile(true);
    EXPECT_FALSE(picker.minutesRow()->isMoving());
    EXPECT_FALSE(picker.minutesCall()->isVisible());
    picker.setIsFile(false);
    // Going back to a recording brought the minutes hint back, so this starts a swap in which both
    // rows have somewhere to go.
    model.setIncludesMicrophone(true);
    ASSERT_TRUE(picker.headphonesRow()->isMoving());
    step(picker.headphonesRow(), 0.3);
    // Turned on with the headphones row at 0.3 of its way. Both rows must jump to the end of the
    // swap, not back to where they came from: headphones shown, minutes hint gone.
    ReduceMotion::shared().set(true);
    EXPECT_FALSE(picker.headphonesRow()->isMoving());
    EXPECT_FALSE(picker.minutesRow()->isMoving());
    EXPECT_TRUE(picker.headphones()->isVisible());
    EXPECT_FALSE(picker.minutesCall()->isVisible());
    EXPECT_EQ(placed.rows(), laidOutAtOnce());
}
