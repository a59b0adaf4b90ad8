/*
 * Answers for a model that is absent: availability reports one fixed reason, and tokenCount and
 * respond throw modelUnavailable with the same one, so a caller that skips the availability check
 * still learns why.
 */
#include "BrevitorKit/Models/SystemOnDeviceModel.h"

#include "BrevitorKit/Models/LLMError.h"

namespace BrevitorKit {

namespace {

ModelUnavailableReason reason() { return ModelUnavailableReason::other(std::string(SystemOnDeviceModel::unavailableReason)); }

} // namespace

OnDeviceAvailability SystemOnDeviceModel::availability() const { return OnDeviceAvailability::unavailable(reason()); }

std::optional<std::int64_t> SystemOnDeviceModel::tokenCount(const std::string&, std::stop_token)
{
    throw LLMError::modelUnavailable(reason());
}

OnDeviceReply SystemOnDeviceModel::respond(const std::optional<std::string>&, const std::string&, std::int64_t, std::stop_token)
{
    throw LLMError::modelUnavailable(reason());
}

} // namespace BrevitorKit
