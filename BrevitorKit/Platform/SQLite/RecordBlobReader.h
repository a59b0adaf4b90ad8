#pragma once

#include "BrevitorKit/History/AskedQuestion.h"
#include "BrevitorKit/History/HistorySource.h"
#include "BrevitorKit/History/SavedPicture.h"
#include "BrevitorKit/History/SavedTranslation.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads a history row's JSON blobs straight into their records, without building a document,
// so that listing many rows costs little more than copying them out. It takes only the plain
// form the store writes: the keys of the record once each and nothing else, no nulls, no
// escaped surrogates, numbers that convert exactly. Anything else gives none, and the general
// decoder reads the blob instead; that one alone reports what is wrong with it.
namespace BrevitorKit::RecordBlobReader {

std::optional<HistorySource> source(std::string_view bytes);
std::optional<std::vector<AskedQuestion>> questions(std::string_view bytes);
std::optional<std::vector<SavedTranslation>> translations(std::string_view bytes);
std::optional<std::map<std::string, std::string>> speakerNames(std::string_view bytes);
std::optional<std::vector<SavedPicture>> pictures(std::string_view bytes);

} // namespace BrevitorKit::RecordBlobReader
