#pragma once

#include "BrevitorKit/Models/ModelUnavailableReason.h"
#include "BrevitorKit/Models/OnDeviceModel.h"

#include <optional>
#include <string>

namespace BrevitorKit {

// Why a summary cannot run where the user asked, with the sentence to show and the one
// action to offer.
class SelectionProblem {
public:
    // What the caller offers the user.
    struct Action {
        enum class Kind {
            openVideo,                     // open `address`
            openAppleIntelligenceSettings, // open appleIntelligenceSettingsURL()
            allowCloud,                    // offer to turn "Always use on-device" off
        };
        Kind kind = Kind::allowCloud;
        // The address of openVideo; empty otherwise.
        std::string address;

        static Action openVideo(std::string address) { return {Kind::openVideo, std::move(address)}; }
        static Action openAppleIntelligenceSettings() { return {Kind::openAppleIntelligenceSettings, {}}; }
        static Action allowCloud() { return {Kind::allowCloud, {}}; }

        bool operator==(const Action&) const = default;
    };

    explicit SelectionProblem(ModelUnavailableReason reason) : reason(std::move(reason)) {}

    ModelUnavailableReason reason;

    std::string message() const;
    std::optional<Action> primaryAction() const;

    // The address of the settings pane of the other platform's on-device model. Nothing on
    // this system opens it.
    static const std::string& appleIntelligenceSettingsURL();

    bool operator==(const SelectionProblem&) const = default;
};

// Where a summary should be written: on the device, in the cloud, or nowhere yet.
namespace BackendSelection {

class Choice {
public:
    enum class Kind { unavailable, onDevice, cloud };

    static Choice unavailable(SelectionProblem problem) { return Choice(Kind::unavailable, std::move(problem)); }
    static Choice onDevice() { return Choice(Kind::onDevice, std::nullopt); }
    static Choice cloud() { return Choice(Kind::cloud, std::nullopt); }

    Kind kind() const { return kind_; }
    // The problem of `unavailable`; none otherwise.
    const std::optional<SelectionProblem>& problem() const { return problem_; }

    bool operator==(const Choice&) const = default;

private:
    Choice(Kind kind, std::optional<SelectionProblem> problem) : kind_(kind), problem_(std::move(problem)) {}

    Kind kind_;
    std::optional<SelectionProblem> problem_;
};

// Off: the cloud, whatever the model says. On: the device when its model is available,
// else nothing, with the model's reason.
Choice choose(bool preferOnDevice, const OnDeviceAvailability& appleModel);

} // namespace BackendSelection

} // namespace BrevitorKit
