/*
 * Decides when the user may be asked for feedback and keeps the counters and dates behind that
 * decision. launched, summaryFinished, notNow and didSend update the record, shouldAsk only reads
 * it, and json and fromJSON turn it into its stored form and back. The caller passes in the
 * current time, so no clock is read here.
 */
#include "BrevitorKit/Feedback/FeedbackPrompt.h"

#include <limits>

namespace BrevitorKit {

namespace {

constexpr double secondsPerDay = 86400;

// Seconds from `since` to `now`, negative when `now` is earlier.
double secondsBetween(FeedbackPrompt::Date since, FeedbackPrompt::Date now)
{
    return DateCoding::secondsSinceReference(now) - DateCoding::secondsSinceReference(since);
}

void increment(std::int64_t& count)
{
    // Stops at the largest value because signed overflow is undefined; a count held there still
    // passes its threshold.
    if (count < std::numeric_limits<std::int64_t>::max()) ++count;
}

std::int64_t requiredInteger(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) throw FeedbackPromptDecodingError(std::string("The feedback prompt has no \"") + key + "\".");
    // Must come before the is_number_integer test, which also accepts unsigned values: 2^63 would
    // pass it and then turn negative in get<std::int64_t>.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw FeedbackPromptDecodingError(std::string("\"") + key + "\" is beyond a 64-bit integer.");
    if (!found->is_number_integer()) throw FeedbackPromptDecodingError(std::string("\"") + key + "\" is not an integer.");
    return found->get<std::int64_t>();
}

std::optional<FeedbackPrompt::Date> optionalDate(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    try {
        return DateCoding::decode(*found);
    } catch (const std::invalid_argument& error) {
        // The key is put in front of the message, so the reader learns which of the two dates was
        // bad.
        throw FeedbackPromptDecodingError(std::string("\"") + key + "\": " + error.what());
    }
}

} // namespace

bool FeedbackPrompt::shouldAsk(Date now) const
{
    if (sent) return false;
    if (notNowCount >= maxNotNow) return false;
    if (summaries < summariesNeeded) return false;
    // Without a first launch there is nothing to measure the wait from, so launched must have run
    // once.
    if (!firstLaunch) return false;
    // The wait is 3 * 86400 = 259200 seconds, and exactly that many is enough. If the clock was
    // set back before the first launch, the difference is negative and the answer is no.
    if (secondsBetween(*firstLaunch, now) < daysBeforeFirstAsk * secondsPerDay) return false;
    if (!lastNotNow) return true;
    return secondsBetween(*lastNotNow, now) >= daysBetweenAsks * secondsPerDay;
}

void FeedbackPrompt::launched(Date now)
{
    if (!firstLaunch) firstLaunch = now;
}

void FeedbackPrompt::summaryFinished() { increment(summaries); }

void FeedbackPrompt::notNow(Date now)
{
    increment(notNowCount);
    lastNotNow = now;
}

nlohmann::ordered_json FeedbackPrompt::json() const
{
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    if (firstLaunch) object["firstLaunch"] = DateCoding::secondsSinceReference(*firstLaunch);
    object["summaries"] = summaries;
    object["notNowCount"] = notNowCount;
    if (lastNotNow) object["lastNotNow"] = DateCoding::secondsSinceReference(*lastNotNow);
    object["sent"] = sent;
    return object;
}

FeedbackPrompt FeedbackPrompt::fromJSON(const nlohmann::json& object)
{
    if (!object.is_object()) throw FeedbackPromptDecodingError("The feedback prompt is not a JSON object.");
    FeedbackPrompt prompt;
    prompt.firstLaunch = optionalDate(object, "firstLaunch");
    prompt.summaries = requiredInteger(object, "summaries");
    prompt.notNowCount = requiredInteger(object, "notNowCount");
    prompt.lastNotNow = optionalDate(object, "lastNotNow");
    const auto sent = object.find("sent");
    if (sent == object.end()) throw FeedbackPromptDecodingError("The feedback prompt has no \"sent\".");
    if (!sent->is_boolean()) throw FeedbackPromptDecodingError("\"sent\" is not a Boolean.");
    prompt.sent = sent->get<bool>();
    return prompt;
}

} // namespace BrevitorKit
