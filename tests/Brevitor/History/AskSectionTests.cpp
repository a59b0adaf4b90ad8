/*
 * Tests the section under a recording where questions are typed and answers appear as cards. A
 * question goes from the field through the model to a call on `extras`, which the test answers or
 * fails by index before waiting for `asking()` to clear. The section works on an entry it was
 * handed, so a test passes it the current one with `setEntry` before reading the cards. Other
 * tests cover the keys, the limit of 500 characters, the height of the field and a question that
 * belongs to another entry.
 */
#include "Brevitor/History/AskSection.h"
#include "Brevitor/Screenshots.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"
#include "FollowUpViewsFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::AskAnswer;
using BrevitorKit::HistoryEntry;
using BrevitorKit::LLMError;

namespace {

// The helpers work on `section`, which is null until `show()` has run, so each test calls that
// first.
class AskSectionTest : public FollowUpViewsTest {
protected:
    // The entry has to be seeded before `current()` can look it up by its id. The host takes over
    // ownership of the section, and the pointer kept here only refers to it.
    AskSection* show(const HistoryEntry& entry)
    {
        seed({entry});
        section = host(std::make_unique<AskSection>(*model, current(entry.id)));
        return section;
    }

    // Goes through the clipboard and Ctrl+V, so the text enters the field the way a user's paste
    // does and not through `setPlainText`. It replaces what the clipboard held.
    void paste(const QString& text)
    {
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(section->field(), Qt::Key_V, Qt::ControlModifier);
    }

    // An answer is taken in while events are handled, so the test has to run them until the model
    // has no question left.
    bool askingEnds()
    {
        return handleEventsUntil([&] { return !model->asking(); });
    }

    // Counts characters as a reader sees them. The draft's own `size()` counts UTF-16 units, of
    // which a single emoji can take several.
    std::size_t characters() const { return BrevitorKit::UnicodeText::characterCount(section->draft().toStdString()); }

    AskSection* section = nullptr;
};

} // namespace

TEST_F(AskSectionTest, AQuestionRunsThenItsCardShowsAndTheFieldEmpties)
{
    auto entry = recordingEntry();
    // The name is stored with spaces around it and has to appear as plain "Ana" in the answer.
    // Speaker 3 has no name, so its label must stay.
    entry.speakerNames = {{"Speaker 2", "  Ana "}};
    show(entry);
    EXPECT_EQ(section->title()->text(), "Ask about this recording");
    EXPECT_TRUE(section->cards().empty());
    EXPECT_EQ(section->field()->placeholderText(), "What did they say about\u2026?");
    EXPECT_EQ(section->caption()->text(), "Answers point to the moments they come from.");
    EXPECT_FALSE(section->problemLabel()->isVisible());
    EXPECT_FALSE(section->counter()->isVisible());
    EXPECT_FALSE(section->askButton()->isEnabled());
    EXPECT_EQ(accessibleName(section->field()), "Ask about this recording");
    EXPECT_EQ(accessibleName(section->askButton()), "Ask");

    section->field()->setFocus();
    QTest::keyClicks(section->field(), "Who owns the budget?");
    ASSERT_TRUE(section->askButton()->isEnabled());
    QTest::keyClick(section->field(), Qt::Key_Return);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(extras->calls()[0].text, "Who owns the budget?");
    EXPECT_FALSE(section->field()->isEnabled());
    EXPECT_FALSE(section->askButton()->isEnabled());
    // The button has no text while the question runs, so its accessible name carries the state.
    EXPECT_TRUE(section->askButton()->text().isEmpty());
    EXPECT_EQ(accessibleName(section->askButton()), "Asking");
    EXPECT_EQ(section->caption()->text(), "Reading the recording\u2026");

    // The answer is plain text: a label with a name shows it, one without stays, a time is no link.
    extras->answer(0, AskAnswer {"Speaker 2 said <b>yes</b> at [12:30]; Speaker 3 agreed."});
    ASSERT_TRUE(askingEnds());
    // The field is emptied in a step of its own, so the end of the question is not enough to wait
    // for.
    ASSERT_TRUE(handleEventsUntil([&] { return section->draft().isEmpty(); }));
    // Hands over the entry as it stands now, with the answer in it; the one the section was built
    // with had none.
    section->setEntry(current(entry.id));
    const auto cards = section->cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].first->text(), "Who owns the budget?");
    EXPECT_EQ(cards[0].second->text(), "Ana said <b>yes</b> at [12:30]; Speaker 3 agreed.");
    for (auto* label : {cards[0].first, cards[0].second}) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_FALSE(label->openExternalLinks());
    }
    // The first label of a card is the question and the second the answer, and the question has to
    // be set in the heavier font.
    EXPECT_GT(cards[0].first->font().weight(), cards[0].second->font().weight());
    EXPECT_EQ(section->field()->placeholderText(), "Ask another question");
    EXPECT_EQ(accessibleName(section->askButton()), "Ask");
    EXPECT_TRUE(section->field()->isEnabled());
    // Disabling a widget takes the focus away from it, so the section has to give it back for the
    // next question to be typed straight away.
    EXPECT_TRUE(section->field()->hasFocus());
    EXPECT_EQ(section->caption()->text(), "Answers point to the moments they come from.");
}

