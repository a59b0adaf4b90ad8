/*
 * Puts a recording model into chosen result states and compares what the result view then shows
 * with expected titles, tabs, texts and button states. A test writes a state through `put`, sets
 * `tab`, then builds a view with `view()`; further changes made through the probe must reach that
 * same view. The view shares the fixture's `tab`, so a click in the picker can be read back there
 * and a fallback to another page can be told from a change of choice. The helpers that read the
 * page and the picker use the view built last, so `view()` has to come before them. The final test
 * saves pictures of the states in each look instead of comparing them.
 */
#include "Brevitor/Record/RecordResultView.h"

#include "Brevitor/Feedback/FeedbackCard.h"
#include "Brevitor/Feedback/FeedbackModel.h"
#include "Brevitor/Record/LazyTimedRows.h"
#include "Brevitor/Record/SummaryBody.h"

#include "Brevitor/Controller/RecordModelFixture.h"
#include "Brevitor/Record/SummaryViewsFixtures.h"
#include "Brevitor/Screenshots.h"

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <set>

// The result states below name only the fields they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace Brevitor;
using namespace Brevitor::Testing;
using BrevitorKit::FrameDescription;
using BrevitorKit::Transcript;

namespace {

// Sets just the segments and a fixed language; the other members of the transcript keep their
// defaults. An empty list gives a transcript that exists but holds nothing, which the view treats
// differently from having no transcript.
Transcript resultTranscript(std::vector<Transcript::Segment> segments)
{
    Transcript transcript;
    transcript.segments = std::move(segments);
    transcript.language = "en";
    return transcript;
}

// Start, end, text and speaker of three segments that make two rows. "Hello" and "there" are both
// from "a" with a gap of 0.2 seconds and join into "Hello there"; "Hi" is from "b", 3 seconds
// later, and gets a row of its own.
const Transcript twoSpeakers = resultTranscript({{0, 1, "Hello", "a"}, {1.2, 2, "there", "a"}, {5, 6, "Hi", "b"}});

// The result states the tests put the controller in.
struct Result {
    // The tables fill these by position, so the order of the fields matters: in `{std::nullopt,
    // {}, std::nullopt, {}, {}, {}, true}` the seventh value is `speechUnclear`. Moving a field
    // would silently change what the cases mean wherever the types still fit.
    std::optional<std::string> summary;
    std::vector<FrameDescription> descriptions;
    std::optional<Transcript> transcript;
    std::optional<std::string> stopReason;
    std::optional<std::string> summaryProblem;
    std::optional<std::string> audioProblem;
    bool speechUnclear = false;
    bool retryable = false;
};

class RecordResultViewTest : public RecordModelTest {
protected:
    // The model has to be made before its copy function can be replaced. From then on copied text
    // is collected in `copied`, where a test can count and compare it.
    void SetUp() override
    {
        makeModel();
        model->copyText = [this](const std::string& text) { copied.push_back(text); };
    }

    // Writes every field, empty ones too, so that nothing from an earlier state stays behind when
    // a table is run through. The phase comes last, so the model enters `done` with its results
    // already in place. The recorded time, the file and the visual timeline are not touched here;
    // tests that need them set them separately.
    void put(const Result& result)
    {
        probe->setSummary(result.summary);
        probe->setDescriptions(result.descriptions);
        probe->setTranscript(result.transcript);
        probe->setStopReason(result.stopReason);
        probe->setSummaryProblem(result.summaryProblem);
        probe->setAudioProblem(result.audioProblem);
        probe->setSpeechUnclear(result.speechUnclear);
        probe->setSummaryRetryable(result.retryable);
        probe->setPhase(Phase::done);
    }

    // Replaces the view of an earlier call, so a reference kept from that call must not be used
    // again. The new view is built before the old one is destroyed, and for that moment both are
    // attached to the model.
    RecordResultView& view(FeedbackModel* feedback = nullptr)
    {
        result = std::make_unique<RecordResultView>(*model, feedback, tab);
        result->resize(640, 560);
        return *result;
    }

    // An empty list stands for a hidden picker, as when there is one kind of result to show.
    // `isHidden` is asked because many tests never show the window, and `isVisible` would then be
    // false for every widget in it.
    QStringList segments() const
    {
        QStringList names;
        if (result->picker()->isHidden()) return names;
        for (auto* button : result->pickerButtons())
            names << button->text();
        return names;
    }

