/*
 * Drives the feedback sheet, the card of stars and the presenter with Qt mouse and key events, and
 * compares what the widgets show with what the model holds. Most tests open the fixture's shared
 * `model` with a rating (0 for none yet), build a sheet on it, present it and then click or type.
 * A send ends up as a numbered call on `extras`, which the test answers or fails by index before
 * `sendEnds()` lets it look at the outcome. The presenter test differs: there the sheet comes and
 * goes with the model's presenting state.
 */
#include "Brevitor/Feedback/FeedbackCard.h"
#include "Brevitor/Feedback/FeedbackLooks.h"
#include "Brevitor/Feedback/FeedbackPresenter.h"
#include "Brevitor/Feedback/StarPicker.h"
#include "Brevitor/Screenshots.h"
#include "Brevitor/Shell/Brand.h"
#include "BrevitorKit/Feedback/FeedbackError.h"
#include "FeedbackViewsFixture.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWindow>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Feedback;

namespace {

// Reads the name that assistive technology is given, which can differ from the visible text. A
// widget without an accessible interface gives an empty string, so a comparison fails instead of
// crashing.
QString accessibleName(QWidget* widget)
{
    auto* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// A widget without an accessible interface reads as unchecked here.
bool accessiblyChecked(QWidget* widget)
{
    auto* face = QAccessible::queryAccessibleInterface(widget);
    return face && face->state().checked;
}

// A click where a user aims: the middle of a button, the box of a check box.
void click(QWidget* widget)
{
    // A check box can be laid out wider than its box and label, and its centre may then lie
    // outside the part that reacts to a click. Eight pixels from the left edge lands on the box
    // itself.
    const QPoint at = qobject_cast<QCheckBox*>(widget) ? QPoint(8, widget->height() / 2) : widget->rect().center();
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
}

// The colour at the middle of a star as drawn.
QColor middleOf(QWidget* star) { return star->grab().toImage().pixelColor(star->grab().rect().center()); }

} // namespace

// Rating 0 means nothing is chosen, so all five stars must start unchecked. Afterwards exactly one
// is checked, and each press is compared with the draft in the model as well as with the
// accessible state.
TEST_F(FeedbackViewsTest, StarsReadOneToFiveStarsAndTheChosenOneIsChecked)
{
    model.open(0);
    FeedbackSheet sheet(model);
    present(sheet);
    auto* stars = sheet.stars();
    for (int n = 1; n <= 5; ++n) {
        // Only 1 takes the singular: n = 1 reads "1 star", n = 2 reads "2 stars".
        EXPECT_EQ(accessibleName(stars->star(n)), n == 1 ? QString("1 star") : QString("%1 stars").arg(n));
        EXPECT_FALSE(accessiblyChecked(stars->star(n))) << n;
    }
    click(stars->star(3));
    EXPECT_EQ(model.draft().rating, 3);
    click(stars->star(3)); // pressed again, it stays chosen
    EXPECT_EQ(model.draft().rating, 3);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(accessiblyChecked(stars->star(n)), n == 3) << n;
    // From the keyboard: Tab to a star and Space on it.
    stars->star(5)->setFocus();
    QTest::keyClick(stars->star(5), Qt::Key_Space);
    EXPECT_EQ(model.draft().rating, 5);
    EXPECT_TRUE(accessiblyChecked(stars->star(5)));
}

TEST_F(FeedbackViewsTest, FromTheMenuOnlyTheTitleStarsAndBottomRowShowUntilAStarIsChosen)
{
    model.open(0);
    FeedbackSheet sheet(model);
    present(sheet);
    EXPECT_TRUE(sheet.isModal() || sheet.windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet.width(), 440);
    QStringList shown;
    // Takes every visible label with text, so the comparison below also fails when an unexpected
    // label shows up. It depends on the order of the child widgets too, because `findChildren`
    // returns them in that order.
    for (const auto* label : sheet.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) shown << label->text();
    EXPECT_EQ(shown, QStringList({"How is Glanceway working for you?", "Nothing from your recordings is sent."}));
    for (int n = 1; n <= 5; ++n)
        EXPECT_TRUE(sheet.stars()->star(n)->isVisible());
    EXPECT_FALSE(sheet.note()->isVisible());
    EXPECT_FALSE(sheet.detailsToggle()->isVisible());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    // Hidden labels are checked as well, since `findChildren` returns them too. A QLabel left at
    // its default format guesses whether its text is markup.
    for (const auto* label : sheet.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);

    // Measured before the click, because choosing a star reveals more of the form. The sheet may
    // grow in height only; its width has to stay at 440.
    const int before = sheet.height();
    click(sheet.stars()->star(2));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.width(), 440);
    EXPECT_GT(sheet.height(), before);
    EXPECT_TRUE(sheet.note()->isVisible());
    EXPECT_TRUE(sheet.privacyText()->isVisible());
    EXPECT_TRUE(sheet.detailsToggle()->isVisible());
    EXPECT_EQ(sheet.detailsToggle()->toolTip(),
        "The app and system versions, the last recording's numbers (length, CPU) and the last error. Never anything "
        "you recorded.");
    EXPECT_FALSE(sheet.sendButton()->isEnabled()); // a star, but no text yet
    expectWholeTexts(sheet, "two stars");
}

