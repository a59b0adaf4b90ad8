/*
 * Checks what the badge says and when its dot moves. The text is read both from the label and
 * through accessibility, since the two must agree, and the pulse is followed through showing,
 * pausing, a change of Reduce Motion and hiding. The pulse tests set Reduce Motion themselves, so
 * the machine's own setting doesn't decide the result.
 */
#include "Brevitor/Record/RecordingBadge.h"
#include "RecordWidgetsFixture.h"

#include <QLabel>

#include <cmath>
#include <limits>

using namespace Brevitor;
using namespace Brevitor::Testing;

class RecordingBadgeTest : public RecordWidgetsTest { };

TEST_F(RecordingBadgeTest, ShowsTheElapsedTimeOrPausedAsOneAccessibleElement)
{
    // Fractions are dropped, not rounded: 59.9 stays 0:59, and 3725.9 is 3600 + 2 * 60 + 5, so
    // 1:02:05. Negative and NaN times read as zero, and a paused badge shows the word whatever its
    // time.
    const struct {
        bool paused;
        double elapsed;
        const char* reads;
    } cases[] = {
        {false, 3725.9, "1:02:05"},
        {false, 59.9, "0:59"},
        {false, 7, "0:07"},
        {false, 750, "12:30"},
        {false, -12, "0:00"},
        {false, std::numeric_limits<double>::quiet_NaN(), "0:00"},
        {false, -std::numeric_limits<double>::infinity(), "0:00"},
        {true, 3725.9, "Paused"},
    };
    for (const auto& c : cases) {
        RecordingBadge badge(c.paused, c.elapsed);
        EXPECT_EQ(badge.timeLabel()->text().toStdString(), c.reads) << c.elapsed;
        EXPECT_EQ(accessibleText(&badge, QAccessible::Name).toStdString(), c.reads) << c.elapsed;
        // No children, so a screen reader meets the time once and not again on the label inside.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(&badge)->childCount(), 0);
    }
    // A time past every clock reads as the transcript reads it, and the badge still shows it.
    const RecordingBadge huge(false, 1e300);
    EXPECT_EQ(huge.text().toStdString(), BrevitorKit::Transcript::timestamp(1e300));

    // Rebuilt by its owner twice a second, the badge follows.
    RecordingBadge badge(false, 0);
    badge.setElapsed(61.5);
    EXPECT_EQ(accessibleText(&badge, QAccessible::Name), "1:01");
    badge.setPaused(true);
    EXPECT_EQ(accessibleText(&badge, QAccessible::Name), "Paused");
}

TEST_F(RecordingBadgeTest, TheDotPulsesOnlyWhileRecordingWithMotionAllowed)
{
    const ReduceMotionForTest moving(false);
    RecordingBadge badge(false, 12);
    EXPECT_FALSE(badge.isPulsing()) << "it starts pulsing once shown";
    present(badge);
    EXPECT_TRUE(badge.isPulsing());

    badge.setPaused(true);
    EXPECT_FALSE(badge.isPulsing());
    // Pausing has to bring the dot back to full opacity, not leave it at whatever faded value the
    // pulse had reached.
    EXPECT_EQ(badge.dotOpacity(), 1);
    badge.setPaused(false);
    EXPECT_TRUE(badge.isPulsing());

    // No events are handled between this change and the checks, so the badge must respond within
    // the call itself. The guard above still restores the reading from before the test.
    ReduceMotion::shared().set(true);
    EXPECT_FALSE(badge.isPulsing()) << "still, and red: the time goes on";
    EXPECT_EQ(badge.dotOpacity(), 1);
    EXPECT_EQ(badge.text(), "0:12");
    ReduceMotion::shared().set(false);
    EXPECT_TRUE(badge.isPulsing());

    badge.hide();
    EXPECT_FALSE(badge.isPulsing());
}

TEST_F(RecordingBadgeTest, WithReduceMotionOnTheDotNeverMoves)
{
    // Here the setting is on before the badge exists, so showing it must not start the pulse; the
    // test above changes it on a badge already pulsing.
    const ReduceMotionForTest still(true);
    RecordingBadge badge(false, 3725.9);
    present(badge);
    EXPECT_FALSE(badge.isPulsing());
    EXPECT_EQ(badge.dotOpacity(), 1);
}
