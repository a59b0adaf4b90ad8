// The recording controller's value types: phases, finishing stages, notices, the idle watch and
// the quit prompt.
#include "Brevitor/Controller/FinishingStage.h"
#include "Brevitor/Controller/IdleWatch.h"
#include "Brevitor/Controller/Notice.h"
#include "Brevitor/Controller/Phase.h"
#include "Brevitor/Controller/QuitPrompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

using namespace Brevitor;

TEST(RecordPhase, NamesAndWorkingPhases)
{
    // Paused and finishing count as working just as recording does, so a check made with isWorking
    // covers the whole span from beginning a run to its being done.
    const std::vector<std::tuple<Phase, const char*, bool>> cases = {
        {Phase::choosing, "choosing", false},
        {Phase::ready, "ready", false},
        {Phase::recording, "recording", true},
        {Phase::paused, "paused", true},
        {Phase::finishing, "finishing", true},
        {Phase::done, "done", false},
    };
    for (const auto& [phase, name, working] : cases) {
        EXPECT_EQ(phaseName(phase), name);
        EXPECT_EQ(isWorking(phase), working) << name;
    }
}

TEST(FinishingStage, OrderedAndMadeOnlyFromItsRawValues)
{
    // Two strict comparisons of neighbours fix the order of all three stages. Reordering the
    // enumerators would fail here even if the conversion from raw values were changed to match.
    EXPECT_LT(FinishingStage::listening, FinishingStage::looking);
    EXPECT_LT(FinishingStage::looking, FinishingStage::writing);
    EXPECT_EQ(finishingStage(0), FinishingStage::listening);
    EXPECT_EQ(finishingStage(1), FinishingStage::looking);
    EXPECT_EQ(finishingStage(2), FinishingStage::writing);
    // -1 and 3 lie just outside the valid range 0 to 2 at either end, and 255 lies far beyond it.
    // Such a value has to come back as nullopt, not as a stage that has no enumerator.
    for (const int raw : {-1, 3, 255})
        EXPECT_EQ(finishingStage(raw), std::nullopt) << raw;
}

TEST(RecordNotice, Texts)
{
    // The texts are compared word for word, so a change of wording has to be made here too. The
    // payload is used in three ways: failed() shows it as the whole text, otherTab() sets it
    // between curly quotation marks, and stoppedBySystem() leaves it out, so the system's own
    // message doesn't reach the user through text().
    const std::vector<std::pair<Notice, std::string>> cases = {
        {Notice::protectedVideo(), "Glanceway can't see it, only hear it. Keep listening, or stop."},
        {Notice::noSound(), "Glanceway can't hear anything. Check the volume, or stop and pick another window."},
        {Notice::stoppedBySystem("Stream ended by the X server"), "The window closed or sharing ended."},
        {Notice::contentBlocked(),
            "Glanceway doesn't summarize sexual content or graphic violence, so this recording was stopped. Nothing "
            "was kept."},
        {Notice::otherTab("Quarterly plan"),
            "Another tab is showing, so nothing on screen is used. Switch back to \u201CQuarterly plan\u201D to carry "
            "on. Sound is still recorded."},
        // An empty title leaves the two quotation marks side by side.
        {Notice::otherTab(""),
            "Another tab is showing, so nothing on screen is used. Switch back to \u201C\u201D to carry on. Sound is "
            "still recorded."},
        {Notice::microphoneDenied(),
            "Glanceway can't use your microphone. Allow it in System Settings, or turn the microphone off for this "
            "recording."},
        {Notice::failed("Couldn't open the picker: no X server."), "Couldn't open the picker: no X server."},
    };
    for (const auto& [notice, text] : cases)
        EXPECT_EQ(notice.text(), text) << notice.caseName();
}

