/*
 * Pins how the on-device preference and the model's availability together decide which backend
 * runs, and what the user reads when none may. BackendSelection::choose takes both and returns a
 * Choice of cloud, onDevice or unavailable. An unavailable choice carries a SelectionProblem built
 * from the reason, which supplies the message and the main action. Choices compare by kind and
 * reason, and the EXPECT_EQ checks on results rely on that.
 */
#include "BrevitorKit/Models/BackendSelection.h"

#include <gtest/gtest.h>

using namespace BrevitorKit;
using Choice = BackendSelection::Choice;
using Action = SelectionProblem::Action;

namespace {

// The three named reasons and other(), whose free text must not change which backend is chosen.
const std::vector<ModelUnavailableReason> everyReason = {ModelUnavailableReason::deviceNotEligible(),
    ModelUnavailableReason::appleIntelligenceNotEnabled(), ModelUnavailableReason::modelNotReady(),
    ModelUnavailableReason::other("anything"), ModelUnavailableReason::other("")};

TEST(BackendSelection, ChoosesByThePreferenceThenTheModel)
{
    // With the preference off, the cloud is chosen even though the on-device model could run.
    EXPECT_EQ(BackendSelection::choose(false, OnDeviceAvailability::available()), Choice::cloud());
    for (const auto& reason : everyReason) {
        EXPECT_EQ(BackendSelection::choose(false, OnDeviceAvailability::unavailable(reason)), Choice::cloud());
        // With the preference on, an unavailable model yields a problem that keeps the reason;
        // choose does not fall back to the cloud by itself.
        const Choice choice = BackendSelection::choose(true, OnDeviceAvailability::unavailable(reason));
        EXPECT_EQ(choice.kind(), Choice::Kind::unavailable);
        EXPECT_EQ(choice, Choice::unavailable(SelectionProblem(reason)));
        EXPECT_FALSE(Choice::cloud().problem());
    }
    EXPECT_EQ(BackendSelection::choose(true, OnDeviceAvailability::available()), Choice::onDevice());
}

TEST(BackendSelection, EachReasonHasItsMessageAndAction)
{
    const std::string notReady = "\"Always use on-device\" is on, but the on-device model isn't ready yet. Try "
                                 "again in a few minutes, or allow cloud summaries.";
    struct Case {
        ModelUnavailableReason reason;
        std::string message;
        Action action;
    };
    // modelNotReady and other() share one text and one action, so the detail inside other() is
    // dropped here, although ModelUnavailableReason::message() does show it.
    const std::vector<Case> cases = {
        {ModelUnavailableReason::deviceNotEligible(),
            "This Mac can't run Apple's on-device model, and \"Always use on-device\" is on. Turn it off to summarize in "
            "the cloud.",
            Action::allowCloud()},
        {ModelUnavailableReason::appleIntelligenceNotEnabled(),
            "\"Always use on-device\" is on, but Apple Intelligence is off. Turn it on in System Settings, or allow cloud "
            "summaries.",
            Action::openAppleIntelligenceSettings()},
        {ModelUnavailableReason::modelNotReady(), notReady, Action::allowCloud()},
        {ModelUnavailableReason::other("no on-device language model is installed on this system"), notReady,
            Action::allowCloud()},
    };
    for (const auto& c : cases) {
        const SelectionProblem problem(c.reason);
        EXPECT_EQ(problem.message(), c.message);
        EXPECT_EQ(problem.primaryAction(), c.action);
    }
    EXPECT_EQ(SelectionProblem::appleIntelligenceSettingsURL(), "x-apple.systempreferences:com.apple.Siri-Settings.extension");
}

TEST(BackendSelection, UnavailableChoicesAreEqualByReason)
{
    auto unavailable = [](ModelUnavailableReason reason) { return Choice::unavailable(SelectionProblem(std::move(reason))); };
    EXPECT_EQ(unavailable(ModelUnavailableReason::other("a")), unavailable(ModelUnavailableReason::other("a")));
    // The text in other() counts for equality, though both choices would show the same message.
    EXPECT_NE(unavailable(ModelUnavailableReason::other("a")), unavailable(ModelUnavailableReason::other("b")));
    EXPECT_NE(unavailable(ModelUnavailableReason::modelNotReady()), unavailable(ModelUnavailableReason::deviceNotEligible()));
    EXPECT_NE(unavailable(ModelUnavailableReason::modelNotReady()), Choice::cloud());
    // Actions that carry an address compare by it as well as by kind.
    EXPECT_EQ(Action::openVideo("https://example.com/v"), Action::openVideo("https://example.com/v"));
    EXPECT_NE(Action::openVideo("https://example.com/v"), Action::openVideo("https://example.com/w"));
}

} // namespace
