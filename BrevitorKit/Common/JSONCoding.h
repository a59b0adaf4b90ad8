#pragma once

#include "BrevitorKit/Common/Date.h"
#include "BrevitorKit/Common/DecodingError.h"
#include "BrevitorKit/Common/EncodingError.h"
#include "BrevitorKit/Common/UUID.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

// The pieces every typed record of the kit's local files is read and written with: required
// and optional keys, numbers as 64-bit floats, dates as seconds since 2001-01-01, UUIDs as
// their canonical text. Readers name the key path in their DecodingError.
namespace BrevitorKit::JSONCoding {

inline std::string path(const std::string& where, std::string_view key)
{
    return where.empty() ? std::string(key) : where + "." + std::string(key);
}

inline std::string path(const std::string& where, std::size_t index)
{
    return where + "[" + std::to_string(index) + "]";
}

// JSON has no NaN or infinity: such a number fails the record instead of being altered.
inline double finite(double number, const std::string& where)
{
    if (!std::isfinite(number)) throw EncodingError(where, "Unable to encode a number that is not finite.");
    return number;
}

template <class Json>
void requireObject(const Json& json, const std::string& where)
{
    if (!json.is_object())
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Expected to decode an object.");
}

template <class Json>
void requireArray(const Json& json, const std::string& where)
{
    if (!json.is_array())
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Expected to decode an array.");
}

template <class Json>
const Json& required(const Json& object, std::string_view key, const std::string& where)
{
    const auto value = object.find(key);
    if (value == object.end())
        throw DecodingError(DecodingError::Kind::keyNotFound, path(where, key),
                            "No value associated with key \"" + std::string(key) + "\".");
    if (value->is_null())
        throw DecodingError(DecodingError::Kind::valueNotFound, path(where, key), "Expected a value but found null.");
    return *value;
}

// The value under `key`, or none when the key is missing or null.
template <class Json>
const Json* present(const Json& object, std::string_view key)
{
    const auto value = object.find(key);
    if (value == object.end() || value->is_null()) return nullptr;
    return &*value;
}

template <class Json>
std::string string(const Json& value, const std::string& where)
{
    if (!value.is_string())
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Expected to decode a string.");
    return value.template get<std::string>();
}

template <class Json>
double number(const Json& value, const std::string& where)
{
    if (!value.is_number())
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Expected to decode a number.");
    return value.template get<double>();
}

template <class Json>
bool boolean(const Json& value, const std::string& where)
{
    if (!value.is_boolean())
        throw DecodingError(DecodingError::Kind::typeMismatch, where, "Expected to decode a Boolean.");
    return value.template get<bool>();
}

template <class Json>
UUID uuid(const Json& value, const std::string& where)
{
    const auto text = string(value, where);
    const auto id = UUID::parse(text);
    if (!id) throw DecodingError(DecodingError::Kind::dataCorrupted, where, "Attempted to decode UUID from invalid UUID string.");
    return *id;
}

template <class Json>
Date date(const Json& value, const std::string& where)
{
    return Date(number(value, where));
}

template <class Json>
std::string requiredString(const Json& object, std::string_view key, const std::string& where)
{
    return string(required(object, key, where), path(where, key));
}

template <class Json>
double requiredNumber(const Json& object, std::string_view key, const std::string& where)
{
    return number(required(object, key, where), path(where, key));
}

template <class Json>
std::optional<std::string> optionalString(const Json& object, std::string_view key, const std::string& where)
{
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    return string(*value, path(where, key));
}

template <class Json>
std::optional<double> optionalNumber(const Json& object, std::string_view key, const std::string& where)
{
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    return number(*value, path(where, key));
}

inline double encodedDate(Date date, const std::string& where)
{
    return finite(date.timeIntervalSinceReferenceDate, where);
}

// Parses stored bytes; bytes that are not JSON (ill-formed UTF-8 included) fail as corrupted data.
template <class Json = nlohmann::ordered_json>
Json parse(std::string_view bytes, const std::string& where = "")
{
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::parse_error& error) {
        // The parser's own message quotes the bytes; a reason may be logged, so it names only the place.
        throw DecodingError(DecodingError::Kind::dataCorrupted, where,
                            "The given data was not valid JSON (at byte " + std::to_string(error.byte) + ").");
    } catch (const nlohmann::json::exception&) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, where, "The given data was not valid JSON.");
    }
}

// The bytes of a local file's record; any text that is not UTF-8 is written replaced.
template <class Json>
std::string serialized(const Json& json)
{
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace BrevitorKit::JSONCoding
