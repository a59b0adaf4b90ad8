/*
 * Checks the notice card: its content for each notice, what its buttons do to the recording model,
 * and how its button bar comes and goes. The card and the model learn of a notice separately: the
 * card from its constructor or setNotice, the model from probe, so a test that needs both to agree
 * sets both. Clicks act on the model, and the go-on button's text then follows the model's
 * quality. Tests of motion step the bar's animation by hand and compare the card's height with
 * that of a fresh card for the same notice.
 */
#include "Brevitor/Record/NoticeButtonStyle.h"
#include "Brevitor/Record/NoticeCard.h"
#include "Brevitor/Record/RevealRow.h"
#include "Brevitor/Shell/Symbols.h"
#include "RecordWidgetsFixture.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include <string>
#include <vector>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::CaptureQuality;

// The window owns the card and is destroyed before the base fixture's members, so the card goes
// before the model it refers to.
class NoticeCardTest : public RecordWidgetsTest {
protected:
    // A recording under way with `notice` shown, as the event loop leaves it.
    void recordingWith(const Notice& notice)
    {
        // This tells the model alone; a card still has to be given the same notice.
        probe.setPhase(Phase::recording);
        probe.setResumedAt(sleep.clock()->monotonic());
        probe.setNotice(notice);
    }

    // The card in a window of its own, as the record screen places it.
    NoticeCard& cardInWindow(const Notice& notice)
    {
        window.setAutoFillBackground(true);
        // Call this once per test, since a widget takes only one layout.
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(20, 20, 20, 20);
        card = new NoticeCard(notice, model, &window);
        column->addWidget(card);
        // The stretch takes the spare height, so the card keeps the height its content asks for.
        column->addStretch(1);
        // Wrapped text makes the height depend on the width, so it is asked for at 480; the size
        // hint serves if the layout has no such dependence.
        window.resize(480, window.hasHeightForWidth() ? window.heightForWidth(480) : window.sizeHint().height());
        return *card;
    }

    static std::vector<std::string> shownButtons(const NoticeCard& card)
    {
        std::vector<std::string> texts;
        for (const auto* button : {card.goOnButton(), card.stopButton()}) {
            // Relative to the card, so this also works for a card that was never shown.
            if (button->isVisibleTo(&card)) texts.push_back(button->text().toStdString());
        }
        return texts;
    }

    // The card at the top of a window with room for any notice's card.
    void cardAtTop(const Notice& notice)
    {
        cardInWindow(notice);
        // A fixed height replaces the fitted one, so the card can grow and shrink without the
        // window's size holding it.
        window.resize(480, 400);
    }

    // The card's height once the layouts followed.
    int cardHeight() const
    {
        // Handling one layout request can post another for a parent, hence the repeats. Sending
        // this one kind of event leaves timers alone, so the animation does not move on while the
        // height is read.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        return card->height();
    }

    // The height of a card laid out for `notice` from the start, as wide as the shown one.
    int laidOutAtOnce(const Notice& notice)
    {
        const NoticeCard reference(notice, model);
        // Asked for at the shown card's width, because the text wraps differently at another width
        // and the heights could not be compared.
        return reference.heightForWidth(card->width());
    }

    // The fraction is one of time, from 0 to 1, not of distance. On a spring, half the time need
    // not be half the way, so the tests only expect a height between the two ends; 1 ends the
    // motion.
    void step(double fraction)
    {
        QPropertyAnimation* motion = card->buttonBar()->motion();
        motion->setCurrentTime(int(motion->duration() * fraction));
    }

    QWidget window;
    // Set by cardInWindow and null until then; the window deletes it.
    NoticeCard* card = nullptr;
};

