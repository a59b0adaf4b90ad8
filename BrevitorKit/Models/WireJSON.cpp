/*
 * Reads typed values out of JSON replies and reports what does not fit as decoding errors.
 * parsedObject builds on parsed, and the readers that take a key go through present, so a missing
 * key and a null look alike to them.
 */
#include "BrevitorKit/Models/WireJSON.h"

#include "BrevitorKit/Models/LLMError.h"

#include <cmath>
#include <limits>

namespace BrevitorKit::WireJSON {

using nlohmann::json;

namespace {

std::string quoted(std::string_view key) { return "\"" + std::string(key) + "\""; }

} // namespace

json parsed(std::string_view body)
{
    try {
        return json::parse(body);
    } catch (const json::exception& error) {
        throw LLMError::decoding(std::string("The reply is not JSON: ") + error.what());
    }
}

json parsedObject(std::string_view body)
{
    json reply = parsed(body);
    if (!reply.is_object()) throw LLMError::decoding("The reply is not a JSON object.");
    return reply;
}

// The pointer refers into the object passed in, so it must not be used once that object is gone or
// changed.
const json* present(const json& object, std::string_view key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<std::int64_t> integer(const json& value)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    // This case has to come first: is_number_integer holds for unsigned values too, and reading
    // 9223372036854775808 as signed would turn it negative. Here it becomes the largest.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(largest) ? largest : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::string> optionalString(const json& object, std::string_view key)
{
    const json* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) throw LLMError::decoding(quoted(key) + " is not a text.");
    return value->get<std::string>();
}

const json* optionalObject(const json& object, std::string_view key)
{
    const json* value = present(object, key);
    if (value && !value->is_object()) throw LLMError::decoding(quoted(key) + " is not an object.");
    return value;
}

std::optional<std::int64_t> usageCount(const json& usage, std::string_view key)
{
    const json* value = present(usage, key);
    if (!value) return std::nullopt;
    if (!value->is_number()) throw LLMError::decoding(quoted(key) + " is not a number.");
    // Settles whatever the parser stored as an integer: 0 stays 0 and -1 reads as absent.
    if (const auto count = integer(*value)) return *count < 0 ? std::nullopt : count;
    // Written with a fraction part or an exponent (3.0, 1e20), or an integer too long for
    // the parser's integers.
    const double number = value->get<double>();
    // 3.0 passes, while 3.5 does not, as its truncated value is 3.
    if (!std::isfinite(number) || number < 0 || std::trunc(number) != number) return std::nullopt;
    constexpr double beyond = 9223372036854775808.0; // 2^63, the first double past the range
    // Has to precede the cast, because converting a double of 2^63 or more to a signed 64-bit
    // integer is undefined. 1e20 gives the largest.
    if (number >= beyond) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(number);
}

} // namespace BrevitorKit::WireJSON
