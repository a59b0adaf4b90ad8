#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the JSON replies of the model services as typed records: required keys and their
// types enforced, other keys ignored, null read as absent. Every failure is LLMError
// `decoding` with a description of what did not fit; nothing here trusts the input.
namespace BrevitorKit::WireJSON {

// The body parsed; one that is not JSON fails.
nlohmann::json parsed(std::string_view body);
// The body parsed as an object; anything else fails.
nlohmann::json parsedObject(std::string_view body);

// The value at `key`, or none when it is missing or null.
const nlohmann::json* present(const nlohmann::json& object, std::string_view key);

// A JSON integer as a 64-bit integer; one beyond the range is held at the largest. None for
// anything that is not an integer (a fraction among them).
std::optional<std::int64_t> integer(const nlohmann::json& value);

// An optional text member; a value of another type fails.
std::optional<std::string> optionalString(const nlohmann::json& object, std::string_view key);
// An optional object member; a value of another type fails.
const nlohmann::json* optionalObject(const nlohmann::json& object, std::string_view key);
// A token count of a "usage" object. The count only informs, so a number never fails the
// reply: an integral one (3 or 3.0) is that integer, held at the largest when beyond the
// range, and a fraction or a negative, which no service means, reads as absent. A value that
// is not a number fails.
std::optional<std::int64_t> usageCount(const nlohmann::json& usage, std::string_view key);

} // namespace BrevitorKit::WireJSON