TEST_F(NoticeCardTest, EachNoticeHasItsIconTitleTextAndButtons)
{
    using Buttons = std::vector<std::string>;
    const struct {
        Notice notice;
        const char* icon;
        const char* title;
        Buttons buttons;
    } table[] = {
        {Notice::stoppedBySystem("The stream ended."), "speaker.slash.fill", "Recording stopped", {}},
        {Notice::otherTab("Lecture 4"), "speaker.slash.fill", "Watching paused", {}},
        {Notice::failed("Couldn't start recording."), "speaker.slash.fill", "Something went wrong", {}},
        {Notice::protectedVideo(), "eye.slash.fill", "This video is protected", {"Keep Listening", "Stop"}},
        {Notice::noSound(), "speaker.slash.fill", "No sound from this window", {"Keep Going", "Stop"}},
        {Notice::contentBlocked(), "speaker.slash.fill", "Recording stopped", {}},
        {Notice::microphoneDenied(), "mic.slash.fill", "Microphone not allowed", {}},
    };
    // Each row gets a new card that is never shown, so nothing remains from the notice before.
    for (const auto& row : table) {
        recordingWith(row.notice);
        const NoticeCard shown(row.notice, model);
        const std::string what(row.notice.caseName());
        EXPECT_EQ(shown.iconView()->name().toStdString(), row.icon) << what;
        // Comparing the name alone would also pass for an icon that cannot be drawn.
        EXPECT_TRUE(Symbols::isKnown(shown.iconView()->name())) << what << ": the icon is drawn";
        EXPECT_EQ(shown.titleLabel()->text().toStdString(), row.title) << what;
        EXPECT_EQ(shown.textLabel()->text().toStdString(), row.notice.text()) << what;
        EXPECT_EQ(shownButtons(shown), row.buttons) << what;
    }
    // Shown again for another notice, one card changes its whole content.
    NoticeCard reused(Notice::noSound(), model);
    // From a notice with buttons to one without. This card is not on screen, so its buttons must
    // be gone at once, with no animation to step.
    reused.setNotice(Notice::microphoneDenied());
    EXPECT_EQ(reused.iconView()->name(), "mic.slash.fill");
    EXPECT_EQ(reused.titleLabel()->text(), "Microphone not allowed");
    EXPECT_TRUE(shownButtons(reused).empty());
}

TEST_F(NoticeCardTest, KeepListeningGoesOnWithSoundOnlyAndTheCardThenOffersKeepGoing)
{
    recordingWith(Notice::protectedVideo());
    cardInWindow(Notice::protectedVideo());
    present(window);
    ASSERT_EQ(shownButtons(*card), (std::vector<std::string> {"Keep Listening", "Stop"}));

    // The click lowers the quality and clears the model's notice, but the card keeps showing the
    // protected video. Its button changes because the quality did: with sound only there is no
    // picture left to give up.
    QTest::mouseClick(card->goOnButton(), Qt::LeftButton);
    EXPECT_EQ(model.quality(), CaptureQuality::soundOnly);
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_TRUE(model.dismissed().contains(Notice::protectedVideo()));
    EXPECT_EQ(shownButtons(*card), (std::vector<std::string> {"Keep Going", "Stop"}));
    EXPECT_EQ(accessibleText(card->goOnButton(), QAccessible::Name), "Keep Going");

    // The card follows the quality both ways.
    model.setQuality(CaptureQuality::standard);
    EXPECT_EQ(card->goOnButton()->text(), "Keep Listening");
}

TEST_F(NoticeCardTest, KeepGoingDismissesAndStopEndsTheRecording)
{
    recordingWith(Notice::noSound());
    cardInWindow(Notice::noSound());
    present(window);
    QTest::mouseClick(card->goOnButton(), Qt::LeftButton);
    EXPECT_FALSE(model.notice().has_value());
    EXPECT_TRUE(model.dismissed().contains(Notice::noSound()));
    EXPECT_EQ(model.quality(), CaptureQuality::standard) << "no sound changes nothing of the picture";

    // Keep Going on a protected video of a recording that is already sound only.
    model.setQuality(CaptureQuality::soundOnly);
    // The first click cleared the model's notice, so card and model are both given the new one
    // before the next click.
    card->setNotice(Notice::protectedVideo());
    probe.setNotice(Notice::protectedVideo());
    QTest::mouseClick(card->goOnButton(), Qt::LeftButton);
    EXPECT_FALSE(model.notice().has_value());

    std::vector<bool> told;
    // Connected just before the stop, so the list holds what the stop reports and nothing earlier:
    // exactly one false.
    model.onRecordingChanged = [&](bool recording) { told.push_back(recording); };
    QTest::mouseClick(card->stopButton(), Qt::LeftButton);
    // Which phase comes next is left open; what matters here is that recording has ended.
    EXPECT_NE(model.phase(), Phase::recording);
    EXPECT_EQ(told, std::vector<bool> {false});
}

TEST_F(NoticeCardTest, TheKeyboardReachesAndPressesTheButtons)
{
    recordingWith(Notice::protectedVideo());
    cardInWindow(Notice::protectedVideo());
    // Key presses move the focus as they do for a user only in an active window.
    activate(window);
    QTest::keyClick(&window, Qt::Key_Tab);
    // The first Tab may land on another widget, so one more is allowed before the go-on button
    // must have the focus.
    if (!card->goOnButton()->hasFocus()) QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(card->goOnButton()->hasFocus());
    QTest::keyClick(card->goOnButton(), Qt::Key_Tab);
    ASSERT_TRUE(card->stopButton()->hasFocus());
    QTest::keyClick(card->stopButton(), Qt::Key_Backtab);
    ASSERT_TRUE(card->goOnButton()->hasFocus());

    // Space on the focused button must do the same as a click: the recording goes on with sound
    // only.
    QTest::keyClick(card->goOnButton(), Qt::Key_Space);
    EXPECT_EQ(model.quality(), CaptureQuality::soundOnly);
    EXPECT_EQ(accessibleText(card->stopButton(), QAccessible::Name), "Stop");
}