// Opening with 3 stars shows the whole form at once, with the focus in the note. What is typed
// there must survive each switch between the two sets of texts, in the widget and in the draft.
TEST_F(FeedbackViewsTest, ThreeAndFourStarsSwapTheirTextsAndKeepWhatWasTyped)
{
    model.open(3);
    FeedbackSheet sheet(model);
    present(sheet);
    ASSERT_TRUE(sheet.note()->hasFocus());
    type(sheet.note(), "Chapters are handy");
    // The first row is 4 so that it changes the texts the sheet opened with, 3 changes them back
    // and 5 forth again. The last row has to be one with praise: the name field and the quote box
    // used after the loop are visible only then.
    const struct {
        int stars;
        const char* heading;
        const char* placeholder;
        bool praise;
    } cases[] = {
        {4, "What do you use it for?", "I summarize my lectures and study from the chapters\u2026", true},
        {3, "What should be better?", "Tell us what went wrong or what's missing\u2026", false},
        {5, "What do you use it for?", "I summarize my lectures and study from the chapters\u2026", true},
    };
    for (const auto& example : cases) {
        click(sheet.stars()->star(example.stars));
        EXPECT_EQ(sheet.heading()->text(), QString::fromUtf8(example.heading));
        EXPECT_EQ(sheet.note()->placeholderText(), QString::fromUtf8(example.placeholder));
        EXPECT_EQ(sheet.nameField()->isVisible(), example.praise);
        EXPECT_EQ(sheet.roleField()->isVisible(), example.praise);
        EXPECT_EQ(sheet.quoteToggle()->isVisible(), example.praise);
        EXPECT_EQ(sheet.privacyText()->isVisible(), !example.praise);
        EXPECT_EQ(sheet.note()->toPlainText(), "Chapters are handy");
        EXPECT_EQ(model.draft().text, "Chapters are handy");
        EXPECT_EQ(sheet.width(), 440);
        expectWholeTexts(sheet, QString::number(example.stars));
    }
    EXPECT_EQ(sheet.nameField()->placeholderText(), "Name (optional)");
    EXPECT_EQ(sheet.roleField()->placeholderText(), "Role, like Student (optional)");
    EXPECT_EQ(sheet.quoteToggle()->text(), "You can quote me on glanceway.app");
    EXPECT_EQ(sheet.privacyText()->text(), "This goes only to the people who make Glanceway. It's never published.");

    type(sheet.nameField(), "Ana");
    click(sheet.quoteToggle());
    EXPECT_EQ(model.draft().name, "Ana");
    EXPECT_TRUE(model.draft().quoteOK);
    click(sheet.detailsToggle());
    EXPECT_FALSE(model.includesDetails());
}

