#include "BrevitorKit/Models/ModelUnavailableReason.h"

namespace BrevitorKit {

std::string ModelUnavailableReason::message() const
{
    // Eligibility and the settings switch are states of another platform's model that never
    // arise on this system; their texts keep their words.
    switch (kind_) {
    case Kind::other:
        return "The on-device model is unavailable: " + text_;
    case Kind::deviceNotEligible:
        return "This Mac can't run Apple Intelligence, so the on-device model is unavailable. Use a cloud backend instead.";
    case Kind::appleIntelligenceNotEnabled:
        return "Apple Intelligence is turned off. Turn it on in System Settings > Apple Intelligence & Siri, then try again.";
    case Kind::modelNotReady:
        return "The on-device model isn't ready yet (it may still be downloading). Try again in a few minutes.";
    }
    return {};
}

} // namespace BrevitorKit
