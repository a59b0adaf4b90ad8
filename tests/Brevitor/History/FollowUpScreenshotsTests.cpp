/*
 * Takes the follow-up views of a recording through their states and saves a picture of each state
 * in every look. Each round applies a palette, makes a fresh entry and view, and starts jobs whose
 * calls on `extras` are answered or failed at chosen moments. A picture is taken only after a wait
 * has shown that the model or the view got there, so the order of starting, waiting, saving and
 * answering matters. Most views sit in the fixture's window and go through `save()`; the names
 * sheet and the open menus are captured in ways of their own.
 */
#include "Brevitor/History/AskSection.h"
#include "Brevitor/History/MinutesOffer.h"
#include "Brevitor/History/SpeakerNamesSheet.h"
#include "Brevitor/History/TranslateMenu.h"
#include "Brevitor/History/TranslationStatus.h"
#include "Brevitor/Screenshots.h"
#include "BrevitorKit/History/SpeakerNames.h"
#include "BrevitorKit/History/TranslatedParagraphs.h"
#include "BrevitorKit/History/TranslatedText.h"
#include "BrevitorKit/Models/LLMError.h"
#include "FollowUpViewsFixture.h"

#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::AskAnswer;
using BrevitorKit::HistoryEntry;
using BrevitorKit::LLMError;
using BrevitorKit::TranslatedParagraphs;
using BrevitorKit::TranslatedText;

namespace {

class FollowUpScreenshots : public FollowUpViewsTest {
protected:
    // Fits the window first, because a change of state can change the height a view needs. The
    // name and the look form the file name, as in "history-ask-empty-" followed by the look, so
    // each pair needs a name of its own.
    void save(const QString& name, const QString& look)
    {
        fit();
        EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("history-") + name + QStringLiteral("-") + look))
            << name.toStdString();
    }

    // The window as tall as its views need at the width it has.
    void fit()
    {
        // Lays the column out now; otherwise the sizes read below could still be those from before
        // the last change.
        auto* column = window->layout();
        column->activate();
        const int width = window->width();
        // Wrapped text needs more height the narrower it is, so a layout that depends on its width
        // is asked for exactly this width. Any other gives its size hint.
        window->resize(
            width, column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height());
    }

    // Each model job started here is the next call of the extras client.
    std::size_t nextCall() const { return extras->callCount(); }
};

// Builds a document long enough to be worked on in several pieces. Each part is 6 + 60,000 × 7 + 1
// = 420,007 bytes for a one-digit number, so three parts make 1,260,021 bytes.
std::string partsText(int parts)
{
    std::string line;
    for (int word = 0; word < 60000; ++word)
        line += "budget ";
    std::string text;
    for (int index = 0; index < parts; ++index)
        text += "part" + std::to_string(index + 1) + " " + line + "\n";
    return text;
}

} // namespace

TEST_F(FollowUpScreenshots, TheAskSectionInEachOfItsStates)
{
    for (const auto& [look, palette] : looks()) {
        // A named local, so that it lives until the end of the round and covers every view built
        // and saved in it.
        const PaletteForTest applied(palette);
        auto entry = recordingEntry();
        entry.speakerNames = {{"Speaker 2", "Ana"}};
        seed({entry});
        auto* section = host(std::make_unique<AskSection>(*model, current(entry.id)));
        save(QStringLiteral("ask-empty"), look);

        QTest::keyClicks(section->field(), "What did they decide about the budget?");
        // Read before the key press, which adds the call; read afterwards it would be one too
        // high. A fixed index would not do, since each look makes three calls.
        std::size_t call = nextCall();
        QTest::keyClick(section->field(), Qt::Key_Return);
        ASSERT_TRUE(waitForCalls(call + 1));
        // The call is left unanswered until this picture is saved, which keeps the section in its
        // running state.
        save(QStringLiteral("ask-asking"), look);
        extras->fail(call, LLMError::transport("offline"));
        ASSERT_TRUE(handleEventsUntil([&] { return !model->asking(); }));
        save(QStringLiteral("ask-failed"), look);

        call = nextCall();
        // The failed question is still in the field, so Return alone sends it again.
        QTest::keyClick(section->field(), Qt::Key_Return);
        ASSERT_TRUE(waitForCalls(call + 1));
        extras->answer(call,
            AskAnswer {"Speaker 2 asked to keep it flat for the next quarter [12:30], and Speaker 1 "
                       "agreed to look at the travel costs again."});
        ASSERT_TRUE(handleEventsUntil([&] { return !model->asking(); }));
        call = nextCall();
        QTest::keyClicks(section->field(), "Who takes the notes?");
        QTest::keyClick(section->field(), Qt::Key_Return);
        ASSERT_TRUE(waitForCalls(call + 1));
        extras->answer(call, AskAnswer {"Speaker 1."});
        ASSERT_TRUE(handleEventsUntil([&] { return !model->asking(); }));
        // Passed on only after both answers are in, so the picture shows two cards.
        section->setEntry(current(entry.id));
        save(QStringLiteral("ask-answered"), look);

        // 400 characters are the first count at which the counter appears. The 600 set afterwards
        // go past the limit of 500 and give the picture of the full counter.
        section->field()->setPlainText(QString(400, 'q'));
        save(QStringLiteral("ask-counter"), look);
        section->field()->setPlainText(QString(600, 'q'));
        save(QStringLiteral("ask-counter-full"), look);
    }
}