    // What the content area shows: "summary", "list of N rows", an empty text, or "blank".
    QString content() const
    {
        // The order of the checks matters: the summary page is known by its object name, then a
        // list is looked for anywhere below the page, and a label counts only when it is the page
        // itself. An empty list still reads "list of 0 rows", while a page with neither list nor
        // label reads "blank".
        auto* shown = result->content();
        if (shown->objectName() == u"summary") return QStringLiteral("summary");
        if (auto* list = shown->findChild<LazyTimedRows*>())
            return QStringLiteral("list of %1 rows").arg(list->rows().size());
        if (auto* label = qobject_cast<QLabel*>(shown)) return label->text();
        return QStringLiteral("blank");
    }

    // Handed to the view, which writes the user's choice back into it. It is declared before
    // `result`, so it is destroyed after the view that uses it.
    ResultTab tab = ResultTab::summary;
    std::vector<std::string> copied;
    std::unique_ptr<RecordResultView> result;
};

// Gives the pictures a suite name of their own, which a test filter can select or leave out.
class RecordResultViewScreenshots : public RecordResultViewTest { };

} // namespace

// Runs through the rules for title, picker and page. A summary gives the title "Summary"; without
// one the title speaks of what was heard, and adds "and saw" when there are descriptions. The
// picker appears from two kinds of result on: a transcript alone has none, a transcript with
// descriptions offers "Transcript" and "Seen". A chosen summary that doesn't exist falls back to
// the transcript.
TEST_F(RecordResultViewTest, ShowsEachResultAsItIs)
{
    const struct {
        const char* name;
        Result state;
        ResultTab chosen;
        QString title;
        QStringList segments;
        QString content;
        bool problem;
        bool tryAgain;
    } cases[] = {
        {"a transcript alone", {std::nullopt, {}, twoSpeakers}, ResultTab::summary, "Here's what we heard", {},
            "list of 2 rows", false, false},
        {"descriptions without a summary", {std::nullopt, {{3, "A slide"}}, twoSpeakers}, ResultTab::summary,
            "Here's what we heard and saw", {"Transcript", "Seen"}, "list of 2 rows", false, false},
        {"descriptions chosen", {std::nullopt, {{3, "A slide"}}, twoSpeakers}, ResultTab::seen,
            "Here's what we heard and saw", {"Transcript", "Seen"}, "list of 1 rows", false, false},
        {"a summary", {"In short: Done.", {{3, "A slide"}}, twoSpeakers}, ResultTab::summary, "Summary",
            {"Summary", "Transcript", "Seen"}, "summary", false, false},
        {"nothing said", {std::nullopt, {}, resultTranscript({})}, ResultTab::heard, "Here's what we heard", {},
            "Nothing was said while recording.", false, false},
        {"speech unclear", {std::nullopt, {}, std::nullopt, {}, {}, {}, true}, ResultTab::heard, "Here's what we heard",
            {}, "Speech couldn't be made out in this recording.", false, false},
        {"no sound: the problem line and a blank area",
            {std::nullopt, {}, std::nullopt, {}, {}, "No sound was recorded."}, ResultTab::heard,
            "Here's what we heard", {}, "blank", true, false},
        {"segments whose texts are all empty: an empty list",
            {std::nullopt, {}, resultTranscript({{0, 1, ""}, {2, 3, ""}})}, ResultTab::heard, "Here's what we heard",
            {}, "list of 0 rows", false, false},
        {"a failed summary that may be retried",
            {std::nullopt, {}, twoSpeakers, {}, "The summary couldn't be written: x", {}, false, true},
            ResultTab::summary, "Here's what we heard", {}, "list of 2 rows", true, true},
        {"a failed summary not retried",
            {std::nullopt, {}, twoSpeakers, {}, "The summary couldn't be written: x", {}, false, false},
            ResultTab::summary, "Here's what we heard", {}, "list of 2 rows", true, false},
    };
    for (const auto& c : cases) {
        // From the second case on, the previous view is still alive here and follows the model
        // through the change. The checks are then made on a new view, built after both the state
        // and the tab are set.
        put(c.state);
        tab = c.chosen;
        auto& shown = view();
        EXPECT_EQ(shown.title()->text(), c.title) << c.name;
        EXPECT_EQ(segments(), c.segments) << c.name;
        EXPECT_EQ(content(), c.content) << c.name;
        EXPECT_EQ(!shown.problemLine()->isHidden(), c.problem) << c.name;
        EXPECT_EQ(!shown.tryAgainButton()->isHidden(), c.tryAgain) << c.name;
        EXPECT_EQ(tab, c.chosen) << c.name << ": the chosen tab is never changed by the fallback";
    }
}