// Covers both sides of each limit: 420 and 421 for showing the counter, 500 and 501 for the red
// colour and the disabled Send.
TEST_F(FeedbackViewsTest, TheCounterShowsFrom421CharactersAndTurnsRedPast500)
{
    const QString family = QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one character
    // The second row holds 2 + 421 + 1 = 424 characters but reads 421, because white space at the
    // ends is not counted. In the third, each family takes 8 UTF-16 units, so 421 of them fill
    // 3368 units and must still read 421.
    const struct {
        QString text;
        bool shown;
        const char* reads;
        bool red;
    } cases[] = {
        {QString(420, 'a'), false, "", false},
        {QStringLiteral("  ") + QString(421, 'a') + QStringLiteral("\n"), true, "421 of 500 characters", false},
        {family.repeated(421), true, "421 of 500 characters", false},
        {QString(500, 'a'), true, "500 of 500 characters", false},
        {QString(501, 'a'), true, "501 of 500 characters", true},
    };
    model.open(2);
    FeedbackSheet sheet(model);
    present(sheet);
    // One sheet serves all the rows, so every change of text has to update the counter, its colour
    // and the Send button in place.
    for (const auto& example : cases) {
        sheet.note()->setPlainText(example.text);
        const std::string where = example.reads;
        EXPECT_EQ(sheet.counter()->isVisible(), example.shown) << where;
        if (example.shown) {
            EXPECT_EQ(sheet.counter()->text(), example.reads);
        }
        const QColor colour = sheet.counter()->palette().color(QPalette::WindowText);
        // Checked for the hidden counter too: at 420 characters it already has the secondary
        // colour.
        EXPECT_EQ(colour, example.red ? FeedbackLooks::red(sheet.palette()) : FeedbackLooks::secondary(sheet.palette()))
            << where;
        EXPECT_GE(Brand::contrast(colour, sheet.palette().color(QPalette::Window)), 4.5) << where;
        EXPECT_EQ(sheet.sendButton()->isEnabled(), !example.red) << where;
    }
}

// The limit holds for each of the two fields separately, and passing it shows no problem row.
TEST_F(FeedbackViewsTest, ANameOrRolePast60CharactersDisablesSendWithoutAWord)
{
    model.open(4);
    FeedbackSheet sheet(model);
    present(sheet);
    type(sheet.note(), "Great.");
    ASSERT_TRUE(sheet.sendButton()->isEnabled());
    // Sixty characters are accepted, and the one typed after them makes 61 and disables Send. Each
    // round must leave its field within the limit, or the name would keep Send disabled while the
    // role is being checked.
    for (auto* field : {sheet.nameField(), sheet.roleField()}) {
        type(field, QString(60, 'n'));
        EXPECT_TRUE(sheet.sendButton()->isEnabled());
        type(field, QStringLiteral("n"));
        EXPECT_FALSE(sheet.sendButton()->isEnabled());
        EXPECT_FALSE(sheet.problemRow()->isVisible());
        field->clear();
        type(field, QStringLiteral("  Ana  "));
        EXPECT_TRUE(sheet.sendButton()->isEnabled());
    }
}