TEST_F(FollowUpScreenshots, TheMinutesOfferIdleRunningAndFailed)
{
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        auto entry = recordingEntry();
        entry.document = partsText(3);
        seed({entry});
        auto* offer = host(std::make_unique<MinutesOffer>(*model, current(entry.id), [] {}), 360);
        // The number of parts is not known when the view is made, so the idle picture has to wait
        // for it.
        ASSERT_TRUE(handleEventsUntil([&] { return offer->partCount().has_value(); }));
        save(QStringLiteral("minutes-idle"), look);

        std::size_t call = nextCall();
        QTest::mouseClick(reinterpret_cast<QWidget*>(offer->button()), Qt::LeftButton);
        ASSERT_TRUE(waitForCalls(call + 1));
        extras->answer(call, TranslatedText {"notes"});
        // Answering the first part starts the call for the second. With one part done and the next
        // one waiting, the picture shows progress and not just a start.
        ASSERT_TRUE(waitForCalls(call + 2));
        ASSERT_TRUE(handleEventsUntil([&] { return model->makingMinutes() && model->makingMinutes()->done == 1; }));
        save(QStringLiteral("minutes-running"), look);
        // Failing the second part ends the whole job, though the first one succeeded.
        extras->fail(call + 1, LLMError::server(503, ""));
        ASSERT_TRUE(handleEventsUntil([&] { return !model->makingMinutes(); }));
        save(QStringLiteral("minutes-failed"), look);
    }
}

TEST_F(FollowUpScreenshots, TheSpeakerNamesSheetWithQuotesAndAScrollingList)
{
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        auto entry = recordingEntry();
        std::string transcript;
        // Nine speakers make the list long enough to scroll, and the second one's long sentence
        // shows how a quote that does not fit is handled. The time is built as "0:0" and one
        // digit, so the loop cannot go past 9 without changing it.
        for (int speaker = 1; speaker <= 9; ++speaker)
            transcript += "[0:0" + std::to_string(speaker) + "] Speaker " + std::to_string(speaker) + ": "
                + (speaker == 2 ? std::string("I think we should move the launch to the spring, because "
                                              "the team needs the time, the budget is not there yet and the shops "
                                              "close for the holidays anyway.")
                                : "Thanks, I agree.")
                + "\n\n";
        // Speaker 10 is only mentioned within a sentence and has no line of its own, unlike the
        // other nine.
        entry.transcript = transcript + "[1:00] And Speaker 10 said nothing.";
        entry.speakerNames = {{"Speaker 1", "Ana"}};
        // Declared before the sheet, so it is destroyed after it. The other way round, the parent
        // would delete a child that lives on the stack.
        QWidget parent;
        parent.resize(600, 560);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        SpeakerNamesSheet sheet(entry, BrevitorKit::SpeakerNames::labels(*entry.transcript), {}, &parent);
        sheet.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        EXPECT_TRUE(saveScreenshot(sheet, QStringLiteral("history-speaker-names-") + look));
    }
}

