#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The readers behind the history records' from_json, with the key path that a DecodingError
// names, so that a record nested in an entry says where it failed.
namespace BrevitorKit {

struct HistorySource;
struct AskedQuestion;
struct SavedTranslation;
struct SavedPicture;
struct HistoryEntry;

namespace HistoryCoding {

template <class Json>
HistorySource decodeSource(const Json& json, const std::string& where);
template <class Json>
AskedQuestion decodeQuestion(const Json& json, const std::string& where);
template <class Json>
SavedTranslation decodeTranslation(const Json& json, const std::string& where);
template <class Json>
SavedPicture decodePicture(const Json& json, const std::string& where);
template <class Json>
HistoryEntry decodeEntry(const Json& json, const std::string& where);

} // namespace HistoryCoding
} // namespace BrevitorKit
