/*
 * Builds the errors an on-device model reports, each with a kind and a description that what()
 * returns. The two cases with extra facts, the token counts and the reset time, set those fields
 * after construction; the other factories leave them empty.
 */
#include "BrevitorKit/Models/OnDeviceModel.h"

namespace BrevitorKit {

OnDeviceModelError OnDeviceModelError::contextExceeded(
    std::optional<std::int64_t> tokenCount, std::optional<std::int64_t> contextSize)
{
    // The description stays the same whatever the counts are; a caller that wants the numbers
    // reads them from their own accessors.
    OnDeviceModelError error(Kind::contextExceeded, "The text does not fit the model's context.");
    error.tokenCount_ = tokenCount;
    error.contextSize_ = contextSize;
    return error;
}

OnDeviceModelError OnDeviceModelError::rateLimited(std::optional<std::chrono::system_clock::time_point> resetTime)
{
    OnDeviceModelError error(Kind::rateLimited, "The model is taking too many requests.");
    error.resetTime_ = resetTime;
    return error;
}

OnDeviceModelError OnDeviceModelError::guardrail() { return {Kind::guardrail, "The request was stopped by a guardrail."}; }
OnDeviceModelError OnDeviceModelError::refusal() { return {Kind::refusal, "The model refused the request."}; }
OnDeviceModelError OnDeviceModelError::unsupportedLanguage()
{
    return {Kind::unsupportedLanguage, "The model does not support this language."};
}
OnDeviceModelError OnDeviceModelError::timeout() { return {Kind::timeout, "The request timed out."}; }
OnDeviceModelError OnDeviceModelError::modelNotReady() { return {Kind::modelNotReady, "The model is not ready."}; }
// The one case whose what() text comes from the caller.
OnDeviceModelError OnDeviceModelError::other(std::string description) { return {Kind::other, std::move(description)}; }

} // namespace BrevitorKit