// The lit stars are the larger of the rating and the hovered star. The card has rating 0 and
// follows the pointer alone; the sheet opened with 3 shows the lower bound.
TEST_F(FeedbackViewsTest, HoverLightsTheCardsStarsButNeverFewerThanTheRating)
{
    FeedbackCard card(model);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    auto* stars = card.stars();
    // Taken before the pointer is over any star, as the reference for the unlit colour. Star 4 is
    // compared with it as well, being drawn the same way while unlit.
    const QColor unlit = middleOf(stars->star(2));
    QTest::mouseMove(stars->star(3));
    // The hover state changes as events are handled, so the test waits for it before it counts lit
    // stars or samples colours.
    ASSERT_TRUE(handleEventsUntil([&] { return stars->hovered() == 3; }));
    EXPECT_EQ(stars->litCount(), 3);
    EXPECT_NE(middleOf(stars->star(2)), unlit);
    EXPECT_EQ(middleOf(stars->star(4)), unlit);
    // A point near the card's corner, off the stars, which ends the hover.
    QTest::mouseMove(&card, QPoint(4, 4));
    ASSERT_TRUE(handleEventsUntil([&] { return stars->hovered() == 0; }));
    EXPECT_EQ(stars->litCount(), 0);
    EXPECT_EQ(middleOf(stars->star(2)), unlit);
    card.hide();

    model.open(3);
    FeedbackSheet sheet(model);
    present(sheet);
    // Rating 3 with star 1 hovered keeps 3 lit; with star 5 hovered it becomes 5. The draft stays
    // at 3 throughout, since hovering chooses nothing.
    QTest::mouseMove(sheet.stars()->star(1));
    ASSERT_TRUE(handleEventsUntil([&] { return sheet.stars()->hovered() == 1; }));
    EXPECT_EQ(sheet.stars()->litCount(), 3);
    QTest::mouseMove(sheet.stars()->star(5));
    ASSERT_TRUE(handleEventsUntil([&] { return sheet.stars()->hovered() == 5; }));
    EXPECT_EQ(sheet.stars()->litCount(), 5);
    EXPECT_EQ(model.draft().rating, 3);
}

// No sheet is built here: pressing a star on the card only has to put the model into its
// presenting state with that rating.
TEST_F(FeedbackViewsTest, TheCardOpensTheSheetWithThePressedStarOrStepsAsideAndFades)
{
    FeedbackCard card(model);
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
    EXPECT_TRUE(card.findChild<QLabel*>()->text() == "How is Glanceway working for you?");
    EXPECT_EQ(card.notNowButton()->text(), "Not now");
    click(card.stars()->star(4));
    EXPECT_TRUE(model.isPresenting());
    EXPECT_EQ(model.draft().rating, 4);
    EXPECT_EQ(card.stars()->rating(), 0); // the card's own stars always read 0

    // "Not now" is counted in the model's prompt state, so the count goes from 0 to 1.
    click(card.notNowButton());
    EXPECT_EQ(model.prompt().notNowCount, 1);
    // Fading out has to end with the widget hidden, not merely transparent. Fading in works the
    // other way round: the card is visible at once and its opacity reaches 1 later.
    card.fadeOut();
    ASSERT_TRUE(handleEventsUntil([&] { return card.isHidden(); }));
    card.fadeIn();
    EXPECT_TRUE(card.isVisible());
    ASSERT_TRUE(handleEventsUntil([&] { return card.opacity() == 1; }));
}

TEST_F(FeedbackViewsTest, AFailedSendShowsItsProblemAboveTheButtonsUntilANewNote)
{
    model.open(2);
    FeedbackSheet sheet(model);
    present(sheet);
    type(sheet.note(), "It stopped halfway.");
    click(sheet.sendButton());
    // `fail(0, ...)` addresses a call by its index, so the call has to have arrived first. The
    // sheet is checked only once the send has ended.
    ASSERT_TRUE(extras->waitForCalls(1));
    extras->fail(0, BrevitorKit::FeedbackError("<b>Try</b> again later."));
    ASSERT_TRUE(sendEnds());
    ASSERT_TRUE(sheet.problemRow()->isVisible());
    EXPECT_EQ(sheet.problemText()->text(), "<b>Try</b> again later."); // shown as it came, never as markup
    EXPECT_EQ(sheet.problemText()->palette().color(QPalette::WindowText), Brand::warning(sheet.palette()));
    // Both positions are mapped to the sheet because widgets with different parents have different
    // coordinates. The smaller y is the higher one.
    EXPECT_LT(sheet.problemRow()->mapTo(&sheet, QPoint(0, 0)).y(), sheet.sendButton()->mapTo(&sheet, QPoint(0, 0)).y());
    // The note stays and Send is enabled again, so the same text can be sent once more.
    EXPECT_EQ(sheet.note()->toPlainText(), "It stopped halfway.");
    EXPECT_TRUE(sheet.sendButton()->isEnabled());
    expectWholeTexts(sheet, "problem");

    // Opening the model again starts a new draft, and the sheet already on screen has to drop the
    // old problem and text.
    model.open(2);
    EXPECT_FALSE(sheet.problemRow()->isVisible());
    EXPECT_EQ(sheet.note()->toPlainText(), "");
}

