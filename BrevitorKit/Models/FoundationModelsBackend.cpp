/*
 * Runs requests on the on-device model within its context limit. complete checks availability,
 * estimates the input, works out the room left for output, asks the model and then checks the
 * reply. Exceptions thrown while counting or responding are first tested for cancellation and
 * otherwise go through mapError, so callers see Cancelled or an LLMError. benchmark times an
 * ordinary call to complete.
 */
#include "BrevitorKit/Models/FoundationModelsBackend.h"

#include "BrevitorKit/Concurrency/Cancellation.h"
#include "BrevitorKit/Models/IsCancellation.h"
#include "BrevitorKit/Models/LLMError.h"
#include "BrevitorKit/Platform/Text/UnicodeText.h"

#include <algorithm>
#include <limits>

namespace BrevitorKit {

namespace {

// With a context of 4096, the largest accepted input is 4096 - 64 - 256 = 3776 tokens.
constexpr std::int64_t spareTokens = 64;
constexpr std::int64_t minimumOutputTokens = 256;

// a - b, held at the integer limits; a model's counts may be anything.
std::int64_t minusSaturating(std::int64_t a, std::int64_t b)
{
    std::int64_t result = 0;
    if (!__builtin_sub_overflow(a, b, &result)) return result;
    // Subtracting a negative number can only overflow upwards and subtracting a positive one only
    // downwards, so the sign of b tells which limit was passed.
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::int64_t characterTokens(const std::string& text)
{
    // Four characters count as one token, rounded down: 11 characters give 2, and 3 give 0.
    return static_cast<std::int64_t>(UnicodeText::characterCount(text) / 4);
}

} // namespace

FoundationModelsBackend::FoundationModelsBackend(std::shared_ptr<OnDeviceModel> model, Clock clock)
    : model_(std::move(model)), clock_(std::move(clock))
{
}

std::int64_t FoundationModelsBackend::contextTokens() const
{
    const auto size = model_->contextSize();
    return size && *size >= 1 ? *size : fallbackContextTokens;
}

LLMResponse FoundationModelsBackend::complete(const LLMRequest& request, std::stop_token token)
{
    if (const OnDeviceAvailability availability = model_->availability(); !availability.isAvailable())
        throw LLMError::modelUnavailable(*availability.reason());

    const std::int64_t context = contextTokens();
    // The two texts are joined only for counting; the model receives them separately.
    const std::string counted = request.system ? *request.system + "\n\n" + request.prompt : request.prompt;
    const std::int64_t estimate = countTokens(counted, token);

    // The context is at least 1, so only taking the estimate away can overflow.
    const std::int64_t room = minusSaturating(context - spareTokens, estimate);
    // The error carries the estimate and the largest input that would have fitted, so its figure
    // must use the same two constants as the check.
    if (room < minimumOutputTokens)
        throw LLMError::inputTooLong(estimate, context - (spareTokens + minimumOutputTokens));
    // With a context of 4096 and an estimate of 1000, the room is 3032; a request for 600 tokens
    // keeps 600, and one for 5000 is cut to 3032.
    const std::int64_t limit = std::min(room, request.maxOutputTokens);

    OnDeviceReply reply;
    try {
        reply = model_->respond(request.system, request.prompt, limit, token);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Cancellation must be tested before mapping, or a stopped request would come back as an
        // ordinary model failure.
        if (isCancellation(failure, token)) throw Cancelled();
        throw mapError(failure, estimate, context);
    }

    LLMResponse response;
    response.text = std::string(UnicodeText::trimmed(reply.text));
    // Tested after trimming, so a reply of nothing but white space counts as empty.
    if (response.text.empty()) throw LLMError::emptyResponse();
    response.inputTokens = reply.inputTokens.value_or(estimate);
    response.outputTokens = reply.outputTokens;
    // Reaching the limit exactly counts as truncated. Without an output count from the model this
    // stays false.
    response.truncated = reply.outputTokens && *reply.outputTokens >= limit;
    return response;
}

OnDeviceBenchmark FoundationModelsBackend::benchmark(std::stop_token token)
{
    LLMRequest request;
    request.prompt = "Explain in about 300 words how ocean tides work.";
    request.maxOutputTokens = 600;

    const auto started = clock_();
    const LLMResponse response = complete(request, token);
    const auto ended = clock_();

    OnDeviceBenchmark result;
    result.seconds = std::chrono::duration<double>(ended - started).count();
    // When the model gave no count, the text is counted here, after the end time was taken, so
    // that work does not slow the measured rate.
    result.outputTokens = response.outputTokens ? *response.outputTokens : countTokens(response.text, token);
    return result;
}

std::int64_t FoundationModelsBackend::countTokens(const std::string& text, const std::stop_token& token) const
{
    try {
        if (const auto count = model_->tokenCount(text, token)) return *count;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (isCancellation(failure, token)) throw Cancelled();
        // The count itself failed, so the character estimate stands in for the input size in the
        // error.
        throw mapError(failure, characterTokens(text), contextTokens());
    }
    return characterTokens(text);
}

LLMError FoundationModelsBackend::mapError(
    const std::exception_ptr& failure, std::int64_t inputTokens, std::int64_t contextTokens)
{
    // Rethrowing a null exception_ptr is undefined, so it is handled first.
    if (!failure) return LLMError::onDevice("an unknown failure");
    try {
        // Rethrown so that the handlers below can sort it by type. They are tried in order, which
        // is why the specific types precede the general ones; an LLMError passes through
        // unchanged.
        std::rethrow_exception(failure);
    } catch (const LLMError& error) {
        return error;
    } catch (const OnDeviceModelError& error) {
        using Kind = OnDeviceModelError::Kind;
        switch (error.kind()) {
        case Kind::contextExceeded:
            // A model that does not say gives the estimate and the context in use.
            return LLMError::inputTooLong(
                error.tokenCount().value_or(inputTokens), error.contextSize().value_or(contextTokens));
        case Kind::rateLimited: {
            if (!error.resetTime()) return LLMError::rateLimited(std::nullopt);
            // In floating point: a reset time at either end of the clock cannot overflow.
            using Seconds = std::chrono::duration<double>;
            const double seconds = Seconds(error.resetTime()->time_since_epoch()).count()
                - Seconds(std::chrono::system_clock::now().time_since_epoch()).count();
            // A reset time already past gives a negative wait, which is raised to 0.
            return LLMError::rateLimited(std::max(seconds, 0.0));
        }
        case Kind::guardrail:
            return LLMError::refused("guardrail");
        case Kind::refusal:
            return LLMError::refused(std::nullopt);
        case Kind::unsupportedLanguage:
            return LLMError::unsupportedLanguage();
        case Kind::timeout:
            return LLMError::onDevice("the request timed out");
        case Kind::modelNotReady:
            return LLMError::modelUnavailable(ModelUnavailableReason::modelNotReady());
        case Kind::other:
            return LLMError::onDevice(error.what());
        }
        return LLMError::onDevice(error.what());
    } catch (const std::exception& error) {
        return LLMError::onDevice(error.what());
    } catch (...) {
        return LLMError::onDevice("an unknown failure");
    }
}

} // namespace BrevitorKit
