/*
 * Brings the feedback card and sheet into their states, checks that their labels show whole texts
 * and saves a picture of each look. The sheet's states come from the model: a round opens a note,
 * sets the draft and, where needed, sends it and lets the held extras fail or answer. Only then is
 * the sheet built and shown. The model and the extras are shared by the rounds of a test, so a
 * send must have ended before the next round begins.
 */
#include "Brevitor/Feedback/FeedbackCard.h"
#include "Brevitor/Feedback/StarPicker.h"
#include "Brevitor/Screenshots.h"
#include "BrevitorKit/Feedback/FeedbackError.h"
#include "FeedbackViewsFixture.h"

#include <QApplication>
#include <QPlainTextEdit>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::Feedback;

namespace {

// The values go by position, so their order has to match that of Feedback. The fourth, a string,
// stays empty, and the last leaves out the technical details.
Feedback written(int rating, std::string text, std::string name = "", bool quote = false)
{
    return {rating, std::move(text), std::move(name), "", quote, std::nullopt};
}

} // namespace

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FeedbackScreenshots : public FeedbackViewsTest { };

TEST_F(FeedbackScreenshots, TheCardIdleAndHovered)
{
    for (const auto& [look, palette] : looks()) {
        // Applied before the window is made, and held until the end of the round, so the widgets
        // are created and drawn under this palette.
        const PaletteForTest applied(palette);
        QWidget window;
        window.setAutoFillBackground(true);
        window.resize(560, 64);
        auto* card = new FeedbackCard(model, &window);
        // A margin of 12 on both sides: 12 + 536 + 12 is the window's width of 560.
        card->setGeometry(12, 12, 536, card->sizeHint().height());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        expectWholeTexts(*card, look);
        EXPECT_TRUE(saveScreenshot(window, QStringLiteral("feedback-card-") + look));
        QTest::mouseMove(card->stars()->star(3));
        // The picture must wait until the star has noticed the pointer, or it could show the idle
        // card again.
        ASSERT_TRUE(handleEventsUntil([&] { return card->stars()->hovered() == 3; }));
        EXPECT_TRUE(saveScreenshot(window, QStringLiteral("feedback-card-hovered-") + look));
        // The point (2, 2) lies in the 12 pixel margin, outside the card, so no star is hovered
        // and the count returns to 0.
        QTest::mouseMove(&window, QPoint(2, 2));
        ASSERT_TRUE(handleEventsUntil([&] { return card->stars()->hovered() == 0; }));
    }
}

TEST_F(FeedbackScreenshots, TheSheetInEachOfItsStates)
{
    // The long texts are 461 characters, 40 of them leading spaces, and 501 characters.
    const struct {
        const char* name;
        Feedback draft;
        std::optional<std::string> problem;
        bool sending;
    } states[] = {
        {"menu", written(0, ""), std::nullopt, false},
        {"three-stars", written(3, "The summary of my two-hour lecture stopped after the first chapter."), std::nullopt,
            false},
        {"four-stars", written(4, "I summarize my lectures and study from the chapters.", "Ana", true), std::nullopt,
            false},
        {"counter", written(2, std::string(40, ' ') + std::string(421, 'w')), std::nullopt, false},
        {"counter-over", written(2, std::string(501, 'w')), std::nullopt, false},
        {"problem", written(2, "Crashed while finishing."),
            "That couldn't be sent. Check your connection and try again.", false},
        {"sending", written(5, "Love it.", "Ana", true), std::nullopt, true},
    };
    // Counts calls across states and looks, since the extras keeps them all. Only the states with
    // a problem or a running send add to it.
    std::size_t calls = 0;
    for (const auto& state : states) {
        for (const auto& [look, palette] : looks()) {
            const PaletteForTest applied(palette);
            // Also clears the problem left by the round before; setDraft then fills in the rest of
            // the note.
            model.open(state.draft.rating);
            model.setDraft(state.draft);
            if (state.problem) {
                model.send();
                ASSERT_TRUE(extras->waitForCalls(calls + 1));
                // A FeedbackError, because the model shows its message unchanged.
                extras->fail(calls++, BrevitorKit::FeedbackError(*state.problem));
                ASSERT_TRUE(sendEnds());
            }
            if (state.sending) {
                model.send();
                // Left unanswered while the picture is taken, so `calls` isn't raised until the
                // send is ended below.
                ASSERT_TRUE(extras->waitForCalls(calls + 1));
            }
            FeedbackSheet sheet(model);
            present(sheet);
            expectWholeTexts(sheet, QString::fromUtf8(state.name));
            EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("feedback-sheet-%1-%2").arg(state.name, look)));
            if (state.sending) {
                // Without this the model would still be sending, and the next round's send() would
                // be ignored.
                extras->fail(calls++, BrevitorKit::FeedbackError("Not now."));
                ASSERT_TRUE(sendEnds());
            }
        }
    }
}

TEST_F(FeedbackScreenshots, EachThankYou)
{
    const struct {
        const char* name;
        Feedback draft;
    } notes[] = {
        {"quoted", written(5, "Love it.", "Ana", true)},
        {"praise", written(4, "Love it.")},
        {"low", written(2, "Too slow.", "", true)},
    };
    std::size_t calls = 0;
    for (const auto& note : notes) {
        for (const auto& [look, palette] : looks()) {
            const PaletteForTest applied(palette);
            model.open(note.draft.rating);
            model.setDraft(note.draft);
            model.send();
            ASSERT_TRUE(extras->waitForCalls(calls + 1));
            extras->answer(calls++, {});
            // The sheet is built after the success, so it appears with its thanks already showing.
            // The next round's open() brings the form back.
            ASSERT_TRUE(sendEnds());
            FeedbackSheet sheet(model);
            present(sheet);
            expectWholeTexts(sheet, QString::fromUtf8(note.name));
            EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("feedback-thanks-%1-%2").arg(note.name, look)));
        }
    }
}