// Keeps one view alive while results come and go beneath it, to show that the page is worked out
// again from the chosen tab at each change.
TEST_F(RecordResultViewTest, FollowsTheControllerAndKeepsTheChosenTab)
{
    put({"[0:00] Intro - Hello", {{3, "A slide"}}, twoSpeakers, "Stopped because the window closed or sharing ended."});
    tab = ResultTab::seen;
    auto& shown = view();
    EXPECT_EQ(content(), "list of 1 rows");
    EXPECT_FALSE(shown.stopReasonLine()->isHidden());
    EXPECT_EQ(shown.stopReasonText()->text(), "Stopped because the window closed or sharing ended.");

    // A later result without descriptions shows the transcript and offers no "Seen"; the choice stays.
    probe->setDescriptions({});
    // "Seen" is still the chosen tab but has nothing to show, so the page falls back to the two
    // transcript rows. Because the choice itself is kept, descriptions that arrive later bring the
    // "Seen" page back without a click.
    EXPECT_EQ(content(), "list of 2 rows");
    EXPECT_EQ(segments(), QStringList({"Summary", "Transcript"}));
    EXPECT_EQ(tab, ResultTab::seen);
    probe->setDescriptions({{4, "Back"}});
    EXPECT_EQ(content(), "list of 1 rows");

    // The picker sets the chosen tab.
    shown.pickerButtons()[0]->click();
    // Button 0 is "Summary", the first of the three tabs offered at this point.
    EXPECT_EQ(tab, ResultTab::summary);
    EXPECT_EQ(content(), "summary");
    EXPECT_TRUE(shown.content()->findChild<SummaryBody*>());
    // Takes the summary away while its tab is chosen. The page falls back to the transcript, and
    // the title mentions seeing because the description "Back" is still there.
    probe->setSummary(std::nullopt);
    EXPECT_EQ(content(), "list of 2 rows");
    EXPECT_EQ(shown.title()->text(), "Here's what we heard and saw");
}

TEST_F(RecordResultViewTest, TranscriptRowsCarryTheSpeakerLabelOnlyWithTwoSpeakers)
{
    // Three transcripts: two speakers, one named speaker, and none named. Only the first needs
    // labels to tell voices apart, so a single speaker "a" is shown like an unnamed one. The label
    // is a number, not the id held in the segment.
    for (const auto& [transcript, first] :
        {std::pair {twoSpeakers, QStringLiteral("⟨Speaker 1: ⟩Hello there")},
            std::pair {resultTranscript({{0, 1, "Hello", "a"}, {1.2, 2, "there", "a"}}), QStringLiteral("Hello there")},
            std::pair {resultTranscript({{0, 1, "Hello"}, {1.2, 2, "there"}}), QStringLiteral("Hello there")}}) {
        put({std::nullopt, {}, transcript});
        tab = ResultTab::heard;
        auto& shown = view();
        // Rows are built lazily, so the window must be exposed and events must run before row 0
        // exists. Reading its parts without that wait would go through a null pointer.
        shown.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
        auto* list = shown.content()->findChild<LazyTimedRows*>();
        ASSERT_TRUE(list);
        ASSERT_TRUE(handleEventsUntil([&] { return list->builtRow(0) != nullptr; }));
        EXPECT_EQ(marked(list->builtRow(0)->parts()[0].text), first);
        EXPECT_EQ(list->builtRow(0)->parts()[0].time->text(), "0:00");
    }
}

TEST_F(RecordResultViewTest, TheSubtitleSaysHowLongTheRecordingOrTheFileIs)
{
    put({"Done", {}, twoSpeakers});
    probe->setBanked(245);
    // 245 seconds are 4 minutes and 5 seconds, hence "4:05".
    EXPECT_EQ(view().subtitle()->text(), "4:05 recorded");
    probe->setFile(RecordModel::File {folder / "talk.mp4", {}});
    probe->setBanked(3725);
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds; with hours in front, the minutes take two
    // digits. This reads the view built above, so the subtitle has followed both the file and the
    // new time, and its wording has changed from "recorded" to "long".
    EXPECT_EQ(result->subtitle()->text(), "1:02:05 long");
}