TEST_F(FeedbackViewsTest, WhileSendingSendTurnsAndReadsSendingAndCancelStillCloses)
{
    model.open(1);
    FeedbackSheet sheet(model);
    present(sheet);
    type(sheet.note(), "Crashed.");
    auto* send = sheet.sendButton();
    // Kept for comparison, because the button loses its text while it is busy and must not shrink
    // with it.
    const int width = send->width();
    click(send);
    // The indicator is looked up by its object name, so renaming it in the button breaks this
    // test.
    auto* busy = send->findChild<QWidget*>(QStringLiteral("busy"));
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->width(), 40);
    // With no text on the button, the accessible name is what tells that a send is running.
    EXPECT_EQ(accessibleName(send), "Sending");
    EXPECT_TRUE(send->text().isEmpty());
    EXPECT_FALSE(send->isEnabled());
    EXPECT_EQ(send->width(), width);
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());

    // Cancel closes the sheet but does not withdraw the note: the call is still answered, and the
    // model then counts it as sent.
    click(sheet.cancelButton());
    EXPECT_FALSE(sheet.isVisible());
    extras->answer(0, {});
    ASSERT_TRUE(sendEnds());
    EXPECT_TRUE(model.sent()); // the send finished in the background
    EXPECT_EQ(accessibleName(send), "Send");
    // The sheet is closed by now, so `isVisible()` would be false in any case. `isVisibleTo(send)`
    // tells whether the indicator itself was hidden again.
    EXPECT_FALSE(busy->isVisibleTo(send));
}

