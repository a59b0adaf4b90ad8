/*
 * Seeds an entry, hosts the minutes offer over it and answers or fails the model's calls one at a
 * time, reading the button, progress text, bar and problem label between steps. The part count
 * comes first, at once for a short text or from a worker for a long one, and the button stays
 * disabled until it is there and above zero. Calls are numbered from 0 within a test, across all
 * its jobs, so a test waits for call n + 1 before it answers index n. The offer's callback only
 * raises a counter, which shows when and how often a job reports its end.
 */
#include "Brevitor/History/MinutesOffer.h"
#include "Brevitor/Shell/Brand.h"
#include "Brevitor/Shell/LinkButton.h"
#include "Brevitor/Shell/WarningLabel.h"
#include "BrevitorKit/History/TranslatedText.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Models/UserMessage.h"
#include "FollowUpViewsFixture.h"

#include <QProgressBar>

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::HistoryEntry;
using BrevitorKit::LLMError;
using BrevitorKit::TranslatedText;

namespace {

// A text of `parts` minutes parts: one line each, every line too long to share a part.
std::string minutesPartsText(int parts)
{
    // Built on the first call and shared by the later ones: 60,000 words of seven characters make
    // a line of 420,000 characters.
    static const std::string line = [] {
        std::string text;
        for (int word = 0; word < 60000; ++word)
            text += "budget ";
        return text;
    }();
    std::string text;
    // The number at the start keeps the lines apart, and the newline ends each one, so 3 gives
    // three lines and a count of three parts.
    for (int index = 0; index < parts; ++index)
        text += "part" + std::to_string(index + 1) + " " + line + "\n";
    return text;
}

class MinutesOfferTest : public FollowUpViewsTest {
protected:
    // Returns only after the count has arrived, so callers can press the button straight away. The
    // wait is checked with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    MinutesOffer* show(const HistoryEntry& entry)
    {
        seed({entry});
        offer = host(std::make_unique<MinutesOffer>(*model, current(entry.id), [this] { ++done; }));
        EXPECT_TRUE(handleEventsUntil([&] { return offer->partCount().has_value(); }));
        return offer;
    }

    // True at once when no job is running, so callers first wait for a call that proves the job
    // has begun.
    bool jobEnds()
    {
        return handleEventsUntil([&] { return !model->makingMinutes(); });
    }

    // Not owned: ownership goes to host(). A further show() points this at the new offer.
    MinutesOffer* offer = nullptr;
    // Counts the callbacks of every offer a test makes, not only the latest one.
    int done = 0;
};

// Replaces both texts of the recording. No value means the text is absent, which is not the same
// as a blank one.
HistoryEntry withText(std::optional<std::string> document, std::optional<std::string> transcript)
{
    auto entry = recordingEntry();
    entry.document = std::move(document);
    entry.transcript = std::move(transcript);
    return entry;
}

} // namespace

// A document that is present decides the count even when it is blank: the third case has a usable
// transcript and still gives 0. The transcript is counted only when there is no document.
TEST_F(MinutesOfferTest, TheButtonNeedsALineThatHoldsMoreThanWhiteSpace)
{
    const struct {
        const char* name;
        HistoryEntry entry;
        std::size_t parts;
    } cases[] = {
        {"document", withText("[0:00] Speaker 1: Hello.", std::nullopt), 1},
        {"transcript", withText(std::nullopt, "[0:00] Speaker 1: Hello."), 1},
        {"blank document", withText(" \n\t\n\n  ", "[0:00] Speaker 1: Hello."), 0},
        {"nothing", withText(std::nullopt, std::nullopt), 0},
    };
    for (const auto& example : cases) {
        show(example.entry);
        // The optional itself is compared, so a missing count fails even where 0 is expected: an
        // empty optional does not equal 0.
        EXPECT_EQ(offer->partCount(), example.parts) << example.name;
        EXPECT_EQ(offer->button()->text(), "Turn into Meeting Minutes");
        EXPECT_EQ(offer->button()->symbol(), "checklist");
        EXPECT_EQ(accessibleName(offer->button()), "Turn into Meeting Minutes");
        EXPECT_EQ(offer->button()->isEnabled(), example.parts > 0) << example.name;
        EXPECT_FALSE(offer->progressText()->isVisible());
        EXPECT_FALSE(offer->problemLabel()->isVisible());
    }
}