TEST_F(RecordResultViewTest, TheCopyMenuAndNewSummaryAsAUserMeetsThem)
{
    put({std::nullopt, {}, std::nullopt});
    auto& empty = view();
    // With neither a summary nor a transcript there is nothing to copy.
    EXPECT_FALSE(empty.copyButton()->isEnabled());

    // Only a transcript: "Copy Summary" is off, and a click on Copy copies the timestamped transcript.
    put({std::nullopt, {}, twoSpeakers});
    auto& shown = view();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_TRUE(shown.copyButton()->isEnabled());
    EXPECT_FALSE(shown.copySummaryAction()->isEnabled());
    EXPECT_TRUE(shown.copyTranscriptAction()->isEnabled());
    // Clicks 12 pixels from the left edge at mid height; without a position QTest would click the
    // centre of the button.
    QTest::mouseClick(shown.copyButton(), Qt::LeftButton, {}, QPoint(12, shown.copyButton()->height() / 2));
    // Has to be an assertion that ends the test, because the next line reads the first entry.
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0], twoSpeakers.timestampedText());

    // Without a summary Return does nothing here; "New Summary" is plain.
    shown.activateWindow();
    // Shortcuts work in the active window. Without this wait the next check, that Return changes
    // nothing, could pass merely because the key was never handled.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    shown.copyButton()->setFocus();
    QTest::keyClick(shown.copyButton(), Qt::Key_Return);
    EXPECT_EQ(model->phase(), Phase::done);
    EXPECT_FALSE(shown.newSummaryButton()->property("prominent").toBool());

    // With one, it takes Return wherever the focus is in the view, and stands out.
    probe->setSummary("In short: Done.");
    EXPECT_TRUE(shown.copySummaryAction()->isEnabled());
    EXPECT_TRUE(shown.newSummaryButton()->property("prominent").toBool());
    // The new summary has brought up the picker, so its first button can take the focus. Return
    // pressed there must still start a new summary, which shows as the model going back to
    // `choosing`.
    shown.pickerButtons()[0]->setFocus();
    QTest::keyClick(shown.pickerButtons()[0], Qt::Key_Return);
    EXPECT_EQ(model->phase(), Phase::choosing);
}