TEST_F(FeedbackViewsTest, TheThanksNameTheSiteOnlyForAQuotablePraise)
{
    // The third row allows quoting but has only 3 stars, so the permission alone must not bring up
    // the message that names the site.
    const struct {
        int rating;
        bool quote;
        const char* message;
    } cases[] = {
        {5, true, "We may share your words on glanceway.app."},
        {4, false, "It means a lot to a small team."},
        {3, true, "We read every note, and this helps us make it better."},
    };
    // Calls are numbered through the whole test, not per sheet: round one waits for 1 call and
    // answers call 0, round two waits for 2 and answers call 1.
    std::size_t index = 0;
    for (const auto& example : cases) {
        model.open(example.rating);
        // The draft is copied, changed and set back before the sheet is built, so the sheet has to
        // start out with the text already in its note.
        Feedback draft = model.draft();
        draft.text = "Thanks.";
        draft.quoteOK = example.quote;
        model.setDraft(draft);
        FeedbackSheet sheet(model);
        present(sheet);
        QTest::keyClick(sheet.note(), Qt::Key_Return);
        ASSERT_TRUE(extras->waitForCalls(index + 1));
        extras->answer(index++, {});
        ASSERT_TRUE(sendEnds());
        // The thanks take the place of the form within the same sheet, at the same width.
        EXPECT_TRUE(sheet.thanks()->isVisible());
        EXPECT_FALSE(sheet.form()->isVisible());
        EXPECT_EQ(sheet.thanksMessage()->text(), example.message);
        EXPECT_EQ(sheet.width(), 440);
        expectWholeTexts(sheet, example.message);
        // Return is Done now.
        QTest::keyClick(&sheet, Qt::Key_Return);
        EXPECT_FALSE(sheet.isVisible());
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
}

TEST_F(FeedbackViewsTest, ReturnSendsShiftReturnBreaksTheLineAndEscapeCloses)
{
    model.open(2);
    FeedbackSheet sheet(model);
    present(sheet);
    auto* note = sheet.note();
    QTest::keyClick(note, Qt::Key_Return); // nothing to send yet: no line, no send
    EXPECT_EQ(note->toPlainText(), "");
    type(note, "First");
    // Shift+Return belongs to the editor and must not reach the sending path, as the call count of
    // 0 below confirms.
    QTest::keyClick(note, Qt::Key_Return, Qt::ShiftModifier);
    type(note, "second");
    EXPECT_EQ(model.draft().text, "First\nsecond");
    EXPECT_EQ(extras->callCount(), 0u);

    // Qt reports the keypad's key as `Key_Enter`, not `Key_Return`, so it needs its own check.
    QTest::keyClick(note, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(extras->waitForCalls(1));
    EXPECT_EQ(extras->calls().at(0).feedback->text, "First\nsecond");
    EXPECT_TRUE(model.sending());
    // The key goes to the note, which has the focus, and must still close the sheet while a send
    // is running.
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    // Ends the pending call, so the model is no longer sending when the sheet goes out of scope.
    extras->fail(0, BrevitorKit::FeedbackError("No."));
    ASSERT_TRUE(sendEnds());
}

TEST_F(FeedbackViewsTest, TheNoteGrowsFromThreeToSixLinesAndAMegabyteLeavesTheFormWorking)
{
    model.open(2);
    FeedbackSheet sheet(model);
    present(sheet);
    auto* note = sheet.note();
    // An empty note already takes the space of three lines.
    EXPECT_EQ(sheet.noteLines(), 3);
    const int threeLines = note->height();
    // Four typed lines, each followed by a break, leave the cursor on an empty fifth line, hence 5
    // below. Four more breaks make nine lines, and the height stops at 6.
    for (int line = 0; line < 4; ++line) {
        type(note, QStringLiteral("line"));
        QTest::keyClick(note, Qt::Key_Return, Qt::ShiftModifier);
    }
    EXPECT_EQ(sheet.noteLines(), 5);
    EXPECT_GT(note->height(), threeLines);
    for (int line = 0; line < 4; ++line)
        QTest::keyClick(note, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(sheet.noteLines(), 6);
    EXPECT_EQ(sheet.width(), 440);

    // Pasted: a megabyte of text with emoji of several code points, then typed on.
    note->clear();
    QString big;
    const QString line = QString::fromUtf8("Pasted \U0001F44D\U0001F3FD text ").repeated(60) + u'\n';
    // A line is 60 × 17 + 1 = 1021 UTF-16 units, so the loop stops after 514 lines at 524,794
    // units, about a megabyte at two bytes each.
    while (big.size() < (1 << 20) / 2)
        big += line;
    QGuiApplication::clipboard()->setText(big);
    QTest::keyClick(note, Qt::Key_V, Qt::ControlModifier);
    // The note keeps text of any such length whole and leaves it to the counter and the disabled
    // Send to show the limit. Cutting it would lose what the user pasted.
    ASSERT_EQ(note->toPlainText().size(), big.size());
    EXPECT_FALSE(sheet.sendButton()->isEnabled());
    EXPECT_TRUE(sheet.counter()->isVisible());
    EXPECT_TRUE(sheet.counter()->text().endsWith(" of 500 characters"));
    type(note, QStringLiteral("!"));
    EXPECT_EQ(note->toPlainText().size(), big.size() + 1);
    EXPECT_EQ(sheet.noteLines(), 6);
    EXPECT_LE(note->height(), sheet.height());
    QTest::keyClick(note, Qt::Key_Escape);
    EXPECT_FALSE(sheet.isVisible());
}

TEST_F(FeedbackViewsTest, IllFormedTextFromTheModelIsCountedAsReplacementCharacters)
{
    model.open(2);
    Feedback draft = model.draft();
    // The bytes 0xFF and 0xFE never occur in valid UTF-8. Each turns into one U+FFFD, so the count
    // is 420 + 2 = 422, just enough to show the counter.
    draft.text = std::string(420, 'a') + "\xff\xfe";
    model.setDraft(draft);
    FeedbackSheet sheet(model);
    present(sheet);
    EXPECT_EQ(sheet.counter()->text(), "422 of 500 characters");
    EXPECT_TRUE(sheet.note()->toPlainText().endsWith(QString(2, QChar(0xFFFD))));
    EXPECT_EQ(model.draft().text, draft.text); // showing it changes nothing
}

TEST_F(FeedbackViewsTest, ColoursFollowThePaletteWhenItTurnsDark)
{
    model.open(2);
    FeedbackSheet sheet(model);
    // With 501 characters the counter is visible and red, and a rating of 2 shows the privacy
    // text, so both labels have a colour to check.
    model.setDraft({2, std::string(501, 'a'), "", "", false, std::nullopt});
    present(sheet);
    for (const auto& [name, palette] : looks()) {
        // The labels carry colours of their own, so they have to be worked out again on each
        // palette change; colours set once would keep the previous look.
        sheet.setPalette(palette);
        const QColor window = sheet.palette().color(QPalette::Window);
        for (auto* label : {sheet.privacyText(), sheet.counter()}) {
            const QColor text = label->palette().color(QPalette::WindowText);
            EXPECT_GE(Brand::contrast(text, window), 4.5) << name.toStdString() << label->text().toStdString();
        }
        EXPECT_EQ(sheet.counter()->palette().color(QPalette::WindowText), FeedbackLooks::red(palette));
    }
}

TEST_F(FeedbackViewsTest, ThePresenterShowsTheSheetWhilePresentingAndEveryCloseEndsIt)
{
    QWidget window;
    window.resize(720, 560);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    FeedbackPresenter presenter(model, &window);
    // Covers a button, a key, a close of the native window and a change in the model alone. All of
    // them must end in the same state: the model not presenting and the sheet deleted.
    const std::vector<std::pair<const char*, std::function<void(FeedbackSheet&)>>> closes = {
        {"Cancel", [](FeedbackSheet& sheet) { click(sheet.cancelButton()); }},
        {"Escape", [](FeedbackSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"the window manager", [](FeedbackSheet& sheet) { sheet.windowHandle()->close(); }},
        {"the model", [this](FeedbackSheet&) { model.setPresenting(false); }},
    };
    for (const auto& [how, close] : closes) {
        model.open(0);
        // A QPointer turns null when the sheet is deleted, which a plain pointer could not show.
        // It is fetched anew each round, since every opening makes a new sheet.
        QPointer<FeedbackSheet> sheet = presenter.sheet();
        ASSERT_TRUE(sheet) << how;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << how;
        EXPECT_EQ(sheet->parentWidget(), &window);
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        close(*sheet);
        EXPECT_FALSE(model.isPresenting()) << how;
        // Deletion put off with `deleteLater` waits for the event loop, which does not run here.
        // Sending the posted deletions by hand carries them out before the pointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(sheet) << how;
        EXPECT_FALSE(presenter.sheet()) << how;
    }

    // Done, after a note went out.
    model.open(5);
    // The draft is set and sent through the model, not through the sheet, so the sheet the
    // presenter opened has to follow the model to the point where Done can be pressed.
    model.setDraft({5, "Love it.", "", "", false, std::nullopt});
    model.send();
    extras->answer(0, {});
    ASSERT_TRUE(sendEnds());
    ASSERT_TRUE(presenter.sheet());
    click(presenter.sheet()->doneButton());
    EXPECT_FALSE(model.isPresenting());
}
