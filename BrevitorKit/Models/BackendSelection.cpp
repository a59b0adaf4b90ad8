/*
 * Decides between cloud and on-device writing, and words the problem when the device was asked for
 * but cannot be used. choose wraps the model's reason in a SelectionProblem, whose message and
 * primaryAction both depend on that reason alone.
 */
#include "BrevitorKit/Models/BackendSelection.h"

namespace BrevitorKit {

// Eligibility and the settings switch never arise on this system, so their texts keep their
// words; "other" is what this system's on-device model always gives.
std::string SelectionProblem::message() const
{
    switch (reason.kind()) {
    case ModelUnavailableReason::Kind::deviceNotEligible:
        return "This Mac can't run Apple's on-device model, and \"Always use on-device\" is on. Turn it off to "
               "summarize in the cloud.";
    case ModelUnavailableReason::Kind::appleIntelligenceNotEnabled:
        return "\"Always use on-device\" is on, but Apple Intelligence is off. Turn it on in System Settings, or allow "
               "cloud summaries.";
    case ModelUnavailableReason::Kind::modelNotReady:
    case ModelUnavailableReason::Kind::other:
        return "\"Always use on-device\" is on, but the on-device model isn't ready yet. Try again in a few "
               "minutes, or allow cloud summaries.";
    }
    return {};
}

std::optional<SelectionProblem::Action> SelectionProblem::primaryAction() const
{
    // Only switched-off Apple Intelligence has a setting to open; for the other reasons the offer
    // is to allow the cloud.
    if (reason.kind() == ModelUnavailableReason::Kind::appleIntelligenceNotEnabled)
        return Action::openAppleIntelligenceSettings();
    return Action::allowCloud();
}

const std::string& SelectionProblem::appleIntelligenceSettingsURL()
{
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const std::string address = std::string("x-apple.systempreferences") + ":" + "com.apple.Siri-Settings.extension";
    return address;
}

namespace BackendSelection {

Choice choose(bool preferOnDevice, const OnDeviceAvailability& appleModel)
{
    if (!preferOnDevice) return Choice::cloud();
    if (appleModel.isAvailable()) return Choice::onDevice();
    // Dereferencing the reason relies on an unavailable model always carrying one.
    return Choice::unavailable(SelectionProblem(*appleModel.reason()));
}

} // namespace BackendSelection

} // namespace BrevitorKit