TEST_F(FollowUpScreenshots, TheTranslateMenuOpenOnASubmenu)
{
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        auto entry = recordingEntry();
        entry.translations = {{"fr", "Un résumé.", std::nullopt}};
        seed({entry});
        std::optional<std::string> language = "fr";
        // The menu reads and changes the chosen language through two callbacks on the local
        // variable, which starts as French to match the stored translation.
        auto* menu
            = host(std::make_unique<TranslateMenu>(*model, current(entry.id),
                       TranslateMenu::LanguageBinding {[&] { return language; }, [&](auto code) { language = code; }}),
                200);
        window->resize(200, 60);
        QTest::mouseClick(menu, Qt::LeftButton);
        auto* shown = menu->contents();
        ASSERT_TRUE(handleEventsUntil([&] { return shown->isVisible(); }));
        QAction* french = nullptr;
        // Looks for the entry that has a submenu, so a plain action with the same text is passed
        // over.
        for (auto* action : shown->actions())
            if (action->menu() && action->text() == "French") french = action;
        ASSERT_NE(french, nullptr);
        // Opens the submenu as the keyboard does: the entry is made active, then the right arrow
        // key steps into it.
        shown->setActiveAction(french);
        QTest::keyClick(shown, Qt::Key_Right);
        auto* sub = french->menu();
        ASSERT_TRUE(handleEventsUntil([&] { return sub->isVisible(); }));

        // The window and its open menus, as they stand on the screen.
        const QPoint origin = window->mapToGlobal(QPoint(0, 0));
        // Menus are windows of their own with positions on the screen. Taking off the window's
        // origin puts all three areas into the window's coordinates.
        const QRect menuArea(shown->pos() - origin, shown->size());
        const QRect subArea(sub->pos() - origin, sub->size());
        const QRect area = QRect(QPoint(0, 0), window->size()).united(menuArea).united(subArea);
        const qreal scale = screenScale();
        // The picture is made in device pixels: an area of 200 × 300 at scale 2 gives 400 × 600.
        // With the ratio set on it, the drawing below can go on using logical coordinates.
        QPixmap picture(area.size() * scale);
        picture.setDevicePixelRatio(scale);
        picture.fill(window->palette().color(QPalette::Window));
        // The united area may start left of or above the window, so everything is shifted by its
        // corner. If it starts at (-30, 0), the window is drawn at (30, 0).
        window->render(&picture, -area.topLeft());
        shown->render(&picture, menuArea.topLeft() - area.topLeft());
        sub->render(&picture, subArea.topLeft() - area.topLeft());
        EXPECT_TRUE(picture.save(screenshotPath(QStringLiteral("history-translate-menu-") + look)));
        // Closed from the inside out, with a wait for the menu to be gone, so the next look does
        // not start with a menu still open.
        sub->close();
        shown->close();
        ASSERT_TRUE(handleEventsUntil([&] { return !shown->isVisible(); }));
    }
}

TEST_F(FollowUpScreenshots, TheTranslationStatusOfEachJobAndAfterAFailure)
{
    for (const auto& [look, palette] : looks()) {
        const PaletteForTest applied(palette);
        auto entry = recordingEntry();
        // Three paragraphs ten minutes apart, so that translating the transcript takes more than
        // one call and there is a state between the first and the last.
        entry.transcript = "[0:00] Speaker 1: One.\n\n[10:00] Speaker 1: Two.\n\n[20:00] Speaker 1: Three.";
        seed({entry});
        auto* status = host(std::make_unique<TranslationStatus>(*model, current(entry.id)), 360);

        std::size_t call = nextCall();
        // The job is started on the model directly; the status view only follows it and is waited
        // for until it shows.
        model->translateSummary(entry.id, "ja");
        ASSERT_TRUE(waitForCalls(call + 1));
        ASSERT_TRUE(handleEventsUntil([&] { return status->isVisible(); }));
        save(QStringLiteral("translation-summary"), look);
        extras->answer(call, TranslatedText {"要約。"});
        ASSERT_TRUE(handleEventsUntil([&] { return !model->translating(); }));

        call = nextCall();
        model->translateTranscript(entry.id, "de");
        ASSERT_TRUE(waitForCalls(call + 1));
        // The first answer holds a single paragraph. The next call then starts by itself, and the
        // picture is taken with one part done.
        extras->answer(call, TranslatedParagraphs {{"[0:00] Speaker 1: Eins."}});
        ASSERT_TRUE(waitForCalls(call + 2));
        ASSERT_TRUE(handleEventsUntil([&] { return model->translating() && model->translating()->done == 1; }));
        save(QStringLiteral("translation-transcript"), look);
        // Fails the part still running. The picture waits until the job is gone from the model, so
        // it shows the failure and not the progress.
        extras->fail(call + 1, LLMError::transport("offline"));
        ASSERT_TRUE(handleEventsUntil([&] { return !model->translating(); }));
        save(QStringLiteral("translation-failed"), look);
    }
}
