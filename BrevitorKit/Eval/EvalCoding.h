#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// What the evaluation files are read with.
namespace BrevitorKit::EvalCoding {

// The whole file. Throws std::filesystem::filesystem_error with the path and the system's cause.
std::string contents(const std::filesystem::path& path);

// The integer a JSON number stands for exactly: 4 and 4.0 alike. None for a fraction, a number
// beyond 64 bits, or a value that is no number.
std::optional<std::int64_t> exactInteger(const nlohmann::json& value);

} // namespace BrevitorKit::EvalCoding