TEST_F(NoticeCardTest, ALongFailureWrapsInsideTheCardAsPlainText)
{
    // Thousands of characters, markup, right-to-left words and a broken UTF-8 sequence.
    std::string message = "<b>not bold</b> \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xff\xfe ";
    // Adds 600 times 10 characters, so the text has to wrap over many lines.
    for (int word = 0; word < 600; ++word)
        message += "recording ";
    recordingWith(Notice::failed(message));
    cardInWindow(Notice::failed(message));
    present(window);
    QLabel* text = card->textLabel();
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    // The tags must stay readable as text, and the invalid bytes must become a replacement
    // character. Checking only the start leaves open how many such characters the two bytes give.
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("<b>not bold</b> \u05e9\u05dc\u05d5\u05dd \ufffd")));
    EXPECT_LE(card->width(), window.width());
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << "the whole text shows, none of it cut";
}

TEST_F(NoticeCardTest, ShownForAnotherNoticeTheButtonsComeAndGoAsTheCardGrowsAndShrinks)
{
    const ReduceMotionForTest moving(false);
    recordingWith(Notice::noSound());
    cardAtTop(Notice::noSound());
    present(window);
    // The starting point: at rest, the shown card is as high as one laid out for the notice from
    // the beginning.
    ASSERT_EQ(cardHeight(), laidOutAtOnce(Notice::noSound()));

    // The buttons go: the card shrinks over the notice's spring, the buttons shown until gone.
    probe.setNotice(Notice::microphoneDenied());
    card->setNotice(Notice::microphoneDenied());
    ASSERT_TRUE(card->buttonBar()->isMoving());
    // Read before the first step, so it is the height at the start of the motion that the later
    // heights are compared with.
    const int going = cardHeight();
    step(0.5);
    const int halfway = cardHeight();
    EXPECT_TRUE(card->stopButton()->isVisible());
    step(1);
    EXPECT_FALSE(card->buttonBar()->isMoving());
    EXPECT_TRUE(shownButtons(*card).empty());
    const int gone = cardHeight();
    // The end of the motion must match a fresh layout, so no gap remains where the buttons were.
    EXPECT_EQ(gone, laidOutAtOnce(Notice::microphoneDenied()));
    EXPECT_LT(halfway, going);
    EXPECT_GT(halfway, gone);

    // And come back for a protected video.
    card->setNotice(Notice::protectedVideo());
    ASSERT_TRUE(card->buttonBar()->isMoving());
    step(0.5);
    EXPECT_LT(cardHeight(), laidOutAtOnce(Notice::protectedVideo()));
    step(1);
    EXPECT_EQ(shownButtons(*card), (std::vector<std::string> {"Keep Listening", "Stop"}));
    EXPECT_EQ(cardHeight(), laidOutAtOnce(Notice::protectedVideo()));

    // From one notice with buttons to another, nothing moves.
    card->setNotice(Notice::noSound());
    // Both notices have buttons, so the bar stays in place and only its content changes.
    EXPECT_FALSE(card->buttonBar()->isMoving());
}

TEST_F(NoticeCardTest, WithReduceMotionTheButtonsComeAndGoAtOnce)
{
    // Covers both directions, buttons going and coming back: each time the final buttons and
    // height must be there without a single step of the animation.
    const ReduceMotionForTest still(true);
    recordingWith(Notice::protectedVideo());
    cardAtTop(Notice::protectedVideo());
    present(window);
    card->setNotice(Notice::otherTab("Lecture 4"));
    EXPECT_FALSE(card->buttonBar()->isMoving());
    EXPECT_TRUE(shownButtons(*card).empty());
    EXPECT_EQ(cardHeight(), laidOutAtOnce(Notice::otherTab("Lecture 4")));
    card->setNotice(Notice::noSound());
    EXPECT_FALSE(card->buttonBar()->isMoving());
    EXPECT_EQ(shownButtons(*card), (std::vector<std::string> {"Keep Going", "Stop"}));
    EXPECT_EQ(cardHeight(), laidOutAtOnce(Notice::noSound()));
}