TEST_F(MinutesOfferTest, AJobOfThreePartsNamesThePartBeingWrittenAndCallsOnDoneOnce)
{
    // Over a long document the count comes from a worker: until then the button waits.
    auto entry = withText(minutesPartsText(3), std::nullopt);
    seed({entry});
    // Hosted directly, since show() would wait for the count and hide the state before it.
    offer = host(std::make_unique<MinutesOffer>(*model, current(entry.id), [this] { ++done; }));
    // The worker may already have answered while the offer was shown; until it has, the
    // button is disabled.
    if (!offer->partCount()) {
        EXPECT_FALSE(offer->button()->isEnabled());
    }
    ASSERT_TRUE(handleEventsUntil([&] { return offer->partCount().has_value(); }));
    EXPECT_EQ(offer->partCount(), 3u);
    ASSERT_TRUE(offer->button()->isEnabled());

    QTest::mouseClick(offer->button(), Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(handleEventsUntil([&] { return offer->progressText()->isVisible(); }));
    EXPECT_FALSE(offer->button()->isVisible());
    // The bar counts finished parts, so its value is one below the part named in the text: "part 2
    // of 3" goes with 1. The text is awaited first because it changes only as events are handled.
    // A failed ASSERT in here leaves the lambda, not the test.
    const auto expectProgress = [&](const QString& text, int value) {
        ASSERT_TRUE(handleEventsUntil([&] { return offer->progressText()->text() == text; })) << text.toStdString();
        EXPECT_EQ(offer->progressBar()->maximum(), 3);
        EXPECT_EQ(offer->progressBar()->value(), value);
        EXPECT_EQ(accessibleName(offer->progressBar()), text);
        EXPECT_LE(offer->progressBar()->width(), 260);
    };
    expectProgress("Writing the minutes\u2026 part 1 of 3", 0);
    extras->answer(0, TranslatedText {"notes 1"});
    expectProgress("Writing the minutes\u2026 part 2 of 3", 1);
    extras->answer(1, TranslatedText {"notes 2"});
    expectProgress("Writing the minutes\u2026 part 3 of 3", 2);
    EXPECT_EQ(done, 0);
    // The third call must have been made before index 2 can be answered.
    ASSERT_TRUE(waitForCalls(3));
    // Three parts take three calls: this answer ends the job, with no further call to join the
    // notes.
    extras->answer(2, TranslatedText {"Attendees: Ana"});
    ASSERT_TRUE(jobEnds());
    EXPECT_TRUE(handleEventsUntil([&] { return done == 1; }));
    EXPECT_TRUE(current(entry.id).minutes.has_value());
    // The wait above stops at the first callback, so events run on for a moment to let a second
    // one show itself.
    handleEventsFor(20);
    EXPECT_EQ(done, 1);
}

TEST_F(MinutesOfferTest, AOnePartJobShowsNoPartNumbersOverABarOfOne)
{
    const auto entry = withText("[0:00] Speaker 1: Hello.", std::nullopt);
    show(entry);
    QTest::keyClick(offer->button(), Qt::Key_Space);
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(handleEventsUntil([&] { return offer->progressText()->isVisible(); }));
    EXPECT_EQ(offer->progressText()->text(), "Writing the minutes\u2026");
    // The range is a real 0 to 1. With a maximum of 0 Qt would draw a busy bar instead.
    EXPECT_EQ(offer->progressBar()->maximum(), 1);
    EXPECT_EQ(offer->progressBar()->value(), 0);
    EXPECT_EQ(textColour(offer->progressText()), Brand::secondaryText(offer->palette()));
    extras->answer(0, TranslatedText {"Attendees: Ana"});
    ASSERT_TRUE(jobEnds());
    EXPECT_TRUE(handleEventsUntil([&] { return done == 1; }));
}

// Call numbers run on through both entries: index 0 is the other entry's job, 1 and 2 are this
// entry's two parts, and 3 is the second attempt at part 2.
TEST_F(MinutesOfferTest, AFailureStaysUnderTheButtonOfItsEntryUntilANewJobStarts)
{
    const auto other = withText("[0:00] Speaker 1: Elsewhere.", std::nullopt);
    seed({other});
    const auto entry = withText(minutesPartsText(2), std::nullopt);
    show(entry);

    // Another entry's job: the button waits, and nothing of that job shows here.
    model->makeMinutes(other.id);
    ASSERT_TRUE(waitForCalls(1));
    ASSERT_TRUE(handleEventsUntil([&] { return model->makingMinutes().has_value(); }));
    EXPECT_FALSE(offer->button()->isEnabled());
    EXPECT_FALSE(offer->progressText()->isVisible());
    extras->fail(0, LLMError::transport("down"));
    ASSERT_TRUE(jobEnds());
    // The model does hold a problem here. The label stays hidden because that problem belongs to
    // the other entry.
    EXPECT_TRUE(model->minutesProblem().has_value());
    EXPECT_FALSE(offer->problemLabel()->isVisible());
    EXPECT_TRUE(offer->button()->isEnabled());

    // This entry's job fails after its first part.
    QTest::mouseClick(offer->button(), Qt::LeftButton);
    ASSERT_TRUE(waitForCalls(2));
    extras->answer(1, TranslatedText {"notes 1"});
    ASSERT_TRUE(waitForCalls(3));
    const auto failure = LLMError::server(503, "");
    extras->fail(2, failure);
    ASSERT_TRUE(jobEnds());
    // Built from the same failure the job gets, so the check follows the shared wording for that
    // error and adds only the sentence about carrying on.
    const auto message = QString::fromStdString(
        BrevitorKit::UserMessage::text(std::make_exception_ptr(failure)) + " Try again to carry on where it stopped.");
    ASSERT_TRUE(offer->problemLabel()->isVisible());
    EXPECT_EQ(offer->problemLabel()->message(), message);
    EXPECT_EQ(accessibleName(offer->problemLabel()->text()), message);
    EXPECT_EQ(textColour(offer->problemLabel()->text()), Brand::warning(offer->palette()));
    EXPECT_GT(offer->problemLabel()->y(), offer->button()->y());
    EXPECT_TRUE(offer->button()->isEnabled());
    EXPECT_EQ(done, 0);
    // The message is already on show, so its colour has to follow the new palette without another
    // failure.
    window->setPalette(darkPalette());
    EXPECT_EQ(textColour(offer->problemLabel()->text()), Brand::warning(darkPalette()));

    // Pressed again, the job carries on from its kept part and the message goes.
    QTest::mouseClick(offer->button(), Qt::LeftButton);
    // One new call only: part 1 is not asked for again, and the progress starts at part 2.
    ASSERT_TRUE(waitForCalls(4));
    EXPECT_FALSE(offer->problemLabel()->isVisible());
    EXPECT_EQ(offer->progressText()->text(), "Writing the minutes\u2026 part 2 of 2");
    extras->answer(3, TranslatedText {"Attendees: Ana"});
    ASSERT_TRUE(jobEnds());
    EXPECT_TRUE(handleEventsUntil([&] { return done == 1; }));
}

TEST_F(MinutesOfferTest, ANewTextIsCountedAgainAndTheOldCountIsNeverShown)
{
    const auto entry = withText("[0:00] Speaker 1: Hello.", std::nullopt);
    show(entry);
    // A long text goes to a worker; a short one that follows at once wins.
    auto longer = current(entry.id);
    longer.document = minutesPartsText(2);
    offer->setEntry(longer);
    EXPECT_FALSE(offer->partCount());
    EXPECT_FALSE(offer->button()->isEnabled());
    auto blank = longer;
    blank.document = "\n \n";
    offer->setEntry(blank);
    // Read without handling events in between, so a short text must be counted inside setEntry
    // itself.
    EXPECT_EQ(offer->partCount(), 0u);
    // Gives the worker time to deliver its count of 2 for the text that has been replaced. That
    // late answer must not overwrite the 0.
    handleEventsFor(50);
    EXPECT_EQ(offer->partCount(), 0u);
    EXPECT_FALSE(offer->button()->isEnabled());
    // Names put into the text count too, and a change elsewhere counts nothing again.
    auto named = current(entry.id);
    named.speakerNames = {{"Speaker 1", "Ana"}};
    offer->setEntry(named);
    // The entry's one short line is back with a name in it, so the count goes from 0 to 1, again
    // without a wait.
    EXPECT_EQ(offer->partCount(), 1u);
}