TEST(RecordNotice, EqualByCaseAndTextAndHashedSo)
{
    EXPECT_EQ(Notice::failed("Disk full."), Notice::failed("Disk full."));
    EXPECT_NE(Notice::failed("Disk full."), Notice::failed("Disk almost full."));
    // The payloads are equal in this pair and the next, so it is the case alone that tells the
    // notices apart.
    EXPECT_NE(Notice::failed("Plan"), Notice::otherTab("Plan"));
    EXPECT_NE(Notice::stoppedBySystem("Plan"), Notice::otherTab("Plan"));
    EXPECT_EQ(Notice::noSound(), Notice::noSound());
    EXPECT_NE(Notice::noSound(), Notice::protectedVideo());

    // Six notices go in and four stay: the second failed("a") and the second noSound() fall
    // together with the first. This needs std::hash to give equal notices equal hashes.
    const std::unordered_set<Notice> dismissed = {Notice::failed("a"), Notice::failed("a"), Notice::failed("b"),
        Notice::otherTab("a"), Notice::noSound(), Notice::noSound()};
    EXPECT_EQ(dismissed.size(), 4u);
    // failed("a") is in the set as well, so the lookup has to match the case and not the payload
    // alone. The line after it shows the reverse: the right case with another title isn't found.
    EXPECT_TRUE(dismissed.contains(Notice::otherTab("a")));
    EXPECT_FALSE(dismissed.contains(Notice::otherTab("b")));
}

TEST(RecordNotice, CaseNamesAndPayloads)
{
    EXPECT_EQ(Notice::otherTab("Plan").caseName(), "otherTab");
    EXPECT_TRUE(Notice::otherTab("Plan").hasPayload());
    EXPECT_EQ(Notice::otherTab("Plan").payload(), "Plan");
    EXPECT_EQ(Notice::microphoneDenied().caseName(), "microphoneDenied");
    EXPECT_FALSE(Notice::microphoneDenied().hasPayload());
}

TEST(IdleWatch, EqualFieldByFieldAndItsStopTexts)
{
    // Each of the other three watches differs from this one in a single field, so a comparison
    // that left a field out would fail for one of them.
    const IdleWatch watch {600, 12, 30};
    EXPECT_EQ(watch, (IdleWatch {600, 12, 30}));
    for (const auto& other : {IdleWatch {601, 12, 30}, IdleWatch {600, 13, 30}, IdleWatch {600, 12, 31}})
        EXPECT_NE(watch, other);
    EXPECT_EQ(IdleWatch(), (IdleWatch {600, 0, 0}));
    // stopText() is called on the class, without a watch, so the 10 minutes in it can't follow the
    // fields of a particular watch. The flag decides whether the text also mentions the screen.
    EXPECT_EQ(IdleWatch::stopText(true), "Stopped after 10 minutes with no sound and nothing changing on screen.");
    EXPECT_EQ(IdleWatch::stopText(false), "Stopped after 10 minutes with no sound.");
}

TEST(QuitPrompt, ByPhaseAndEqualFieldByField)
{
    // A paused run shares this prompt with a running one, while finishing has a prompt of its own.
    const QuitPrompt recording {
        "Quit and lose this recording?", "The recording stops without a summary.", "Keep Recording"};
    const QuitPrompt finishing {
        "Quit before the summary is ready?", "The summary isn't finished. If you quit now, it's lost.", "Wait"};
    EXPECT_EQ(QuitPrompt::forPhase(Phase::recording), recording);
    EXPECT_EQ(QuitPrompt::forPhase(Phase::paused), recording);
    EXPECT_EQ(QuitPrompt::forPhase(Phase::finishing), finishing);
    // These are the phases for which isWorking() is false. A prompt exists exactly where work
    // would be lost, and a new working phase needs one too.
    for (const auto phase : {Phase::choosing, Phase::ready, Phase::done})
        EXPECT_EQ(QuitPrompt::forPhase(phase), std::nullopt) << phaseName(phase);

    // One field is changed at a time, as for the idle watch above, so that title, text and
    // keepGoing each have to count in the comparison.
    for (const auto& other : {QuitPrompt {"x", recording.text, recording.keepGoing},
             QuitPrompt {recording.title, "x", recording.keepGoing}, QuitPrompt {recording.title, recording.text, "x"}})
        EXPECT_NE(recording, other);
}