TEST_F(RecordResultViewTest, TabReachesThePickerCopyAndNewSummaryAndArrowsMoveBetweenTabs)
{
    // All three kinds of result are present, so the picker has three buttons for the arrow keys to
    // move along.
    put({"[0:00] Intro - Hello", {{3, "A slide"}}, twoSpeakers});
    tab = ResultTab::summary;
    auto& shown = view();
    shown.show();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    EXPECT_EQ(shown.picker()->accessibleName(), "Show");
    EXPECT_EQ(shown.copyButton()->accessibleName(), "Copy");
    EXPECT_EQ(shown.newSummaryButton()->accessibleName(), "New Summary");

    // A set, because Tab goes round in a circle and comes back to widgets it has already visited.
    // The 30 presses are an upper limit on the walk, not the number of stops.
    std::set<QWidget*> reached;
    shown.pickerButtons()[0]->setFocus();
    for (int presses = 0; presses < 30; ++presses) {
        reached.insert(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    const auto buttons = shown.pickerButtons();
    // One of the three is enough: the arrow keys move within the picker, so Tab need not stop at
    // each of its buttons.
    EXPECT_TRUE(reached.count(buttons[0]) || reached.count(buttons[1]) || reached.count(buttons[2]));
    EXPECT_TRUE(reached.count(shown.copyButton()));
    EXPECT_TRUE(reached.count(shown.newSummaryButton()));

    buttons[0]->setFocus();
    QTest::keyClick(buttons[0], Qt::Key_Right);
    EXPECT_EQ(tab, ResultTab::heard);
    // The focus moves along with the choice, so the next key goes to whichever button has it now.
    // The steps are summary, heard, seen, then back over heard to summary.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(tab, ResultTab::seen);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(tab, ResultTab::summary);
}

TEST_F(RecordResultViewTest, TheFeedbackCardAsksOnlyBesideASummary)
{
    // The feedback state is kept in a file in the test's own folder, so the answers of other runs
    // play no part.
    UserDefaults feedbackDefaults(QString::fromStdString((folder / "feedback.json").string()));
    FeedbackModel feedback(feedbackDefaults, sleep.clock());
    for (int summary = 0; summary < 3; ++summary)
        feedback.summaryFinished();
    // Three finished summaries and a time 96 hours after the first launch make the question due.
    const auto later = *feedback.prompt().firstLaunch + std::chrono::hours(24 * 4);
    feedback.setNow([later] { return later; });
    // Makes sure that the prompt really wants to ask. Otherwise the hidden card below could be put
    // down to the prompt and not to the missing summary.
    ASSERT_TRUE(feedback.prompt().shouldAsk(later));

    put({std::nullopt, {}, twoSpeakers});
    auto& shown = view(&feedback);
    // The card exists from the start and is merely hidden, so a summary that arrives later can
    // show it in the same view.
    ASSERT_TRUE(shown.feedbackCard());
    EXPECT_TRUE(shown.feedbackCard()->isHidden());
    probe->setSummary("Done");
    EXPECT_FALSE(shown.feedbackCard()->isHidden());
    feedback.notNow();
    // The card need not disappear at once after "not now", so events are handled until it has.
    ASSERT_TRUE(handleEventsUntil([&] { return shown.feedbackCard()->isHidden(); }));
}

TEST_F(RecordResultViewScreenshots, EveryResult)
{
    BrevitorKit::Testing::TemporaryFolder pictures;
    std::vector<BrevitorKit::ScreenPicture> kept;
    // The pictures are written as real image files, so that the picture strips have something to
    // load. Their folder lives until the end of the test.
    for (int index = 0; index < 4; ++index)
        kept.push_back({index * 40.0, 10, false,
            writePicture(pictures / ("p" + std::to_string(index) + ".jpg"), QSize(1280, 720))});
    BrevitorKit::VisualTimeline visual;
    visual.pictures = kept;
    // The first three summaries differ in shape: minutes with attendees, decisions, action items
    // and topics; a list of timed chapters; and text with no times. Two of them contain stars, a
    // dash or a hash sign to show how such characters come out.
    const struct {
        const char* name;
        Result state;
        ResultTab chosen;
    } shots[] = {
        {"result-minutes",
            {"In short: We agreed to ship in May.\nAttendees: Ana, Ben\nDecisions:\n- Ship in May [0:40]\n"
             "Action items:\n- Ana - send the notes [1:05]\nTopics:\n[0:00] Welcome - who is who\n[1:20] Budget",
                {}, twoSpeakers},
            ResultTab::summary},
        {"result-chapters",
            {"In short: A tour of the plan.\n[0:00] Intro - **why** it matters\n[1:20] Plan - # steps", {},
                twoSpeakers},
            ResultTab::summary},
        {"result-plain-text", {"A summary without chapters.\n- a dash and **stars** as typed", {}, twoSpeakers},
            ResultTab::summary},
        {"result-transcript", {"Done", {{3, "A slide"}}, twoSpeakers}, ResultTab::heard},
        {"result-seen", {"Done", {{3, "A slide titled Plan"}, {40, "Code in an editor"}}, twoSpeakers},
            ResultTab::seen},
        {"result-problem",
            {std::nullopt, {}, twoSpeakers, {}, "The summary couldn't be written: the server is busy.", {}, false,
                true},
            ResultTab::summary},
        {"result-nothing-said", {std::nullopt, {}, resultTranscript({})}, ResultTab::heard},
        {"result-speech-unclear", {std::nullopt, {}, std::nullopt, {}, {}, {}, true}, ResultTab::heard},
        {"result-no-sound",
            {std::nullopt, {}, std::nullopt, "Stopped after 5 minutes of silence.", {}, "No sound was recorded."},
            ResultTab::heard},
    };
    UserDefaults feedbackDefaults(QString::fromStdString((folder / "feedback.json").string()));
    FeedbackModel feedback(feedbackDefaults, sleep.clock());
    for (const auto& look : looks()) {
        PaletteForTest palette(look.palette);
        for (const auto& shot : shots) {
            put(shot.state);
            // `put` doesn't set the timeline, so it is added here, before the view is built.
            probe->setVisual(visual);
            tab = shot.chosen;
            auto& shown = view();
            shown.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
            // Waits up to 5 seconds for the thumbnails; a view without strips passes at once. The
            // outcome is not checked, so when loading takes longer the picture is saved as it
            // stands.
            handleEventsUntil(
                [&] {
                    for (auto* strip : shown.findChildren<PictureStrip*>())
                        for (auto* item : strip->items())
                            if (item->thumbnail()->image().isNull()) return false;
                    return true;
                },
                5000);
            EXPECT_TRUE(saveScreenshot(shown, QString::fromUtf8(shot.name) + u'-' + look.name)) << shot.name;
        }
        // With the feedback card.
        for (int summary = 0; summary < 3; ++summary)
            feedback.summaryFinished();
        // The same feedback model serves every look, so its count of summaries grows by three per
        // pass. The time is worked out afresh from the first launch, which keeps it four days
        // later.
        const auto later = *feedback.prompt().firstLaunch + std::chrono::hours(24 * 4);
        feedback.setNow([later] { return later; });
        put({"In short: Done.\n[0:00] Intro - Hello", {}, twoSpeakers});
        tab = ResultTab::summary;
        auto& asking = view(&feedback);
        asking.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&asking));
        // The card fades in, and a picture taken earlier would show it half transparent.
        handleEventsUntil([&] { return asking.feedbackCard()->opacity() >= 1; }, 5000);
        EXPECT_TRUE(saveScreenshot(asking, QStringLiteral("result-feedback-card-") + look.name));
    }
}