TEST_F(AskSectionTest, AFailedQuestionStaysInTheFieldUnderItsMessageUntilSentAgain)
{
    const auto entry = recordingEntry();
    show(entry);
    QTest::keyClicks(section->field(), "What was decided?");
    QTest::mouseClick(section->askButton(), Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(1));
    // Kept in a variable because the expected message below is made from the same error.
    const auto failure = LLMError::server(500, "");
    extras->fail(0, failure);
    ASSERT_TRUE(askingEnds());

    // Derived through `UserMessage` instead of being written out, so a change of wording there
    // does not break this test.
    const auto message = QString::fromStdString(BrevitorKit::UserMessage::text(std::make_exception_ptr(failure)));
    EXPECT_EQ(section->draft(), "What was decided?");
    ASSERT_TRUE(section->problemLabel()->isVisible());
    EXPECT_FALSE(section->caption()->isVisible());
    EXPECT_EQ(section->problemLabel()->message(), message);
    EXPECT_EQ(accessibleName(section->problemLabel()->text()), message);
    EXPECT_EQ(textColour(section->problemLabel()->text()), Brand::warning(section->palette()));
    // "Ask" is the only push button in the section, and a failed question is sent again with it.
    EXPECT_TRUE(section->findChildren<QPushButton*>().size() == 1) << "no retry control";

    // Ctrl+Return presses "Ask": the label gives way to the running caption.
    section->field()->setFocus();
    QTest::keyClick(section->field(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(waitForCalls(2));
    EXPECT_FALSE(section->problemLabel()->isVisible());
    EXPECT_EQ(section->caption()->text(), "Reading the recording\u2026");
    // The failed call keeps index 0, so the second attempt is call 1.
    extras->answer(1, AskAnswer {"Nothing yet."});
    ASSERT_TRUE(askingEnds());
    EXPECT_TRUE(handleEventsUntil([&] { return section->draft().isEmpty(); }));
}

TEST_F(AskSectionTest, ReturnSendsShiftReturnBreaksTheLineAndBlankDraftsSendNothing)
{
    show(recordingEntry());
    section->field()->setFocus();
    QTest::keyClicks(section->field(), "first");
    QTest::keyClick(section->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(section->field(), "second");
    EXPECT_EQ(section->draft(), "first\nsecond");
    EXPECT_EQ(extras->callCount(), 0u);

    // Blank covers more than spaces: line breaks, a tab and the Unicode line separator U+2028
    // count as well. Each draft is tried with all three key combinations that send.
    for (const QString& blank : {QStringLiteral("   "), QStringLiteral("\n\n\n"), QStringLiteral(" \t\n \u2028")}) {
        section->field()->setPlainText(blank);
        EXPECT_FALSE(section->askButton()->isEnabled());
        QTest::keyClick(section->field(), Qt::Key_Return);
        QTest::keyClick(section->field(), Qt::Key_Return, Qt::ControlModifier);
        QTest::keyClick(section->field(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_FALSE(model->asking());
    }
    EXPECT_EQ(extras->callCount(), 0u);

    // The keypad's Enter sends like Return; a question of several lines goes as it is.
    section->field()->setPlainText("first\nsecond");
    QTest::keyClick(section->field(), Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_EQ(extras->calls()[0].text, "first\nsecond");
}

TEST_F(AskSectionTest, TheDraftStopsAt500CharactersAndTheCounterShowsFrom400)
{
    show(recordingEntry());
    const QString family = QString::fromUtf8("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one character
    // A family takes 8 UTF-16 units, so 700 of them are 5600 units and the 500 kept are 4000. The
    // 600 invalid bytes become 600 replacement characters and are cut like other text, and line
    // breaks count as one character each.
    const struct {
        const char* name;
        QString pasted;
        std::size_t kept;
        bool warning;
    } cases[] = {
        {"399", QString(399, 'a'), 399, false},
        {"400", QString(400, 'a'), 400, false},
        {"800", QString(800, 'b'), 500, true},
        {"family", family.repeated(700), 500, true},
        {"megabyte", QString(1 << 20, 'c'), 500, true},
        {"ill-formed", QString::fromUtf8(QByteArray(600, '\xff')), 500, true},
        {"line breaks", QString(900, '\n'), 500, true},
    };
    for (const auto& example : cases) {
        section->field()->clear();
        section->field()->setFocus();
        paste(example.pasted);
        EXPECT_EQ(characters(), example.kept) << example.name;
        // What remains must be the beginning of the pasted text, unchanged. The comparison works
        // in UTF-16 units, because both strings are measured that way.
        EXPECT_EQ(section->draft(), example.pasted.left(section->draft().size())) << example.name;
        EXPECT_EQ(section->field()->textCursor().position(), section->draft().size()) << example.name;
        EXPECT_EQ(section->counter()->isVisible(), example.kept >= 400) << example.name;
        // The counter is hidden below 400, so its text and colour are not looked at.
        if (example.kept < 400) continue;
        const QString reads = QStringLiteral("%1 of 500 characters").arg(example.kept);
        EXPECT_EQ(section->counter()->text(), reads) << example.name;
        EXPECT_EQ(accessibleName(section->counter()), reads) << example.name;
        const QColor expected
            = example.warning ? Brand::warning(section->palette()) : Brand::secondaryText(section->palette());
        EXPECT_EQ(textColour(section->counter()), expected) << example.name;
    }
    // Typing past the limit leaves the first 500 with the cursor at the end, where the next
    // key goes past the limit again.
    section->field()->setPlainText(QString(500, 'd'));
    // "x" goes in front of 500 letters and makes 501, so the last "d" is dropped and the cursor
    // moves to the end. "y" is then the 501st character there and is dropped itself, which leaves
    // "x" and 499 times "d".
    section->field()->moveCursor(QTextCursor::Start);
    QTest::keyClicks(section->field(), "xy");
    EXPECT_EQ(characters(), 500u);
    EXPECT_EQ(section->draft(), QStringLiteral("x") + QString(499, 'd'));
    EXPECT_EQ(section->field()->textCursor().position(), 500);

    // The warning colour follows the palette.
    window->setPalette(darkPalette());
    // The palette was set on the window, so the section has to pick up the change from its parent
    // and set its label colours again.
    EXPECT_EQ(textColour(section->counter()), Brand::warning(darkPalette()));
    EXPECT_EQ(textColour(section->caption()), Brand::secondaryText(darkPalette()));
}

TEST_F(AskSectionTest, TheFieldGrowsToFourLinesAndThenScrolls)
{
    show(recordingEntry());
    // Heights are compared with each other and not with fixed pixels, which would depend on the
    // font.
    const int one = section->field()->height();
    EXPECT_FALSE(section->field()->verticalScrollBar()->isVisible());
    section->field()->setPlainText("a\nb");
    const int two = section->field()->height();
    EXPECT_GT(two, one);
    section->field()->setPlainText("a\nb\nc\nd");
    const int four = section->field()->height();
    section->field()->setPlainText("a\nb\nc\nd\ne\nf\ng");
    EXPECT_EQ(section->field()->height(), four);
    // From one line to four there are three steps, each as high as the step from one to two.
    EXPECT_EQ(four - one, 3 * (two - one));
    EXPECT_GT(section->field()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(section->field()->verticalScrollBar()->isVisible());
}

TEST_F(AskSectionTest, AQuestionAboutAnotherEntryLeavesThisSectionAsItIs)
{
    const auto other = recordingEntry("Other");
    const auto entry = recordingEntry();
    seed({other});
    show(entry);
    // Asked through the model for the other entry. The model is busy now, but the section shows a
    // running question only if it is about its own entry.
    model->ask("Who spoke?", other.id);
    ASSERT_TRUE(waitForCalls(1));
    EXPECT_TRUE(section->field()->isEnabled());
    EXPECT_EQ(section->caption()->text(), "Answers point to the moments they come from.");
    EXPECT_EQ(accessibleName(section->askButton()), "Ask");

    // The model takes one question at a time: this one is not sent, and it stays typed.
    QTest::keyClicks(section->field(), "And here?");
    QTest::keyClick(section->field(), Qt::Key_Return);
    EXPECT_EQ(section->draft(), "And here?");
    extras->answer(0, AskAnswer {"Ben."});
    ASSERT_TRUE(askingEnds());
    // Still one call after the answer: the question typed meanwhile was not queued to go out
    // later, and the answer to the other entry did not empty this field.
    EXPECT_EQ(extras->callCount(), 1u);
    EXPECT_EQ(section->draft(), "And here?");
}
