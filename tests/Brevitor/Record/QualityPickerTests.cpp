#include "Brevitor/Record/QualityPicker.h"
#include "RecordWidgetsFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::SummaryStyle;

class QualityPickerTest : public RecordWidgetsTest {
protected:
    // Each hint has come or gone, its fade ended.
    static bool settled(const QualityPicker& picker)
    {
        return handleEventsUntil([&] {
            return picker.headphones()->isVisibleTo(&picker) == picker.showsHeadphonesHint()
                && picker.minutesCall()->isVisibleTo(&picker) == picker.showsMinutesHint();
        });
    }
};

TEST_F(QualityPickerTest, ShowsTheMicrophoneAndTheHintsThatFitTheSource)
{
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
        model.setIncludesMicrophone(c.microphone);
        model.setFormat(c.format);
        QualityPicker picker(model, c.canWatch, c.isFile);
        picker.resize(420, picker.sizeHint().height());
        present(picker);
        EXPECT_EQ(picker.sourceLabel()->text().toStdString(), c.source) << c.what;
        EXPECT_EQ(picker.sourceSymbol(), c.canWatch ? "eye" : "waveform") << c.what;
        EXPECT_EQ(picker.microphone()->isVisible(), c.checkbox) << c.what;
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

    QTest::mouseClick(picker.microphone(), Qt::LeftButton, {}, QPoint(8, picker.microphone()->height() / 2));
    EXPECT_TRUE(model.includesMicrophone());
    EXPECT_FALSE(picker.showsMinutesHint());
    EXPECT_TRUE(picker.showsHeadphonesHint());
    ASSERT_TRUE(settled(picker));
    EXPECT_FALSE(picker.minutesCall()->isVisible());
    EXPECT_TRUE(picker.headphones()->isVisible());

    // From the model's side: the checkbox follows, and the hints with it.
    model.setIncludesMicrophone(false);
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
    window.resize(picker->sizeHint().width() + 40, picker->sizeHint().height() + 40);
    picker->move(20, 20);
    activate(window);

    // Tab reaches the checkbox, then the segments.
    for (int press = 0; press < 3 && !picker->microphone()->hasFocus(); ++press)
        QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(picker->microphone()->hasFocus());
    QTest::keyClick(picker->microphone(), Qt::Key_Space);
    EXPECT_TRUE(model.includesMicrophone());
    QTest::keyClick(picker->microphone(), Qt::Key_Space);
    EXPECT_FALSE(model.includesMicrophone());

    QTest::keyClick(picker->microphone(), Qt::Key_Tab);
    ASSERT_TRUE(picker->chapters()->hasFocus());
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
