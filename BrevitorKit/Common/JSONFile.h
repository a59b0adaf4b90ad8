#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The text of a JSON file the kit stores (histories, journals, settings).
namespace BrevitorKit::JSONFile {

// The document as compact JSON text. Text should have been made well-formed where it entered
// the kit; a string that is still ill-formed UTF-8 is written with U+FFFD in place of each bad
// sequence rather than failing the save.
std::string text(const nlohmann::ordered_json& document);

} // namespace BrevitorKit::JSONFile
